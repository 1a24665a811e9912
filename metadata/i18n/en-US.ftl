### The editor's interface texts in English. Each message id is looked up by the
### editor every time the text is drawn; a message missing here shows in
### English.

-app-name = Velmora

## action

action-about-velmora = About { -app-name }
action-apply = Apply
action-bake = Bake
action-bake-voice-stems = Bake voice stems
action-bar-apply = Apply to
action-bar-bpm-prefix = { "BPM " }
action-bar-current-tool = Current tool
action-bar-editing = Editing
action-bar-focus-c4-c5 = Scroll the view to C4–C5
action-bar-more-actions = More actions
action-bar-pitch-seed-hint = Random seed of the pitch model for this voice
action-bar-playhead-time = Playhead position
action-bar-project = Project
action-bar-quantize = Quantize
action-bar-reset-all-timing = Reset all timing
action-bar-reset-all-timing-disabled = No timing edits to reset
action-bar-reset-all-timing-hint = Remove every timing edit of the active voice
action-bar-reset-focused-timing = Reset focused timing
action-bar-reset-focused-timing-disabled = Select notes with timing edits first
action-bar-reset-focused-timing-hint = Remove the timing edits of the selected notes
action-bar-seed-prefix = { "Seed " }
action-bar-seed-short = { "S " }
action-bar-seek-start = Go to start
action-bar-snap = Snap
action-bar-snap-notes = Snap to notes
action-bar-tempo-hint = Tempo at the playhead; drag to change
action-bar-timeline = Timeline
action-bar-zoom = Zoom
action-bar-zoom-in-hint = Zoom in
action-bar-zoom-out-hint = Zoom out
action-cancel = Cancel
action-casts = Casts
action-check = Check
action-clear = Clear
action-clear-selection = Clear selection
action-close = Close
action-compact-project-cache = Compact project cache
action-copy-all = Copy all
action-copy-selected-notes = Copy selected notes
action-delete-selection = Delete selection
action-developer-tools = Developer tools
action-export-active-stem = Export active stem
action-export-all-stems = Export all stems
action-export-labels = Export labels
action-force-stop = Force stop
action-import = Import
action-import-reference = Import reference track
action-import-score = Import score
action-load = Load
action-new = New
action-open = Open
action-open-folder = Open folder
action-paste-notes = Paste notes
action-pause = Pause
action-play = Play
action-plugins = Plug-ins
action-quit = Quit
action-rebuild-stems = Rebuild stems
action-rebuild-stems-hint = Bake every voice again so that playback matches the score
action-redo = Redo
action-reload = Reload
action-remove = Remove
action-reset = Reset
action-save = Save
action-save-as = Save as
action-save-as-ellipsis = Save as…
action-select-all-active-voice = Select all notes of the active voice
action-settings = Settings
action-setup = Setup
action-show-all-voices = Show all voices
action-slur-selection = Slur selection
action-stem-filename-settings = Stem file names…
action-stop = Stop
action-third-party-licenses = Third-party licences
action-undo = Undo
action-update = Update
action-voice-mixer = Voice mixer
action-warnings = Warnings

## apply

apply-duration = Duration
apply-focused = Focused notes
apply-left-phrase = Phrase to the left
apply-phrase-forced = Whole phrase (forced)
apply-phrase-phone-forced = Phrase phones (forced)
apply-right-phrase = Phrase to the right
apply-same = Same lyric

## confirm

confirm-compact-project = compact the project cache
confirm-discard-open = Discard and open
confirm-discard-quit = Discard and quit
confirm-discard-start-new = Discard and start new
confirm-import-reference-track = import a reference track
confirm-new-body = The current project has unsaved changes. Save them before starting a new project?
confirm-open-body = The current project has unsaved changes. Save them before opening another project?
confirm-project-not-saved = Project not saved
confirm-quit-body = The current project has unsaved changes. Save them before quitting?
confirm-require-saved-body = Save the project to a file, with all edits, before you { $action }.
confirm-unsaved-changes = Unsaved changes

## debug

debug-add-ten-percent = +10%
debug-badge = DEBUG
debug-begin = Begin
debug-clear-override = Clear override
debug-event = Event
debug-fail = Fail
debug-finish = Finish
debug-fraction = Fraction
debug-open-log = Open log
debug-push = Push

## dev-tools

