### The editor's interface texts in Vietnamese. Each message id is looked up by the
### editor every time the text is drawn; a message missing here shows in
### English (from en-US.ftl).

-app-name = Velmora

## action

action-about-velmora = Giới thiệu { -app-name }
action-apply = Áp dụng
action-bake = Kết xuất
action-bake-voice-stems = Kết xuất các stem giọng
action-bar-apply = Áp dụng cho
action-bar-bpm-prefix = { "BPM " }
action-bar-current-tool = Công cụ hiện tại
action-bar-editing = Chỉnh sửa
action-bar-focus-c4-c5 = Cuộn khung nhìn tới C4–C5
action-bar-more-actions = Thêm thao tác
action-bar-pitch-seed-hint = Hạt giống ngẫu nhiên của mô hình cao độ cho giọng này
action-bar-playhead-time = Vị trí đầu phát
action-bar-project = Dự án
action-bar-quantize = Lượng tử hóa
action-bar-reset-all-timing = Đặt lại toàn bộ thời gian
action-bar-reset-all-timing-disabled = Không có chỉnh sửa thời gian để đặt lại
action-bar-reset-all-timing-hint = Xóa mọi chỉnh sửa thời gian của giọng đang chọn
action-bar-reset-focused-timing = Đặt lại thời gian đang chọn
action-bar-reset-focused-timing-disabled = Hãy chọn các nốt có chỉnh sửa thời gian trước
action-bar-reset-focused-timing-hint = Xóa chỉnh sửa thời gian của các nốt đã chọn
action-bar-seed-prefix = { "Hạt giống " }
action-bar-seed-short = { "H " }
action-bar-seek-start = Về đầu
action-bar-snap = Bám lưới
action-bar-snap-notes = Bám theo nốt
action-bar-tempo-hint = Nhịp độ tại đầu phát; kéo để thay đổi
action-bar-timeline = Dòng thời gian
action-bar-zoom = Thu phóng
action-bar-zoom-in-hint = Phóng to
action-bar-zoom-out-hint = Thu nhỏ
action-cancel = Hủy
action-casts = Dàn giọng
action-check = Kiểm tra
action-clear = Xóa
action-clear-selection = Bỏ chọn
action-close = Đóng
action-compact-project-cache = Thu gọn bộ đệm dự án
action-copy-all = Sao chép tất cả
action-copy-selected-notes = Sao chép các nốt đã chọn
action-delete-selection = Xóa phần đã chọn
action-developer-tools = Công cụ nhà phát triển
action-export-active-stem = Xuất stem đang chọn
action-export-all-stems = Xuất tất cả stem
action-export-labels = Xuất nhãn
action-force-stop = Buộc dừng
action-import = Nhập
action-import-reference = Nhập bản thu tham chiếu
action-import-score = Nhập bản nhạc
action-load = Tải
action-new = Mới
action-open = Mở
action-open-folder = Mở thư mục
action-paste-notes = Dán nốt
action-pause = Tạm dừng
action-play = Phát
action-plugins = Tiện ích bổ sung
action-quit = Thoát
action-rebuild-stems = Kết xuất lại
action-rebuild-stems-hint = Kết xuất lại mọi giọng để phần phát khớp với bản nhạc
action-redo = Làm lại
action-reload = Tải lại
action-remove = Gỡ bỏ
action-reset = Đặt lại
action-save = Lưu
action-save-as = Lưu thành
action-save-as-ellipsis = Lưu thành…
action-select-all-active-voice = Chọn mọi nốt của giọng đang chọn
action-settings = Cài đặt
action-setup = Thiết lập
action-show-all-voices = Hiện mọi giọng
action-slur-selection = Nối các nốt đã chọn
action-stem-filename-settings = Tên tệp stem…
action-stop = Dừng
action-third-party-licenses = Giấy phép bên thứ ba
action-undo = Hoàn tác
action-update = Cập nhật
action-voice-mixer = Bộ trộn giọng
action-warnings = Cảnh báo

## apply

apply-duration = Trường độ
apply-focused = Các nốt đang chọn
apply-left-phrase = Câu bên trái
apply-phrase-forced = Cả câu (bắt buộc)
apply-phrase-phone-forced = Âm vị của câu (bắt buộc)
apply-right-phrase = Câu bên phải
apply-same = Cùng lời

