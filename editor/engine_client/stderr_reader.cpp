#include "editor/engine_client/stderr_reader.h"

#include "base/descriptor_io.h"
#include "base/unicode.h"
#include "editor/diagnostics/panic.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace editor::engine_client {

namespace {

// Sends one line without its terminator; false once nobody listens.
bool send_line(std::string& line, const base::Sender<diagnostics::ParsedLogLine>& out) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // A line that is not UTF-8 is kept, decoded lossily, and reading goes on:
    // stopping here would silence the child's log for good.
    const bool sent = out.send(diagnostics::parse_child_log(base::utf8_lossy(line))).has_value();
    line.clear();
    return sent;
}

void read_lines(base::UniqueFd fd, const base::Sender<diagnostics::ParsedLogLine>& out) {
    std::vector<std::uint8_t> buffer(8192);
    std::string line;
    for (;;) {
        auto got = base::read_some(fd.get(), buffer); // EINTR is retried there
        if (!got) {
            return;
        }
        if (*got == 0) {
            if (!line.empty()) { // a last line without its line feed
                (void)send_line(line, out);
            }
            return;
        }
        std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), *got);
        for (std::size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
            line.append(chunk.substr(0, lf));
            chunk.remove_prefix(lf + 1);
            if (!send_line(line, out)) {
                return;
            }
        }
        line.append(chunk);
    }
}

} // namespace

std::expected<LogChannel, base::IoError> drain_stderr(int child_stderr) {
    base::UniqueFd fd(child_stderr);
    auto [sender, receiver] = base::make_channel<diagnostics::ParsedLogLine>();
    std::jthread reader;
    try {
        reader = std::jthread([fd = std::move(fd), out = sender]() mutable {
            diagnostics::run_thread_entry(kStderrReaderThreadName, [&] { read_lines(std::move(fd), out); });
        });
    } catch (const std::system_error& e) {
        const int code = e.code().value();
        return std::unexpected(
            base::IoError{code, "spawn engine stderr reader: " +
                                    (code != 0 ? base::os_error_text(code) : std::string(e.what()))});
    }
    return LogChannel{std::move(reader), std::move(sender), std::move(receiver)};
}

} // namespace editor::engine_client