dev-tools-cache-hint = Stage-cache answers the engine reported during jobs
dev-tools-cache-summary = cache { $hits } hit / { $misses } miss
dev-tools-focus = Focus: { $id }
dev-tools-frame-time-hint = Time the editor spent building each frame, in milliseconds, over the last 10 seconds
dev-tools-idle = Idle
dev-tools-inspection = Inspection
dev-tools-layers = Layers: { $count }
dev-tools-memory = Memory
dev-tools-pending-summary = { $pending } pending, { $collapsed } collapsed
dev-tools-queue = Queue
dev-tools-title = Developer tools
dev-tools-toolkit-settings = Toolkit settings
dev-tools-widgets = Widgets: { $count }
dev-tools-windows = Windows

## hint

hint-export-active-stem = Render the active voice to an audio file
hint-export-all-stems = Render every voice to its own audio file

## import

import-all-channels = All channels
import-auto-slur-melisma = Slur melismas automatically
import-cast = Cast
import-destination-channel = Destination channel
import-filter-unvoiced-notes = Leave out notes without lyrics
import-map-to-voice = Map to voice
import-no-pitched-channels = The score has no channel with pitched notes.
import-source-channel = Source channel
import-title = Import score
import-unassigned = (unassigned)
import-unroll-lyrics = Unroll repeated lyrics

## inspector

inspector-accent = Accent
inspector-articulation = Articulation
inspector-breath = Breath
inspector-channel = Channel
inspector-clear-slurs = Clear slurs
inspector-curve-cents = Curve (cents)
inspector-delay-fade = Delay / fade
inspector-depth-rate = Depth / rate
inspector-drag-reorder = Drag to reorder
inspector-dynamic = Dynamic
inspector-dynamic-inherit = Inherit
inspector-lyric = Lyric
inspector-lyric-editing-hint = Press Enter to apply, Escape to cancel
inspector-lyric-hint = Lyric of the selected notes
inspector-lyric-tooltip = Words are spread over the selected notes in order
inspector-no-free-slot = No free space on that channel
inspector-no-selection = No note selected
inspector-notes-selected = Selected notes: { $count }
inspector-pitch-expression = Pitch expression
inspector-pitch-hook-timing = Last run took { $time } ms
inspector-plugin-unavailable-hint = The plug-in of this layer is not installed
inspector-preset-actions-hint = Preset actions
inspector-preset-default-hint = Use this preset for new notes
inspector-preset-load-hint = Load a preset
inspector-preset-save-hint = Save as a preset
inspector-profile = Profile
inspector-set-default = Set as default
inspector-slur = Slur
inspector-slur-none = None
inspector-slur-start = Start
inspector-slur-stop = Stop
inspector-staccato = Staccato
inspector-title = Inspector
warnings-title = Warnings
inspector-unavailable = Unavailable
inspector-vibrato = Vibrato
inspector-voice-mode = Voice { $channel } · { $mode }

## keybind

keybind-action-bake = Bake
keybind-action-casts = Casts
keybind-action-clear-selection = Clear selection
keybind-action-copy = Copy
keybind-action-debug-toggle = Toggle debug overlay
keybind-action-delete = Delete
keybind-action-export-labels = Export labels
keybind-action-export-stems = Export stems
keybind-action-import-score = Import score
keybind-action-mode-pitch = Pitch mode
keybind-action-mode-plan = Plan mode
keybind-action-mode-timing = Timing mode
keybind-action-new = New project
keybind-action-open = Open project
keybind-action-paste = Paste
keybind-action-play-pause = Play / pause
keybind-action-quit = Quit
keybind-action-redo = Redo
keybind-action-save = Save
keybind-action-save-as = Save as
keybind-action-seek-end = Go to end
keybind-action-seek-start = Go to start
keybind-action-select-all = Select all
keybind-action-settings = Settings
keybind-action-slur-selection = Slur selection
keybind-action-toggle-all-voices = Show all voices
keybind-action-toggle-voice-mixer = Voice mixer
keybind-action-toggle-warnings = Warnings
keybind-action-tool-eraser = Eraser tool
keybind-action-tool-pencil = Pencil tool
keybind-action-tool-pointer = Pointer tool
keybind-action-tool-slur = Slur tool
keybind-action-tool-split = Split / join tool
keybind-action-undo = Undo
keybind-action-voice-1 = Voice 1
keybind-action-voice-10 = Voice 10
keybind-action-voice-2 = Voice 2
keybind-action-voice-3 = Voice 3
keybind-action-voice-4 = Voice 4
keybind-action-voice-5 = Voice 5
keybind-action-voice-6 = Voice 6
keybind-action-voice-7 = Voice 7
keybind-action-voice-8 = Voice 8
keybind-action-voice-9 = Voice 9
keybind-action-voice-next = Next voice
keybind-action-voice-prev = Previous voice
keybind-action-zoom-in = Zoom in
keybind-action-zoom-out = Zoom out
keybind-action-zoom-reset = Reset zoom
keybind-group-edit = Edit
keybind-group-file = File
keybind-group-mode = Mode
keybind-group-tool = Tools
keybind-group-transport = Transport
keybind-group-view = View
keybind-group-voice = Voices

