// A scripted stand-in for the engine's studio server, for tests of the
// editor's engine child: started through QUILLSTONE_BIN, it reads request
// frames on standard input and answers each as its environment says.
//
// FAKE_QUILLSTONE_RULES  rules separated by ';', each "Kind=action" or
//                        "Kind#N=action" (the N-th request of that kind
//                        counted over every process that shares the record
//                        file, from 1). The first matching rule wins; a kind
//                        without one is answered. Kinds are the request case
//                        names ("Handshake", "EnsureStage", "CancelJob", ...).
//   answer               Accepted, then Handshake: HandshakeReady; EnsureStage:
//                        ArtifactReady; then Completed. Shutdown: Accepted,
//                        Completed, exit 0. CancelJob: Accepted, Completed,
//                        then Failed(Cancelled) for the running job it names.
//   silent               Accepted only: the job runs until cancelled.
//   ignore               nothing at all (Shutdown: the process stays).
//   die                  exit at once with status 3, answering nothing.
//   accept               Accepted, Completed and nothing else (a handshake
//                        without HandshakeReady; a CancelJob that leaves its
//                        target running).
//   version:V            Accepted, HandshakeReady reporting V, Completed.
//   fail:CODE            Accepted, Failed(CODE, "fake failure").
//   foreign              an event with the ids of request 1 and one with this
//                        request's id but another job id, then answer.
//   malformed            a frame whose payload does not decode, then answer.
//   oversized            a frame header announcing 64 MiB, then nothing.
//   progress:N:MS        Accepted, N StageProgress events MS ms apart, Completed.
//   noise:N:MS           Accepted, N events of another job MS ms apart, then
//                        "noise-done PID" in the record and nothing more.
//   wait-release         Accepted, then Completed once the file named by
//                        FAKE_QUILLSTONE_RELEASE exists (checked every 10 ms).
//   ready:EVENTS         Accepted, one ArtifactReady per entry of EVENTS
//                        ("TRACK/STAGE/ARTIFACT", or with "/stale" after it;
//                        entries separated by ','; STAGE by its case name
//                        such as "Timing"), then Completed.
// FAKE_QUILLSTONE_LOG    a record file: "start PID ort=LIB|-" when the process
//                        starts, then "PID REQUEST_ID JOB_ID REVISION KIND
//                        [TARGET_JOB]" for each request read, appended, and
//                        "exit PID" when it ends by itself (on Shutdown or at
//                        the end of its input).
// FAKE_QUILLSTONE_STDERR text written to standard error at start, as it is.
// FAKE_QUILLSTONE_ARGS   when set, the file that receives the arguments, one
//                        a line, at start.
#include "base/descriptor_io.h"
#include "studio_protocol/buffered_reader.h"
#include "studio_protocol/buffered_writer.h"
#include "studio_protocol/framing.h"
#include "studio_protocol/records.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::EventKind;
using studio_protocol::Request;

std::string env_or(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : fallback;
}

std::string kind_name(const studio_protocol::RequestKind& kind) {
    std::string text = studio_protocol::debug_text(kind);
    return text.substr(0, text.find(' '));
}

void append_record(const std::string& line) {
    const std::string path = env_or("FAKE_QUILLSTONE_LOG");
    if (path.empty()) {
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)base::write_all(fd, line + "\n");
        ::close(fd);
    }
}

// How many requests of `kind` the record holds, this one included.
int occurrences(const std::string& kind) {
    std::ifstream in(env_or("FAKE_QUILLSTONE_LOG"));
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string pid, request_id, job_id, revision, name;
        if (words >> pid >> request_id >> job_id >> revision >> name && pid != "start" && name == kind) {
            ++count;
        }
    }
    return count;
}

