// The panic recorder: every failure that ends a thread (an exception that
// leaves a thread entry, std::terminate, a broken invariant reported through
// panic()) leaves a record in the thread's diagnostic file. It prints nothing
// and calls no earlier handler.
#pragma once

#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace editor::diagnostics {

// Makes std::terminate record a panic of the calling thread and then abort.
void install_panic_hook();

// Names the calling thread: the full name for records and logs, its first
// 15 bytes for the system.
void set_thread_name(std::string_view name);
// The full name given by set_thread_name; else "main" on the main thread and
// "unnamed" on any other.
std::string current_thread_name();

// Reports a broken invariant: throws a PanicError carrying `location`, which
// ends the thread (and, on the GUI thread, the program) with a record.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// What panic() throws: the message, where it was called and the stack at
// that point (an exception caught later has lost its stack by then).
struct PanicError : std::runtime_error {
    PanicError(const std::string& message, std::source_location where, std::string stack)
        : std::runtime_error(message), location(where), backtrace(std::move(stack)) {}
    std::source_location location;
    std::string backtrace;
};

// The record of one panic (see record_panic), with the backtrace given.
std::string format_panic_record(std::string_view thread, std::string_view location, std::string_view message,
                                std::string_view backtrace);

// Records `failure` as a panic of the calling thread; the message is the
// text of a std::exception, else "non-string panic payload".
void record_panic(std::exception_ptr failure);

// The entry of every thread the editor starts: names the thread, runs
// `body` and records anything it throws; the thread then ends.
void run_thread_entry(std::string_view name, const std::function<void()>& body);

} // namespace editor::diagnostics