## logs

log-dropped-lines = { $count } older lines dropped
log-filter-all = All
log-filter-debug = Debug
log-filter-error = Error
log-filter-hint = Filter by text or target
log-filter-info = Info
log-filter-warn = Warn
logs-empty = Nothing logged yet.
logs-title = Logs

## lyrics

lyrics-auto-slur-markers = Auto slur markers
lyrics-auto-slur-markers-hint = Words "+" and "-" slur the notes they fall on to the note before them
lyrics-fill-every-note = Fill every note
lyrics-fill-every-note-hint = Give a word to every note of the voice, slurred notes included
lyrics-fill-from-selection = Fill from selection
lyrics-fill-from-start = Fill from start
lyrics-text-cut = The lyrics text was longer than { $bytes } bytes and was cut
lyrics-text-refused = Not inserted: the lyrics text would be longer than { $bytes } bytes
lyrics-title = Lyrics
lyrics-token-summary = { $tokens } words for { $slots } notes
lyrics-voice = Voice { $voice }

## menu

menu-edit = Edit
menu-file = File
menu-help = Help
menu-import-export = Import / Export
menu-view = View

## notice

notice-open-failed-title = Could not open { $file }
notice-open-failed-advice = The document on screen was left as it was.
notice-lyrics-cut-title = Lyrics cut in { $file }
notice-lyrics-cut-advice = The file was left as it was and still holds them whole. Saving this project stores them cut.
notice-lyrics-cut-advice-converted = The file was left as it was and still holds them whole; the project made from it holds them cut.
notice-save-refused-title = Not saved: { $file } was changed by another editor
notice-save-refused-advice = Another editor saved this project after this window opened or last saved it. Saving here would have replaced that work, so nothing was written to the file. Your edits are still here, unsaved. Use Save As to keep them in a new file.
notice-save-refused-advice-kept = Another editor saved this project after this window opened or last saved it. Saving here would have replaced that work, so nothing was written to the file. Your edits are still here, unsaved, and in this window's autosave workspace. Use Save As to keep them in a new file.

## mode

mode-pitch = Pitch
mode-pitch-hint = Shape the pitch curve
mode-plan = Plan
mode-plan-hint = Write notes, lyrics and phonemes
mode-timing = Timing
mode-timing-hint = Adjust phoneme timing

## phoneme

phoneme-auto = Automatic
phoneme-edit = Edit phonemes
phoneme-empty = No phonemes
phoneme-group-breath = Breath
phoneme-group-coda-special = Codas and specials
phoneme-group-onset = Onsets
phoneme-group-vowels = Vowels
phoneme-input-hint = Phonemes separated by spaces
phoneme-none = None
phoneme-override = Override
phoneme-override-full = The phonemes are at their limit of { $bytes } bytes
phoneme-palette = Phoneme palette
phoneme-pop-last = Remove the last phoneme
phoneme-reset-auto = Back to automatic
phoneme-role-breath = breath
phoneme-role-pre = pre
phoneme-role-tail = tail
phoneme-role-vowel = vowel
phoneme-same-phrase = Apply to { $count } notes of the phrase
phoneme-same-phrase-hint = Use these phonemes for every note of the phrase with the same lyric
phoneme-title = Phonemes

## debug

debug-title = Debug
debug-f12-hint = Press F12 to hide this window.
debug-editor-state = Editor state
debug-mode = Mode
debug-tool = Tool
debug-playhead = Playhead
debug-scroll = Scroll
debug-zoom = Zoom
debug-quantize = Quantize
debug-selection = Selection
debug-gap-bsp = Gap
debug-drag = Drag
debug-phones = Phones
debug-timing-edits = Timing edits
debug-preview-generation = Preview generation
debug-focused-timing-node = Focused timing node
debug-no-timing-node = No phone boundary has the timing focus.
debug-legend = Legend
debug-legend-content = Ticks are the score's; seconds follow the tempo map. A gap names the boundary before a phone of a note as n<id>[<phone>].
debug-render-controls = Render controls
debug-render-progress = Render progress