## confirm

confirm-compact-project = thu gọn bộ đệm dự án
confirm-discard-open = Bỏ và mở
confirm-discard-quit = Bỏ và thoát
confirm-discard-start-new = Bỏ và tạo mới
confirm-import-reference-track = nhập bản thu tham chiếu
confirm-new-body = Dự án hiện tại có thay đổi chưa lưu. Lưu lại trước khi tạo dự án mới?
confirm-open-body = Dự án hiện tại có thay đổi chưa lưu. Lưu lại trước khi mở dự án khác?
confirm-project-not-saved = Dự án chưa được lưu
confirm-quit-body = Dự án hiện tại có thay đổi chưa lưu. Lưu lại trước khi thoát?
confirm-require-saved-body = Hãy lưu dự án vào tệp, kèm mọi chỉnh sửa, trước khi { $action }.
confirm-unsaved-changes = Thay đổi chưa lưu

## debug

debug-add-ten-percent = +10%
debug-badge = GỠ LỖI
debug-begin = Bắt đầu
debug-clear-override = Bỏ giá trị ép
debug-event = Sự kiện
debug-fail = Báo lỗi
debug-finish = Hoàn tất
debug-fraction = Tỉ lệ
debug-open-log = Mở nhật ký
debug-push = Thêm

## dev-tools

dev-tools-cache-hint = Số lần bộ đệm giai đoạn của engine trả lời trong các tác vụ
dev-tools-cache-summary = bộ đệm { $hits } trúng / { $misses } trượt
dev-tools-focus = Tiêu điểm: { $id }
dev-tools-frame-time-hint = Thời gian trình soạn thảo dựng mỗi khung hình, tính bằng mili giây, trong 10 giây gần nhất
dev-tools-idle = Rảnh
dev-tools-inspection = Kiểm tra
dev-tools-layers = Lớp: { $count }
dev-tools-memory = Bộ nhớ
dev-tools-pending-summary = { $pending } đang chờ, { $collapsed } đã gộp
dev-tools-queue = Hàng đợi
dev-tools-title = Công cụ nhà phát triển
dev-tools-toolkit-settings = Thiết lập bộ giao diện
dev-tools-widgets = Thành phần: { $count }
dev-tools-windows = Cửa sổ

## hint

hint-export-active-stem = Kết xuất giọng đang chọn ra tệp âm thanh
hint-export-all-stems = Kết xuất mỗi giọng ra một tệp âm thanh riêng

## import

import-all-channels = Mọi kênh
import-auto-slur-melisma = Tự động nối luyến
import-cast = Giọng
import-destination-channel = Kênh đích
import-filter-unvoiced-notes = Bỏ các nốt không có lời
import-map-to-voice = Gán cho giọng
import-no-pitched-channels = Bản nhạc không có kênh nào chứa nốt có cao độ.
import-source-channel = Kênh nguồn
import-title = Nhập bản nhạc
import-unassigned = (chưa gán)
import-unroll-lyrics = Trải lời của các đoạn lặp

## inspector

inspector-accent = Nhấn
inspector-articulation = Cách diễn tấu
inspector-breath = Lấy hơi
inspector-channel = Kênh
inspector-clear-slurs = Bỏ nối
inspector-curve-cents = Đường cong (cent)
inspector-delay-fade = Trễ / mờ dần
inspector-depth-rate = Độ sâu / tốc độ
inspector-drag-reorder = Kéo để sắp xếp lại
inspector-dynamic = Cường độ
inspector-dynamic-inherit = Kế thừa
inspector-lyric = Lời
inspector-lyric-editing-hint = Nhấn Enter để áp dụng, Escape để hủy
inspector-lyric-hint = Lời của các nốt đã chọn
inspector-lyric-tooltip = Các từ được rải lần lượt lên các nốt đã chọn
inspector-no-free-slot = Kênh đó không còn chỗ trống
inspector-no-selection = Chưa chọn nốt nào
inspector-notes-selected = Đã chọn { $count } nốt
inspector-pitch-expression = Biểu cảm cao độ
inspector-pitch-hook-timing = Lần chạy gần nhất mất { $time } ms
inspector-plugin-unavailable-hint = Tiện ích của lớp này chưa được cài đặt
inspector-preset-actions-hint = Thao tác với thiết lập sẵn
inspector-preset-default-hint = Dùng thiết lập sẵn này cho nốt mới
inspector-preset-load-hint = Tải thiết lập sẵn
inspector-preset-save-hint = Lưu thành thiết lập sẵn
inspector-profile = Hồ sơ
inspector-set-default = Đặt làm mặc định
inspector-slur = Nối
inspector-slur-none = Không
inspector-slur-start = Bắt đầu
inspector-slur-stop = Kết thúc
inspector-staccato = Ngắt tiếng
inspector-title = Thuộc tính
warnings-title = Cảnh báo
inspector-unavailable = Không khả dụng
inspector-vibrato = Rung giọng
inspector-voice-mode = Giọng { $channel } · { $mode }

