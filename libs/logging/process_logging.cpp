#include "logging/process_logging.h"

#include "base/file_operations.h"
#include "logging/compressed_log_file.h"
#include "logging/filter.h"
#include "logging/json_line.h"
#include "logging/stderr_writer.h"
#include "logging/text_line.h"

#include "base/atomic_file.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace logging {

namespace {

// The installed logging: one filter deciding for both outputs.
struct Subscriber {
    Filter filter;
    std::shared_ptr<CompressedLogFile> file;
    bool json_stderr = false;
    // "{component}::atomic_file": a target under the program's own, which
    // the default filter lets through.
    std::string file_writes_target;
};

// Set once and kept until the process ends.
std::atomic<const Subscriber*> g_subscriber{nullptr};

// The spans entered on this thread, outermost first.
thread_local std::vector<const Span*> t_spans;

// A file renamed into place whose folder could not be flushed after: the
// write stands, the warning says what a crash soon after could undo.
void log_unflushed_folder(const std::filesystem::path& folder, const base::IoError& error) {
    const Subscriber* subscriber = g_subscriber.load(std::memory_order_acquire);
    if (subscriber == nullptr) {
        return;
    }
    emit(Level::Warn, subscriber->file_writes_target, "folder not flushed after a rename",
         {{"folder", folder.string()}, {"error", error.message}});
}

} // namespace

std::string log_file_name(std::string_view component, Clock::time_point start) {
    return fmt::format("{}-{}.log.zst", component, file_time_text(start));
}

std::expected<std::filesystem::path, InitError>
init_process_logging(std::string_view component, const std::filesystem::path& data_dir, bool json) {
    const std::filesystem::path log_dir = data_dir / "diagnostics" / "logs";
    if (auto made = base::make_folders(log_dir); !made) {
        return std::unexpected(InitError{InitError::Kind::CreateDirectory, log_dir, std::move(made.error())});
    }

    const std::filesystem::path log_path = log_dir / log_file_name(component, Clock::now());
    auto file = CompressedLogFile::open(log_path);
    if (!file) {
        return std::unexpected(InitError{InitError::Kind::OpenFile, log_path, std::move(file.error())});
    }

    auto subscriber = std::make_unique<Subscriber>();
    subscriber->filter = filter_from_variable(std::getenv(kLogFilterVariable));
    subscriber->file = std::move(*file);
    subscriber->json_stderr = json;
    subscriber->file_writes_target = fmt::format("{}::atomic_file", component);

    const Subscriber* expected = nullptr;
    if (!g_subscriber.compare_exchange_strong(expected, subscriber.get())) {
        return std::unexpected(InitError{InitError::Kind::AlreadyInstalled, {}, {}});
    }
    subscriber.release(); // lives until the process ends
    base::set_unflushed_folder_sink(log_unflushed_folder);
    return log_path;
}

bool enabled(Level level, std::string_view target) {
    const Subscriber* subscriber = g_subscriber.load(std::memory_order_acquire);
    return subscriber != nullptr && subscriber->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
    const Subscriber* subscriber = g_subscriber.load(std::memory_order_acquire);
    if (subscriber == nullptr || !subscriber->filter.enabled(level, target)) {
        return;
    }
    const Event event{level, target, message, std::span<const Field>(fields.begin(), fields.size())};
    const std::span<const Span* const> spans(t_spans);
    const Clock::time_point now = Clock::now();

    // Each output formats the event and hands the whole line to a fresh
    // writer, whose end flushes it; a failed flush loses this line only.
    {
        LogWriter writer(subscriber->file);
        writer.write(format_json_line(event, spans, {}));
    }
    {
        const std::string timestamp = event_timestamp_text(now);
        StderrWriter writer;
        writer.write(subscriber->json_stderr ? format_json_line(event, spans, timestamp)
                                             : format_text_line(event, spans, timestamp));
    }
}

SpanGuard::SpanGuard(Level level, std::string_view target, std::string_view name,
                     std::initializer_list<Field> fields)
    : span_{name, target, level, std::vector<Field>(fields)} {
    if (enabled(level, target)) {
        t_spans.push_back(&span_);
        entered_ = true;
    }
}

SpanGuard::~SpanGuard() {
    if (entered_ && !t_spans.empty() && t_spans.back() == &span_) {
        t_spans.pop_back();
    }
}

} // namespace logging