## piano-roll

piano-roll-bar = Bar

## plugins

plugins-already-up-to-date = Already up to date
plugins-check-updates = Check for updates
plugins-checked-updates = Checked for updates: { $count } available
plugins-enabled-hint = Enabled: the package is loaded and used
plugins-error = Error: { $error }
plugins-hook-execution = Last run of this hook took { $ms } ms
plugins-load-diagnostics = Load diagnostics
plugins-none-found = No plug-in packages found.
plugins-reloaded = Plug-ins reloaded
plugins-reloaded-issues = Plug-ins reloaded with { $count } issues
plugins-reloaded-one-issue = Plug-ins reloaded with one issue
plugins-reloading = Reloading plug-ins…
plugins-title = Plug-ins
plugins-up-to-date = Up to date
plugins-update-available = Update available: { $local } to { $remote }
plugins-updated-to = Updated to { $version }

## settings

settings-ac1 = Accelerator
settings-acceleration-amd = AMD
settings-acceleration-family = Acceleration
settings-acceleration-intel = Intel
settings-acceleration-none = None (CPU only)
settings-acceleration-nvidia = NVIDIA
settings-apply-to-project = Apply to project
settings-audio = Audio
settings-audio-backend = Audio backend
settings-audio-output-help = Where playback is heard. Changes apply at once.
settings-auto-follow-playhead = Follow the playhead
settings-automatic = Automatic
settings-autosave = Save settings automatically
settings-autosave-on = Changes are saved automatically
settings-background-update-cap = Background update rate
settings-bake-acceleration-preset = Bake acceleration
settings-cast-names = Voice names
settings-cast-names-localized = Localized
settings-cast-names-romanized = Romanized
settings-category-defaults = Defaults
settings-category-editor = Editor
settings-category-general = General
settings-category-keybind = Key bindings
settings-category-rendering = Rendering
settings-category-synthesis = Synthesis
settings-category-visuals = Visuals
settings-cpu = CPU
settings-custom-title-bar = Custom title bar
settings-debounce = Preview delay
settings-debounce-help = How long the editor waits after an edit before it renders a preview.
settings-default-phonemizer = Default phonemizer
settings-default-voice = Default voice
settings-diagnostic-collection = Diagnostic collection
settings-diagnostic-collection-help = Keep detailed logs for bug reports.
settings-discord-activity = Discord activity
settings-discord-activity-help = Show what you are working on in Discord.
settings-discord-on = On
settings-discord-silent = Silent
settings-dock-radius = Dock radius
settings-editor = Editor
settings-execution = Execution
settings-follow-dock = Follow docking
settings-frame-loop = Frame loop
settings-frame-loop-help = When the window redraws: only on input, always, or while playing.
settings-from-left = From the left
settings-graphics = Graphics
settings-graphics-help = Renderer and presentation of the window.
settings-graphics-restart-required = Takes effect after a restart.
settings-host-cpu = Host CPU
settings-install-runtime = Install runtime
settings-keybinds = Key bindings
settings-keybinds-press-key = Press a key…
settings-keybinds-rebind-help = Click a binding, then press the new key. Escape cancels.
settings-keybinds-reset-all = Reset all key bindings
settings-language = Language
settings-max-frame-latency = Maximum frame latency
settings-mel = Mel spectrogram
settings-no-audio-hosts = No audio output is available.
settings-off = off
settings-on = on
settings-opengl-vsync-notice = With OpenGL, vertical sync is { $state }.
settings-output-device = Output device
settings-pitch = Pitch
settings-playhead = Playhead
settings-present = Presentation
settings-present-auto-no-vsync = Automatic, no vertical sync
settings-present-auto-vsync = Automatic, vertical sync
settings-present-fifo = FIFO
settings-present-fifo-relaxed = FIFO relaxed
settings-present-immediate = Immediate
settings-present-mailbox = Mailbox
settings-present-mode = Present mode
settings-provider-openvino-auto = OpenVINO (automatic)
settings-provider-openvino-cpu = OpenVINO CPU
settings-provider-openvino-gpu = OpenVINO GPU
settings-provider-openvino-npu = OpenVINO NPU
settings-provider-ort-cpu = ONNX Runtime CPU
settings-provider-ort-cuda = ONNX Runtime CUDA
settings-provider-ort-migraphx = ONNX Runtime MIGraphX
settings-provider-ort-rocm = ONNX Runtime ROCm
settings-quantize = Quantize
settings-renderer = Renderer
settings-renderer-opengl = OpenGL
settings-renderer-vulkan = Vulkan
settings-reset-defaults = Reset to defaults
settings-reset-template = Reset template
settings-run-mode = Run mode
settings-run-mode-continuous = Continuous
settings-run-mode-reactive = Reactive
settings-run-mode-while-playing = While playing
settings-seek-dock = Playhead docking
settings-seek-dock-free = Free
settings-seek-dock-grid = Grid
settings-seek-dock-grid-and-notes = Grid and notes
settings-seek-dock-notes = Notes
settings-snap-notes = Snap to notes
settings-stem-filenames = Stem file names
settings-stem-filenames-help = The template for stem file names; {"{"}project{"}"} and {"{"}channel{"}"} are replaced.
settings-stem-preview = Channel { $channel }: { $name }
settings-synthesis = Synthesis
settings-synthesis-help = Where each model stage runs.
settings-system-default = System default
settings-timing = Timing
settings-title = Settings
settings-wave = Waveform
settings-window = Window
settings-windows-native-backend = Native backend
settings-workers = Workers

