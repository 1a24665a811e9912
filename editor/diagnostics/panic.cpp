/*
 * Turns a failure on the current thread into a text record and appends it to that thread's
 * diagnostic file. Failures arrive at record_panic from run_thread_entry, which catches what a
 * thread body throws, and from the terminate handler; panic() is one source of such exceptions and
 * carries its own stack. The thread name is kept per thread and goes into the record, so it should
 * be set before anything can fail.
 */
#include "editor/diagnostics/panic.h"

#include "editor/diagnostics/thread_diagnostic.h"

#include <cstdlib>
#include <execinfo.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace editor::diagnostics {

namespace {

// Empty until set_thread_name runs on this thread; being thread-local, it needs no lock.
thread_local std::string g_thread_name;

// The calling thread's stack as text, one frame a line.
std::string capture_backtrace() {
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    std::string text;
    char** symbols = ::backtrace_symbols(frames, count);
    for (int i = 0; i < count; ++i) {
        // backtrace_symbols returns null when it cannot allocate; the frames are then still
        // numbered, each with "?".
        text += fmt::format("{:4}: {}\n", i, symbols != nullptr ? symbols[i] : "?");
    }
    // The strings live in the same block as the array, so this one call frees them all.
    std::free(symbols);
    return text;
}

[[noreturn]] void on_terminate() {
    // The exception is null when std::terminate was called with none active; record_panic then
    // keeps its default message.
    record_panic(std::current_exception());
    std::abort();
}

} // namespace

void install_panic_hook() {
    std::set_terminate(on_terminate);
}

void set_thread_name(std::string_view name) {
    g_thread_name = name;
    // Linux limits a thread name to 16 bytes with the closing zero, and a longer one would be
    // refused.
    const std::string truncated(name.substr(0, 15));
    pthread_setname_np(pthread_self(), truncated.c_str());
}

std::string current_thread_name() {
    if (!g_thread_name.empty()) {
        return g_thread_name;
    }
    // On Linux the main thread's id equals the process id.
    return ::syscall(SYS_gettid) == ::getpid() ? "main" : "unnamed";
}

void panic(std::string_view message, std::source_location location) {
    throw PanicError(std::string(message), location, capture_backtrace());
}

std::string format_panic_record(std::string_view thread, std::string_view location, std::string_view message,
                                std::string_view backtrace) {
    std::string record = fmt::format("thread: {}\nlocation: {}\npanic: {}\n\nbacktrace:\n{}", thread,
                                     location, message, backtrace);
    if (!record.ends_with('\n')) {
        record += '\n';
    }
    return record;
}

void record_panic(std::exception_ptr failure) {
    std::string message = "non-string panic payload";
    std::string location = "<unknown>:0:0";
    std::string backtrace;
    // Rethrowing is how the exception's type is found. PanicError must be caught before
    // std::exception, its base, or its location and stack would be lost. Failures without a stack
    // of their own get the one captured in this function.
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const PanicError& e) {
        message = e.what();
        location = fmt::format("{}:{}:{}", e.location.file_name(), e.location.line(), e.location.column());
        backtrace = e.backtrace;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    const std::string thread = current_thread_name();
    (void)append_thread_diagnostic(
        thread, "panic",
        format_panic_record(thread, location, message, backtrace.empty() ? capture_backtrace() : backtrace));
}

void run_thread_entry(std::string_view name, const std::function<void()>& body) {
    set_thread_name(name);
    try {
        body();
    } catch (...) {
        record_panic(std::current_exception());
    }
}

} // namespace editor::diagnostics