## keybind

keybind-action-bake = Kết xuất
keybind-action-casts = Dàn giọng
keybind-action-clear-selection = Bỏ chọn
keybind-action-copy = Sao chép
keybind-action-debug-toggle = Bật/tắt lớp gỡ lỗi
keybind-action-delete = Xóa
keybind-action-export-labels = Xuất nhãn
keybind-action-export-stems = Xuất stem
keybind-action-import-score = Nhập bản nhạc
keybind-action-mode-pitch = Chế độ cao độ
keybind-action-mode-plan = Chế độ phác thảo
keybind-action-mode-timing = Chế độ thời gian
keybind-action-new = Dự án mới
keybind-action-open = Mở dự án
keybind-action-paste = Dán
keybind-action-play-pause = Phát / tạm dừng
keybind-action-quit = Thoát
keybind-action-redo = Làm lại
keybind-action-save = Lưu
keybind-action-save-as = Lưu thành
keybind-action-seek-end = Về cuối
keybind-action-seek-start = Về đầu
keybind-action-select-all = Chọn tất cả
keybind-action-settings = Cài đặt
keybind-action-slur-selection = Nối các nốt đã chọn
keybind-action-toggle-all-voices = Hiện mọi giọng
keybind-action-toggle-voice-mixer = Bộ trộn giọng
keybind-action-toggle-warnings = Cảnh báo
keybind-action-tool-eraser = Công cụ tẩy
keybind-action-tool-pencil = Công cụ bút chì
keybind-action-tool-pointer = Công cụ con trỏ
keybind-action-tool-slur = Công cụ nối
keybind-action-tool-split = Công cụ tách / ghép
keybind-action-undo = Hoàn tác
keybind-action-voice-1 = Giọng 1
keybind-action-voice-10 = Giọng 10
keybind-action-voice-2 = Giọng 2
keybind-action-voice-3 = Giọng 3
keybind-action-voice-4 = Giọng 4
keybind-action-voice-5 = Giọng 5
keybind-action-voice-6 = Giọng 6
keybind-action-voice-7 = Giọng 7
keybind-action-voice-8 = Giọng 8
keybind-action-voice-9 = Giọng 9
keybind-action-voice-next = Giọng tiếp theo
keybind-action-voice-prev = Giọng trước
keybind-action-zoom-in = Phóng to
keybind-action-zoom-out = Thu nhỏ
keybind-action-zoom-reset = Đặt lại thu phóng
keybind-group-edit = Chỉnh sửa
keybind-group-file = Tệp
keybind-group-mode = Chế độ
keybind-group-tool = Công cụ
keybind-group-transport = Điều khiển phát
keybind-group-view = Xem
keybind-group-voice = Giọng

## logs

log-dropped-lines = Đã bỏ { $count } dòng cũ hơn
log-filter-all = Tất cả
log-filter-debug = Gỡ lỗi
log-filter-error = Lỗi
log-filter-hint = Lọc theo nội dung hoặc nguồn
log-filter-info = Thông tin
log-filter-warn = Cảnh báo
logs-empty = Chưa có nhật ký nào.
logs-title = Nhật ký

## lyrics

