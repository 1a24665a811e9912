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
action-import = Import
action-import-reference = Import reference track
action-import-score = Import score
action-load = Load
action-new = New
action-open = Open
action-paste-notes = Paste notes
action-pause = Pause
action-play = Play