## setup

action-back = Back
setup-accept-eula = I have read and accept the user agreement
setup-accept-voice-terms = I accept the licence terms of the selected voices
setup-active-runtime-ready = Active runtime: { $path }
setup-archive-verification = The archive is checked against its listed size and SHA-256 digest before it is installed.
setup-component = Build
setup-continue = Continue
setup-cuda-requirement = The CUDA build needs an NVIDIA driver and CUDA 12 with cuDNN 9 on this computer.
setup-download-metadata-pending = Download details not published yet
setup-download-runtime = Download { $component } runtime
setup-download-selected-voices = Download selected voices ({ $count })
setup-eula-heading = User agreement
setup-eula-intro = Please read the agreement below. You need to accept it to continue.
setup-get-started = Get started
setup-install-folder = Install folder:
setup-later = Later
setup-managed-download-location = Runtimes and voices are downloaded into the editor's data folder.
setup-portable-download-location = Portable mode: runtimes and voices are downloaded beside the program, in its data folder.
setup-ready-disposable-project = The check renders in memory; nothing is saved and no project is touched.
setup-ready-heading = Ready for a first render
setup-ready-intro = The editor will now sing a short phrase with the runtime and the voice below.
setup-ready-runtime-item = Runtime: { $path }
setup-ready-voice-item = Voice: { $path }
setup-retry-after-fixing = Fix the cause, then try again.
setup-run-first-inference = Run first inference
setup-runtime-heading = ONNX Runtime
setup-runtime-intro = The runtime runs the voice models. Choose the build that suits this computer.
setup-runtime-platform-unavailable = No ONNX Runtime build is listed for this platform.
setup-runtime-version-archive = Version { $version } - { $archive } archive
setup-runtime-version-details = Version { $version } - { $archive } archive, { $size }
setup-step-continue = Run
setup-step-eula = Agreement
setup-step-onnx = Runtime
setup-step-voices = Voices
setup-step-welcome = Welcome
setup-title = Velmora setup
setup-view-runtime-license = View the ONNX Runtime licence
setup-voice-library = Voice library
setup-voice-terms = Voice licences:
setup-voices-heading = Voices
setup-voices-intro = Tick the voices to install. Installed voices can be used at once.
setup-welcome-heading = Welcome to Velmora

## status

status-channel-summary = Voice { $channel } - { $notes } notes - { $ppq } PPQ
status-save-project-first = Save the project to a file first to { $action }.
status-saving = Saving…
status-sound-stale = The sound is out of date; bake to hear the changes.
status-sound-stale-hint = Playback still uses the stems baked before your latest edits.
status-unsaved-edits-save-first = Save your edits first to { $action }.

## task