std::string action_for(const std::string& kind) {
    std::istringstream rules(env_or("FAKE_QUILLSTONE_RULES"));
    std::optional<int> seen;
    for (std::string rule; std::getline(rules, rule, ';');) {
        const std::size_t eq = rule.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = rule.substr(0, eq);
        std::optional<int> nth;
        if (const std::size_t hash = key.find('#'); hash != std::string::npos) {
            nth = std::atoi(key.c_str() + hash + 1);
            key.resize(hash);
        }
        if (key != kind) {
            continue;
        }
        if (nth) {
            if (!seen) {
                seen = occurrences(kind);
            }
            if (*seen != *nth) {
                continue;
            }
        }
        return rule.substr(eq + 1);
    }
    return "answer";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

class Server {
public:
    Server() : out_(STDOUT_FILENO, 8192, false) {}

    void emit(const Request& r, EventKind kind) {
        if (!studio_protocol::write_frame(out_, Event::for_request(r, std::move(kind)))) {
            std::_Exit(4);
        }
    }
    void emit_for(const std::string& request_id, const std::string& job_id, std::uint64_t revision,
                  EventKind kind) {
        Event e{std::string(studio_protocol::kProtocolId), request_id, job_id, revision, std::move(kind)};
        if (!studio_protocol::write_frame(out_, e)) {
            std::_Exit(4);
        }
    }
    void raw(const std::vector<std::uint8_t>& bytes) {
        if (!out_.write_all(bytes) || !out_.flush()) {
            std::_Exit(4);
        }
    }

    // The usual answer: Accepted, the kind's own event, Completed.
    void answer(const Request& r) {
        emit(r, event::Accepted{});
        if (std::holds_alternative<request::Handshake>(r.kind)) {
            studio_protocol::CapabilityDescriptor seed, gain;
            seed.name = "fake.seed";
            gain.name = "fake.gain";
            emit(r, event::HandshakeReady{"0.1.0-beta.3", {seed, gain}});
        } else if (const auto* ensure = std::get_if<request::EnsureStage>(&r.kind)) {
            emit(r, event::ArtifactReady{ensure->track_id, ensure->stage, "artifact-" + r.job_id, false});
        }
        emit(r, event::Completed{});
        if (const auto* cancel = std::get_if<request::CancelJob>(&r.kind)) {
            if (running_ && running_->job_id == cancel->target_job_id) {
                emit(*running_,
                     event::Failed{studio_protocol::FailureCode::Cancelled, "job cancelled", false});
                running_.reset();
            }
        }
        if (std::holds_alternative<request::Shutdown>(r.kind)) {
            append_record(fmt::format("exit {}", ::getpid()));
            std::exit(0);
        }
    }

    void handle(const Request& r) {
        const std::string kind = kind_name(r.kind);
        std::string record =
            fmt::format("{} {} {} {} {}", ::getpid(), r.request_id, r.job_id, r.revision, kind);
        if (const auto* cancel = std::get_if<request::CancelJob>(&r.kind)) {
            record += " " + cancel->target_job_id;
        }
        append_record(record);
        const std::vector<std::string> action = split(action_for(kind), ':');
        const std::string& verb = action.empty() ? std::string("answer") : action[0];
        auto number = [&](std::size_t i) { return i < action.size() ? std::atoi(action[i].c_str()) : 0; };
        if (verb == "answer") {
            answer(r);
        } else if (verb == "silent") {
            emit(r, event::Accepted{});
            running_ = r;
        } else if (verb == "ignore") {
        } else if (verb == "die") {
            std::_Exit(3);
        } else if (verb == "accept") {
            emit(r, event::Accepted{});
            emit(r, event::Completed{});
        } else if (verb == "version") {
            emit(r, event::Accepted{});
            emit(r, event::HandshakeReady{action.size() > 1 ? action[1] : "", {}});
            emit(r, event::Completed{});
        } else if (verb == "fail") {
            emit(r, event::Accepted{});
            emit(r, event::Failed{failure_code(action.size() > 1 ? action[1] : ""), "fake failure", true});
        } else if (verb == "foreign") {
            emit_for("request-1", "job-1", r.revision, event::Completed{});
            emit_for(r.request_id, "job-other", r.revision, event::Completed{});
            answer(r);
        } else if (verb == "malformed") {
            raw({0, 0, 0, 3, 0xff, 0xff, 0xff});
            answer(r);
        } else if (verb == "oversized") {
            raw({0x04, 0, 0, 0});
        } else if (verb == "progress") {
            emit(r, event::Accepted{});
            for (int i = 0; i < number(1); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(number(2)));
                emit(r, event::StageProgress{"voice-1", studio_protocol::Stage::Mel,
                                             static_cast<float>(i + 1) / static_cast<float>(number(1))});
            }
            emit(r, event::Completed{});
        } else if (verb == "noise") {
            emit(r, event::Accepted{});
            for (int i = 0; i < number(1); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(number(2)));
                emit_for("request-0", "job-0", r.revision,
                         event::StageProgress{"voice-9", studio_protocol::Stage::Mel, 0.5f});
            }
            append_record(fmt::format("noise-done {}", ::getpid()));
            running_ = r;
        } else if (verb == "wait-release") {
            emit(r, event::Accepted{});
            const std::string release = env_or("FAKE_QUILLSTONE_RELEASE");
            while (!std::filesystem::exists(release)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            emit(r, event::Completed{});
        } else if (verb == "ready") {
            emit(r, event::Accepted{});
            for (const std::string& entry : split(action.size() > 1 ? action[1] : "", ',')) {
                const std::vector<std::string> part = split(entry, '/');
                if (part.size() >= 3) {
                    emit(r, event::ArtifactReady{part[0], stage_named(part[1]), part[2],
                                                 part.size() > 3 && part[3] == "stale"});
                }
            }
            emit(r, event::Completed{});
        } else {
            std::fprintf(stderr, "fake_quillstone: unknown action %s\n", verb.c_str());
            std::_Exit(5);
        }
    }

private:
    static studio_protocol::Stage stage_named(const std::string& text) {
        for (std::uint32_t i = 0; i <= static_cast<std::uint32_t>(studio_protocol::Stage::Mix); ++i) {
            auto stage = static_cast<studio_protocol::Stage>(i);
            if (studio_protocol::name(stage) == text) {
                return stage;
            }
        }
        return studio_protocol::Stage::Mix;
    }

    static studio_protocol::FailureCode failure_code(const std::string& name) {
        for (std::uint32_t i = 0; i <= static_cast<std::uint32_t>(studio_protocol::FailureCode::Io); ++i) {
            auto code = static_cast<studio_protocol::FailureCode>(i);
            if (studio_protocol::name(code) == name) {
                return code;
            }
        }
        return studio_protocol::FailureCode::Engine;
    }

    studio_protocol::BufferedWriter out_;
    std::optional<Request> running_;
};

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (const std::string args_file = env_or("FAKE_QUILLSTONE_ARGS"); !args_file.empty()) {
        std::ofstream out(args_file);
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << "\n";
        }
    }
    append_record(fmt::format("start {} ort={}", ::getpid(), env_or("QUILLSTONE_ORT_LIB", "-")));
    const std::string noise = env_or("FAKE_QUILLSTONE_STDERR");
    (void)base::write_all(STDERR_FILENO, noise);

    Server server;
    studio_protocol::BufferedReader in(STDIN_FILENO, 8192, false);
    for (;;) {
        auto frame = studio_protocol::read_frame<Request>(in);
        if (!frame || !frame->has_value()) {
            break; // end of input, or nothing more can be read
        }
        server.handle(**frame);
    }
    // Input closed. A child told to ignore Shutdown stays until killed.
    if (action_for("Shutdown") == "ignore") {
        for (;;) {
            ::pause();
        }
    }
    append_record(fmt::format("exit {}", ::getpid()));
    return 0;
}