lyrics-auto-slur-markers = Tự nối theo dấu
lyrics-auto-slur-markers-hint = Các từ "+" và "-" nối nốt của chúng với nốt đứng trước
lyrics-fill-every-note = Điền mọi nốt
lyrics-fill-every-note-hint = Gán một từ cho mọi nốt của giọng, kể cả nốt nối
lyrics-fill-from-selection = Điền từ vùng chọn
lyrics-fill-from-start = Điền từ đầu
lyrics-text-cut = Lời bài hát dài hơn { $bytes } byte và đã bị cắt
lyrics-text-refused = Không chèn: lời bài hát sẽ dài hơn { $bytes } byte
lyrics-title = Lời bài hát
lyrics-token-summary = { $tokens } từ cho { $slots } nốt
lyrics-voice = Giọng { $voice }

## menu

menu-edit = Sửa
menu-file = Tệp
menu-help = Trợ giúp
menu-import-export = Nhập / Xuất
menu-view = Xem

## notice

notice-open-failed-title = Không mở được { $file }
notice-open-failed-advice = Tài liệu trên màn hình được giữ nguyên.
notice-lyrics-cut-title = Đã cắt lời bài hát trong { $file }
notice-lyrics-cut-advice = Tệp được giữ nguyên và vẫn chứa trọn lời. Lưu dự án này sẽ lưu lời đã bị cắt.
notice-lyrics-cut-advice-converted = Tệp được giữ nguyên và vẫn chứa trọn lời; dự án tạo từ tệp này chứa lời đã bị cắt.
notice-save-refused-title = Chưa lưu: { $file } đã được một trình soạn thảo khác thay đổi
notice-save-refused-advice = Một trình soạn thảo khác đã lưu dự án này sau khi cửa sổ này mở hoặc lưu nó lần cuối. Lưu ở đây sẽ ghi đè lên phần việc đó, nên không có gì được ghi vào tệp. Các chỉnh sửa của bạn vẫn còn ở đây, chưa lưu. Hãy dùng Lưu thành để giữ chúng trong một tệp mới.
notice-save-refused-advice-kept = Một trình soạn thảo khác đã lưu dự án này sau khi cửa sổ này mở hoặc lưu nó lần cuối. Lưu ở đây sẽ ghi đè lên phần việc đó, nên không có gì được ghi vào tệp. Các chỉnh sửa của bạn vẫn còn ở đây, chưa lưu, và có trong vùng tự lưu của cửa sổ này. Hãy dùng Lưu thành để giữ chúng trong một tệp mới.

## mode

mode-pitch = Cao độ
mode-pitch-hint = Tạo hình đường cao độ
mode-plan = Phác thảo
mode-plan-hint = Viết nốt, lời và âm vị
mode-timing = Thời gian
mode-timing-hint = Điều chỉnh thời gian âm vị

## phoneme

phoneme-auto = Tự động
phoneme-edit = Sửa âm vị
phoneme-empty = Không có âm vị
phoneme-group-breath = Hơi thở
phoneme-group-coda-special = Âm cuối và đặc biệt
phoneme-group-onset = Âm đầu
phoneme-group-vowels = Nguyên âm
phoneme-input-hint = Các âm vị cách nhau bằng dấu cách
phoneme-none = Không có
phoneme-override = Ghi đè
phoneme-override-full = Các âm vị đã đạt giới hạn { $bytes } byte
phoneme-palette = Bảng âm vị
phoneme-pop-last = Xóa âm vị cuối
phoneme-reset-auto = Trở về tự động
phoneme-role-breath = hơi thở
phoneme-role-pre = trước
phoneme-role-tail = đuôi
phoneme-role-vowel = nguyên âm
phoneme-same-phrase = Áp dụng cho { $count } nốt của câu
phoneme-same-phrase-hint = Dùng các âm vị này cho mọi nốt cùng lời trong câu
phoneme-title = Âm vị

## debug

debug-title = Gỡ lỗi
debug-f12-hint = Nhấn F12 để ẩn cửa sổ này.
debug-editor-state = Trạng thái trình soạn
debug-mode = Chế độ
debug-tool = Công cụ
debug-playhead = Đầu phát
debug-scroll = Cuộn
debug-zoom = Thu phóng
debug-quantize = Lượng tử hóa
debug-selection = Vùng chọn
debug-gap-bsp = Khoảng
debug-drag = Kéo
debug-phones = Âm vị
debug-timing-edits = Chỉnh thời gian
debug-preview-generation = Thế hệ xem trước
debug-focused-timing-node = Nút thời gian đang chọn
debug-no-timing-node = Không có ranh giới âm vị nào đang được chọn.
debug-legend = Chú giải
debug-legend-content = Tick theo bản nhạc; giây theo bản đồ nhịp độ. Một khoảng gọi tên ranh giới trước một âm vị của nốt là n<id>[<âm vị>].
debug-render-controls = Điều khiển kết xuất
debug-render-progress = Tiến trình kết xuất