task-bake-stems = Baking stems
task-choose-score = Choosing a score
task-compact-project = Compacting the project
task-delete-reference-voice = Deleting the reference voice
task-export-labels = Exporting labels
task-export-plugin-format = Exporting
task-export-voice-stems = Exporting voice stems
task-first-run-inference = Preparing the voice models
task-import-plugin-format = Importing
task-import-reference = Importing the reference track
task-import-score = Importing the score
task-install-model = Installing a voice model
task-install-runtime = Installing the runtime
task-load-f0fx-preset = Loading a pitch preset
task-load-sound-cache = Loading the sound cache
task-model-keepalive = Keeping models loaded
task-open-project = Opening the project
task-open-project-workspace = Opening the project workspace
task-preview-pitch = Previewing pitch
task-preview-timing = Previewing timing
task-rescan-plugins = Scanning plug-ins
task-restart-engine = Restarting the engine
task-save-f0fx-preset = Saving a pitch preset
task-save-project = Saving the project
task-save-settings = Saving settings
task-set-default-f0fx-preset = Setting the default pitch preset
tasks-none-active = No tasks running
tasks-show-hint = Show the running and queued tasks
tasks-title = Tasks

## bake

bake-cache-result = { $track }: { $stage } cache { $result }
bake-f0-complete = { $track }: pitch done
bake-finalizing-mix = Finalizing the mix
bake-full-track-pass = { $track }: { $stage } over the whole track
bake-keeping-models-hot = Keeping { $count } models loaded
bake-loading-audition = Loading the audition
bake-loading-singer = Loading { $model }
bake-mixing-tracks = Mixing { $count } tracks
bake-model-section-state = { $track }: { $section } { $state }
bake-preparing = Preparing
bake-stage-progress = { $track }: { $stage }
bake-track-progress = { $track } ({ $current } of { $total })

## tempo

tempo-add-anchor = Add tempo anchor ({ $bpm } BPM)
tempo-anchor-at = Bar { $bar }, beat { $beat } - { $bpm } BPM
tempo-anchor-bpm-at-tick = Tempo at tick { $tick } (bar { $bar })
tempo-anchor-title = Tempo
tempo-edit-anchor = Edit tempo here
tempo-remove-anchor = Remove tempo anchor
tempo-update-anchor = Set tempo anchor here

## tool

tool-draw = Pencil
tool-erase = Eraser
tool-select = Pointer
tool-slur = Slur
tool-split = Split / join

## voice

voice-active-count = { $count } active
voice-add = Add voice
voice-all-slots-used = All 16 channels are in use.
voice-collapse-drawer = Collapse
voice-copy-default = Copy of voice { $channel }
voice-copy-named = Copy of { $name }
voice-delete = Delete voice
voice-display-name = Display name
voice-duplicate-channel = Duplicate voice
voice-expand-drawer = Expand
voice-gain-hint = Gain
voice-imported-reference-audio = Imported reference audio
voice-language = Language
voice-language-missing = The language module { $plugin } is not installed.
voice-language-package-missing = No language package for { $language } is installed. Language packages go in { $folder }
voice-mix-title = Voice mixer
voice-mute-hint = Mute
voice-no-language-modules = No language modules are installed.
voice-pan-hint = Pan
voice-select-strip-hint = Make this the active voice
voice-solo-hint = Solo
voice-title = Voice { $channel }

## About and licences windows
about-title = About { -app-name }
about-tagline = A score editor for synthesized singing
about-description = Write notes and lyrics, shape pitch and timing, and render the voices with the engine on this computer.
about-third-party-licenses = Third-party licences…
licenses-title = Third-party licences
licenses-package-count = { $count ->
    [one] { $count } package
   *[other] { $count } packages
}
licenses-no-text = No licence text is listed for this package.

## Runtime dialog and model dialog
runtime-dialog-title = ONNX Runtime
runtime-version-requirement = { -app-name } renders with ONNX Runtime 1.24, in a build for this computer's processor or graphics card.
runtime-component = Build
runtime-unavailable = No build for this computer
runtime-directory = Runtime folder
runtime-cuda-requirement = The CUDA build needs a graphics card with CUDA 12 and cuDNN 9 installed.
setup-openvino-requirement = The OpenVINO build needs the OpenVINO runtime installed.
runtime-install-selected = Install the selected build
models-casts = Casts
models-catalog = Catalogue
models-installed = Installed
models-full-bake-needs-all = A full render needs all four model files.
models-folder = Folder
models-terms = Terms of use
models-accept-terms = I accept the terms of use of this voice model
models-use-for = Use for
models-install = Download and install
models-use-installed = Use installed
action-later = Later