## piano-roll

piano-roll-bar = Ô nhịp

## plugins

plugins-already-up-to-date = Đã là bản mới nhất
plugins-check-updates = Kiểm tra cập nhật
plugins-checked-updates = Đã kiểm tra cập nhật: có { $count } bản mới
plugins-enabled-hint = Bật: gói được nạp và sử dụng
plugins-error = Lỗi: { $error }
plugins-hook-execution = Lần chạy gần nhất của hook này mất { $ms } ms
plugins-load-diagnostics = Chẩn đoán khi nạp
plugins-none-found = Không tìm thấy gói plug-in nào.
plugins-reloaded = Đã tải lại plug-in
plugins-reloaded-issues = Đã tải lại plug-in, có { $count } vấn đề
plugins-reloaded-one-issue = Đã tải lại plug-in, có một vấn đề
plugins-reloading = Đang tải lại plug-in…
plugins-title = Plug-in
plugins-up-to-date = Không có bản mới
plugins-update-available = Có bản cập nhật: từ { $local } lên { $remote }
plugins-updated-to = Đã cập nhật lên { $version }

## settings

settings-ac1 = Bộ tăng tốc
settings-acceleration-amd = AMD
settings-acceleration-family = Tăng tốc
settings-acceleration-intel = Intel
settings-acceleration-none = Không (chỉ CPU)
settings-acceleration-nvidia = NVIDIA
settings-apply-to-project = Áp dụng cho dự án
settings-audio = Âm thanh
settings-audio-backend = Trình âm thanh
settings-audio-output-help = Nơi phát âm thanh. Thay đổi có hiệu lực ngay.
settings-auto-follow-playhead = Theo đầu phát
settings-automatic = Tự động
settings-autosave = Tự động lưu cài đặt
settings-autosave-on = Thay đổi được lưu tự động
settings-background-update-cap = Tần số cập nhật nền
settings-bake-acceleration-preset = Tăng tốc kết xuất
settings-cast-names = Tên giọng
settings-cast-names-localized = Bản địa
settings-cast-names-romanized = Latinh hóa
settings-category-defaults = Mặc định
settings-category-editor = Trình soạn
settings-category-general = Chung
settings-category-keybind = Phím tắt
settings-category-rendering = Hiển thị
settings-category-synthesis = Tổng hợp
settings-category-visuals = Giao diện
settings-cpu = CPU
settings-custom-title-bar = Thanh tiêu đề riêng
settings-debounce = Độ trễ xem trước
settings-debounce-help = Thời gian trình soạn chờ sau một chỉnh sửa trước khi kết xuất bản xem trước.
settings-default-phonemizer = Bộ chuyển âm vị mặc định
settings-default-voice = Giọng mặc định
settings-diagnostic-collection = Thu thập chẩn đoán
settings-diagnostic-collection-help = Giữ nhật ký chi tiết để báo lỗi.
settings-discord-activity = Hoạt động Discord
settings-discord-activity-help = Hiển thị việc bạn đang làm trên Discord.
settings-discord-on = Bật
settings-discord-silent = Im lặng
settings-dock-radius = Bán kính bám
settings-editor = Trình soạn
settings-execution = Thực thi
settings-follow-dock = Theo điểm bám
settings-frame-loop = Vòng lặp khung hình
settings-frame-loop-help = Khi nào cửa sổ vẽ lại: chỉ khi có thao tác, luôn luôn, hoặc khi đang phát.
settings-from-left = Từ bên trái
settings-graphics = Đồ họa
settings-graphics-help = Trình kết xuất và cách trình bày cửa sổ.
settings-graphics-restart-required = Có hiệu lực sau khi khởi động lại.
settings-host-cpu = CPU máy chủ
settings-install-runtime = Cài đặt thư viện chạy
settings-keybinds = Phím tắt
settings-keybinds-press-key = Nhấn một phím…
settings-keybinds-rebind-help = Nhấp vào một phím tắt rồi nhấn phím mới. Escape để hủy.
settings-keybinds-reset-all = Đặt lại mọi phím tắt
settings-language = Ngôn ngữ
settings-max-frame-latency = Độ trễ khung hình tối đa
settings-mel = Phổ mel
settings-no-audio-hosts = Không có đầu ra âm thanh nào.
settings-off = tắt
settings-on = bật
settings-opengl-vsync-notice = Với OpenGL, đồng bộ dọc đang { $state }.
settings-output-device = Thiết bị đầu ra
settings-pitch = Cao độ
settings-playhead = Đầu phát
settings-present = Trình bày
settings-present-auto-no-vsync = Tự động, không đồng bộ dọc
settings-present-auto-vsync = Tự động, đồng bộ dọc
settings-present-fifo = FIFO
settings-present-fifo-relaxed = FIFO nới lỏng
settings-present-immediate = Tức thì
settings-present-mailbox = Hộp thư
settings-present-mode = Chế độ trình bày
settings-provider-openvino-auto = OpenVINO (tự động)
settings-provider-openvino-cpu = OpenVINO CPU
settings-provider-openvino-gpu = OpenVINO GPU
settings-provider-openvino-npu = OpenVINO NPU
settings-provider-ort-cpu = ONNX Runtime CPU
settings-provider-ort-cuda = ONNX Runtime CUDA
settings-provider-ort-migraphx = ONNX Runtime MIGraphX
settings-provider-ort-rocm = ONNX Runtime ROCm
settings-quantize = Lượng tử hóa
settings-renderer = Trình kết xuất
settings-renderer-opengl = OpenGL
settings-renderer-vulkan = Vulkan
settings-reset-defaults = Khôi phục mặc định
settings-reset-template = Đặt lại mẫu
settings-run-mode = Chế độ chạy
settings-run-mode-continuous = Liên tục
settings-run-mode-reactive = Theo thao tác
settings-run-mode-while-playing = Khi đang phát
settings-seek-dock = Bám đầu phát
settings-seek-dock-free = Tự do
settings-seek-dock-grid = Lưới
settings-seek-dock-grid-and-notes = Lưới và nốt
settings-seek-dock-notes = Nốt
settings-snap-notes = Bám theo nốt
settings-stem-filenames = Tên tệp stem
settings-stem-filenames-help = Mẫu tên tệp stem; {"{"}project{"}"} và {"{"}channel{"}"} được thay thế.
settings-stem-preview = Kênh { $channel }: { $name }
settings-synthesis = Tổng hợp
settings-synthesis-help = Nơi chạy từng giai đoạn của mô hình.
settings-system-default = Mặc định hệ thống
settings-timing = Thời gian
settings-title = Cài đặt
settings-wave = Dạng sóng
settings-window = Cửa sổ
settings-windows-native-backend = Trình gốc
settings-workers = Tiến trình phụ

## setup

action-back = Quay lại
setup-accept-eula = Tôi đã đọc và chấp nhận thỏa thuận người dùng
setup-accept-voice-terms = Tôi chấp nhận điều khoản giấy phép của các giọng đã chọn
setup-active-runtime-ready = Thư viện chạy đang dùng: { $path }
setup-archive-verification = Tệp nén được kiểm tra theo kích thước và mã SHA-256 đã công bố trước khi cài đặt.
setup-component = Bản dựng
setup-continue = Tiếp tục
setup-cuda-requirement = Bản CUDA cần trình điều khiển NVIDIA và CUDA 12 cùng cuDNN 9 trên máy này.
setup-download-metadata-pending = Chưa có thông tin tải xuống
setup-download-runtime = Tải thư viện chạy { $component }
setup-download-selected-voices = Tải các giọng đã chọn ({ $count })
setup-eula-heading = Thỏa thuận người dùng
setup-eula-intro = Vui lòng đọc thỏa thuận dưới đây. Bạn cần chấp nhận để tiếp tục.
setup-get-started = Bắt đầu
setup-install-folder = Thư mục cài đặt:
setup-later = Để sau
setup-managed-download-location = Thư viện chạy và giọng được tải vào thư mục dữ liệu của trình soạn thảo.
setup-portable-download-location = Chế độ di động: thư viện chạy và giọng được tải vào thư mục dữ liệu bên cạnh chương trình.
setup-ready-disposable-project = Bước kiểm tra chạy trong bộ nhớ; không lưu gì và không đụng đến dự án nào.
setup-ready-heading = Sẵn sàng cho lần kết xuất đầu tiên
setup-ready-intro = Trình soạn thảo sẽ hát một câu ngắn bằng thư viện chạy và giọng dưới đây.
setup-ready-runtime-item = Thư viện chạy: { $path }
setup-ready-voice-item = Giọng: { $path }
setup-retry-after-fixing = Hãy khắc phục nguyên nhân rồi thử lại.
setup-run-first-inference = Chạy suy luận đầu tiên
setup-runtime-heading = ONNX Runtime
setup-runtime-intro = Thư viện chạy thực thi các mô hình giọng. Hãy chọn bản dựng phù hợp với máy này.
setup-runtime-platform-unavailable = Không có bản dựng ONNX Runtime nào cho nền tảng này.
setup-runtime-version-archive = Phiên bản { $version } - tệp nén { $archive }
setup-runtime-version-details = Phiên bản { $version } - tệp nén { $archive }, { $size }
setup-step-continue = Chạy thử
setup-step-eula = Thỏa thuận
setup-step-onnx = Thư viện chạy
setup-step-voices = Giọng
setup-step-welcome = Chào mừng
setup-title = Thiết lập Velmora
setup-view-runtime-license = Xem giấy phép ONNX Runtime
setup-voice-library = Thư viện giọng
setup-voice-terms = Giấy phép giọng:
setup-voices-heading = Giọng
setup-voices-intro = Đánh dấu các giọng cần cài. Giọng đã cài có thể dùng ngay.
setup-welcome-heading = Chào mừng đến với Velmora

## status

status-channel-summary = Giọng { $channel } - { $notes } nốt - { $ppq } PPQ
status-save-project-first = Hãy lưu dự án ra tệp trước khi { $action }.
status-saving = Đang lưu…
status-sound-stale = Âm thanh đã cũ; hãy kết xuất để nghe thay đổi.
status-sound-stale-hint = Phần phát vẫn dùng các bản kết xuất trước những chỉnh sửa mới nhất.
status-unsaved-edits-save-first = Hãy lưu các chỉnh sửa trước khi { $action }.

## task

task-bake-stems = Đang kết xuất stem
task-choose-score = Đang chọn bản nhạc
task-compact-project = Đang thu gọn dự án
task-delete-reference-voice = Đang xóa giọng tham chiếu
task-export-labels = Đang xuất nhãn
task-export-plugin-format = Đang xuất
task-export-voice-stems = Đang xuất các stem giọng
task-first-run-inference = Đang chuẩn bị các mô hình giọng
task-import-plugin-format = Đang nhập
task-import-reference = Đang nhập bản thu tham chiếu
task-import-score = Đang nhập bản nhạc
task-install-model = Đang cài đặt mô hình giọng
task-install-runtime = Đang cài đặt thư viện chạy
task-load-f0fx-preset = Đang tải thiết lập cao độ
task-load-sound-cache = Đang tải bộ đệm âm thanh
task-model-keepalive = Đang giữ mô hình trong bộ nhớ
task-open-project = Đang mở dự án
task-open-project-workspace = Đang mở không gian làm việc
task-preview-pitch = Đang xem trước cao độ
task-preview-timing = Đang xem trước thời gian
task-rescan-plugins = Đang quét tiện ích
task-restart-engine = Đang khởi động lại bộ máy
task-save-f0fx-preset = Đang lưu thiết lập cao độ
task-save-project = Đang lưu dự án
task-save-settings = Đang lưu cài đặt
task-set-default-f0fx-preset = Đang đặt thiết lập cao độ mặc định
tasks-none-active = Không có tác vụ nào đang chạy
tasks-show-hint = Xem các tác vụ đang chạy và đang chờ
tasks-title = Tác vụ

## bake

bake-cache-result = { $track }: bộ đệm { $stage } { $result }
bake-f0-complete = { $track }: xong cao độ
bake-finalizing-mix = Đang hoàn tất bản trộn
bake-full-track-pass = { $track }: { $stage } trên toàn bộ bản
bake-keeping-models-hot = Đang giữ { $count } mô hình trong bộ nhớ
bake-loading-audition = Đang tải bản nghe thử
bake-loading-singer = Đang tải { $model }
bake-mixing-tracks = Đang trộn { $count } bản
bake-model-section-state = { $track }: { $section } { $state }
bake-preparing = Đang chuẩn bị
bake-stage-progress = { $track }: { $stage }
bake-track-progress = { $track } ({ $current }/{ $total })

## tempo

tempo-add-anchor = Thêm mốc nhịp độ ({ $bpm } BPM)
tempo-anchor-at = Ô nhịp { $bar }, phách { $beat } - { $bpm } BPM
tempo-anchor-bpm-at-tick = Nhịp độ tại tick { $tick } (ô nhịp { $bar })
tempo-anchor-title = Nhịp độ
tempo-edit-anchor = Sửa nhịp độ tại đây
tempo-remove-anchor = Xoá mốc nhịp độ
tempo-update-anchor = Đặt mốc nhịp độ tại đây

## tool

tool-draw = Bút chì
tool-erase = Tẩy
tool-select = Con trỏ
tool-slur = Nối
tool-split = Tách / ghép

## voice

voice-active-count = { $count } đang hoạt động
voice-add = Thêm giọng
voice-all-slots-used = Cả 16 kênh đều đang được dùng.
voice-collapse-drawer = Thu gọn
voice-copy-default = Bản sao của giọng { $channel }
voice-copy-named = Bản sao của { $name }
voice-delete = Xóa giọng
voice-display-name = Tên hiển thị
voice-duplicate-channel = Nhân bản giọng
voice-expand-drawer = Mở rộng
voice-gain-hint = Âm lượng
voice-imported-reference-audio = Âm thanh tham chiếu đã nhập
voice-language = Ngôn ngữ
voice-language-missing = Mô-đun ngôn ngữ { $plugin } chưa được cài đặt.
voice-language-package-missing = Chưa cài gói ngôn ngữ nào cho { $language }. Gói ngôn ngữ được đặt trong thư mục { $folder }
voice-mix-title = Bộ trộn giọng
voice-mute-hint = Tắt tiếng
voice-no-language-modules = Chưa cài đặt mô-đun ngôn ngữ nào.
voice-pan-hint = Cân bằng trái phải
voice-select-strip-hint = Chọn làm giọng đang hoạt động
voice-solo-hint = Nghe riêng
voice-title = Giọng { $channel }

## About and licences windows
about-title = Giới thiệu { -app-name }
about-tagline = Trình soạn bản nhạc cho giọng hát tổng hợp
about-description = Viết nốt và lời, chỉnh cao độ và nhịp, rồi kết xuất giọng hát bằng bộ máy ngay trên máy tính này.
about-third-party-licenses = Giấy phép bên thứ ba…
licenses-title = Giấy phép bên thứ ba
licenses-package-count = { $count } gói
licenses-no-text = Gói này không kèm văn bản giấy phép nào.

## Runtime dialog and model dialog
runtime-dialog-title = ONNX Runtime
runtime-version-requirement = { -app-name } kết xuất bằng ONNX Runtime 1.24, bản dựng cho bộ xử lý hoặc card đồ họa của máy này.
runtime-component = Bản dựng
runtime-unavailable = Không có bản dựng cho máy này
runtime-directory = Thư mục thư viện chạy
runtime-cuda-requirement = Bản CUDA cần card đồ họa có cài CUDA 12 và cuDNN 9.
setup-openvino-requirement = Bản OpenVINO cần cài đặt thư viện chạy OpenVINO.
runtime-install-selected = Cài đặt bản đã chọn
models-casts = Dàn giọng
models-catalog = Danh mục
models-installed = Đã cài đặt
models-full-bake-needs-all = Kết xuất đầy đủ cần cả bốn tệp mô hình.
models-folder = Thư mục
models-terms = Điều khoản sử dụng
models-accept-terms = Tôi chấp nhận điều khoản sử dụng của mô hình giọng này
models-use-for = Dùng cho
models-install = Tải về và cài đặt
models-use-installed = Dùng bản đã cài
action-later = Để sau
