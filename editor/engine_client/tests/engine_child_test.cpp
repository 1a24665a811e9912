// The engine child against the scripted stand-in engine: request numbering,
// cancellation, restart and resend, deadlines, events of other requests,
// malformed frames, the handshake's checks, the standard-error log lines and
// the startup report.
#include "editor/engine_client/engine_child.h"

#include "editor/engine_client/tests/fake_engine.h"
#include "editor/engine_client/tests/studio_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace editor::engine_client {
namespace {

namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using namespace std::chrono_literals;

class EngineChildFake : public ::testing::Test {
protected:
    // Scripted deaths leave the client writing to closed pipes; those writes must fail with an
    // error and not end the test process.
    static void SetUpTestSuite() { testing::ignore_sigpipe(); }
};

// A cancel check that answers None for its first `soft_from` calls, then Soft
// until call `hard_from`, then Hard (a negative bound never comes).
struct CancelScript {
    int soft_from = -1;
    int hard_from = -1;

    // The count lives behind a shared pointer, so copies of the returned check go on counting
    // together, while each call of check() begins a new count. With {2, 12}, calls 0 and 1 answer
    // None, 2 to 11 Soft, and 12 onwards Hard.
    CancelCheck check() const {
        auto calls = std::make_shared<int>(0);
        return [calls, soft = soft_from, hard = hard_from] {
            const int n = (*calls)++;
            // Hard is tested first, because a call past the hard bound is normally past the soft
            // one too.
            if (hard >= 0 && n >= hard) {
                return CancelState::Hard;
            }
            if (soft >= 0 && n >= soft) {
                return CancelState::Soft;
            }
            return CancelState::None;
        };
    }
};

// Hands over a child that has used request number 1 for its handshake at revision 7, so a test's
// first request is request-2 with job-2. The handshake's log lines are still waiting and go to the
// observer of that first request.
EngineChild start_handshaken(const testing::FakeEngineScope& scope) {
    auto child = EngineChild::start(default_engine_executable(), scope.project(), std::nullopt);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message());
    auto shaken = child->handshake(7);
    EXPECT_TRUE(shaken.has_value()) << (shaken ? "" : shaken.error().message());
    return std::move(*child);
}

// Picks the lines logged under kIpcLogTarget when `ipc` is true, and the others when it is false.
// child_lines uses the second form to keep the client's own traffic lines out of the child's
// output.
std::vector<std::string> texts(const std::vector<diagnostics::ParsedLogLine>& lines, bool ipc) {
    std::vector<std::string> out;
    for (const diagnostics::ParsedLogLine& line : lines) {
        if ((line.target == std::string(kIpcLogTarget)) == ipc) {
            out.push_back(line.text);
        }
    }
    return out;
}

// Compares beginnings only, so a test need not fix the changing remainder of a line.
bool has_line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& s) { return s.starts_with(prefix); });
}

// Follows two requests through one child and checks the same numbering in four places: the
// returned events, the event callback, the engine's record and the log.
TEST_F(EngineChildFake, RequestsAreNumberedFromOneAndLoggedBothWays) {
    testing::FakeEngineScope scope("");
    EngineChild child = start_handshaken(scope);
    // The handshake took number 1.
    ASSERT_EQ(child.next_request_id(), 2u);
    std::vector<std::string> observed;
    std::vector<std::string> seen_ids;
    auto ensure = child.request_streaming(
        7, request::EnsureStage{"voice-1", studio_protocol::Stage::Stem}, CancelScript{}.check(),
        [&](const Event& e) { seen_ids.push_back(e.request_id + "/" + e.job_id); },
        [&](const diagnostics::ParsedLogLine& l) { observed.push_back(l.text); });
    ASSERT_TRUE(ensure.has_value()) << ensure.error().message();
    ASSERT_EQ(ensure->size(), 3u);
    EXPECT_TRUE(std::holds_alternative<event::Accepted>(ensure->front().kind));
    EXPECT_EQ(std::get<event::ArtifactReady>((*ensure)[1].kind).artifact_id, "artifact-job-2");
    EXPECT_TRUE(std::holds_alternative<event::Completed>(ensure->back().kind));
    // The callback runs for each of the three events that are also returned, and they all carry
    // the ids of this request.
    EXPECT_EQ(seen_ids, (std::vector<std::string>{"request-2/job-2", "request-2/job-2", "request-2/job-2"}));

    auto keep = child.request_streaming(
        8, request::ModelSectionsKeepAlive{}, CancelScript{}.check(), [](const Event&) {},
        [&](const diagnostics::ParsedLogLine& l) { observed.push_back(l.text); });
    ASSERT_TRUE(keep.has_value()) << keep.error().message();
    EXPECT_EQ(keep->back().request_id, "request-3");
    EXPECT_EQ(scope.record().summary(), "1 Handshake, 2 EnsureStage, 3 ModelSectionsKeepAlive");
    // Index 2 is the third frame received, the keep-alive; its 8 shows that the revision is taken
    // from each call and not kept from the handshake.
    EXPECT_EQ(scope.record().requests[2].revision, 8u);

    // The handshake's own lines waited for the first observer.
    EXPECT_TRUE(has_line_starting(observed, "send request-1 rev=7 Handshake"));
    EXPECT_TRUE(has_line_starting(observed, "engine 0.1.0-beta.3; capabilities: fake.seed, fake.gain"));
    EXPECT_TRUE(has_line_starting(observed,
                                  "send request-2 rev=7 EnsureStage { track_id: \"voice-1\", stage: Stem }"));
    EXPECT_TRUE(has_line_starting(observed, "recv request-2 Completed"));
    EXPECT_TRUE(has_line_starting(observed, "send request-3 rev=8 ModelSectionsKeepAlive"));
}

// One request (EnsureStage at revision 7 after a handshake) against the fake
// engine's rules.
struct Scenario {
    const char* name;
    // Rules have the form Kind=action and are separated by semicolons. "#n" limits a rule to the
    // nth request of that kind, counted across restarts: Handshake#2 is the successor's handshake.
    // Without it the rule holds for each one, so EnsureStage=die also ends the child that gets the
    // resend.
    const char* rules;
    // With {2, 12} the check answers Soft ten times, yet the record must show one CancelJob. The
    // Hard at call 12 then gives up on the child, which accounts for the second process and its
    // handshake.
    CancelScript cancel;
    // At 0.001 the 600 s limit of EnsureStage becomes 600 ms. The progress rule's 10 and 100
    // multiply to about a second of events, longer than that limit, so "ok" is only possible if
    // the request's own events start it afresh.
    double deadline_scale; // applied after the handshake (whose own stays 10 s)
    // Compared as a beginning, so the last scenario can stop at "child stderr: ". Timeouts read
    // "after 0s" because the message shows whole seconds and the limit is 600 ms.
    const char* outcome;   // "ok" or the error's message
    // Each frame the engine received, with its number. Numbers run on across restarts: in the
    // resend case 1 is the handshake, 2 the lost request, 3 the successor's handshake and 4 the
    // resend.
    const char* record;    // FakeRecord::summary
    // Also decides whether the child's pid must have changed by the end: above 1 it must differ,
    // and at 1 it must be the same.
    std::size_t processes; // fake engines started
    const char* warning;   // a warn line that must be logged, or ""
};

// A lost child is replaced and the request resent once, but a request that was already being
// cancelled is not resent: that death ends as cancelled, with one process. Timeouts and hard
// cancels replace the child without a resend, so their records end in a handshake. Failures
// reported by the engine, and the oversized frame, leave the child in place.
const Scenario kScenarios[] = {
    {"answered", "", {}, 1.0, "ok", "1 Handshake, 2 EnsureStage", 1, ""},
    {"soft then hard cancel sends one CancelJob",
     "EnsureStage=silent;CancelJob=accept",
     {2, 12},
     1.0,
     "engine request was cancelled",
     "1 Handshake, 2 EnsureStage, 3 CancelJob job-2, 4 Handshake",
     2,
     ""},
    {"soft cancel the engine honours",
     "EnsureStage=silent",
     {1, -1},
     1.0,
     "engine request was cancelled",
     "1 Handshake, 2 EnsureStage, 3 CancelJob job-2",
     1,
     "ignored 2 event(s) belonging to an earlier request"},
    {"death is resent once under a new id",
     "EnsureStage#1=die",
     {},
     1.0,
     "ok",
     "1 Handshake, 2 EnsureStage, 3 Handshake, 4 EnsureStage",
     2,
     ""},
    {"a second death is Exited",
     "EnsureStage=die",
     {},
     1.0,
     "engine exited before completing the request",
     "1 Handshake, 2 EnsureStage, 3 Handshake, 4 EnsureStage",
     2,
     ""},
    {"death after a cancel is Cancelled",
     "EnsureStage=silent;CancelJob=die",
     {1, -1},
     1.0,
     "engine request was cancelled",
     "1 Handshake, 2 EnsureStage, 3 CancelJob job-2",
     1,
     ""},
    {"a passed deadline restarts the child",
     "EnsureStage=silent",
     {},
     0.001,
     "engine request timed out after 0s without a matching event",
     "1 Handshake, 2 EnsureStage, 3 Handshake",
     2,
     ""},
    // The fake sends events of another job for a minute: were they to re-arm
    // the deadline, the request would wait for their end (which the fake
    // records) before it timed out.
    {"other requests' events do not re-arm the deadline",
     "EnsureStage=noise:6000:10",
     {},
     0.001,
     "engine request timed out after 0s without a matching event",
     "1 Handshake, 2 EnsureStage, 3 Handshake",
     2,
     "ignored "},
    {"the request's own events re-arm the deadline",
     "EnsureStage=progress:10:100",
     {},
     0.001,
     "ok",
     "1 Handshake, 2 EnsureStage",
     1,
     ""},
    {"stale and foreign events are ignored and counted",
     "EnsureStage=foreign",
     {},
     1.0,
     "ok",
     "1 Handshake, 2 EnsureStage",
     1,
     "ignored 2 event(s) belonging to an earlier request"},
    {"a malformed frame is skipped",
     "EnsureStage=malformed",
     {},
     1.0,
     "ok",
     "1 Handshake, 2 EnsureStage",
     1,
     "ignored malformed child stdout line: malformed compact message"},
    {"an oversized frame is a protocol failure, child kept",
     "EnsureStage=oversized",
     {},
     1.0,
     "engine protocol failed: compact frame is 67108864 bytes, larger than the limit of 16777216 bytes",
     "1 Handshake, 2 EnsureStage",
     1,
     ""},
    {"an engine failure is returned, child kept",
     "EnsureStage=fail:StaleRevision",
     {},
     1.0,
     "engine failed (StaleRevision): fake failure",
     "1 Handshake, 2 EnsureStage",
     1,
     ""},
    {"an engine's Cancelled failure is Cancelled",
     "EnsureStage=fail:Cancelled",
     {},
     1.0,
     "engine request was cancelled",
     "1 Handshake, 2 EnsureStage",
     1,
     ""},
    {"a restarted child that fails its handshake is a startup failure",
     "EnsureStage=die;Handshake#2=version:9.9",
     {},
     1.0,
     "engine startup failed: engine failed (ProtocolMismatch): incompatible Quillstone engine 9.9; Velmora "
     "0.1.0-beta.3 requires the matching engine binary; child stderr: ",
     "1 Handshake, 2 EnsureStage, 3 Handshake",
     2,
     ""},
};

// Each scenario gets its own scope and child, so numbering and records start afresh. The same
// request is sent in all of them; only the rules, the cancel script and the deadlines differ.
TEST_F(EngineChildFake, RequestOutcomes) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        testing::FakeEngineScope scope(s.rules);
        EngineChild child = start_handshaken(scope);
        const pid_t first_pid = child.pid();
        if (s.deadline_scale != 1.0) {
            RequestDeadlines deadlines = RequestDeadlines::standard().scaled(s.deadline_scale);
            // Scaled by 0.001 the handshake would have 10 ms, too little to rely on when a
            // restarted child must first come up. It goes back to 10 s so that only the request
            // under test runs out of time.
            deadlines.at(request::Handshake{}) = 10s;
            child.set_deadlines(deadlines);
        }
        std::vector<std::string> logged;
        auto result = child.request_streaming(
            7, request::EnsureStage{"voice-1", studio_protocol::Stage::Stem}, s.cancel.check(),
            [](const Event&) {}, [&](const diagnostics::ParsedLogLine& l) { logged.push_back(l.text); });
        if (std::string_view(s.outcome) == "ok") {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_TRUE(std::holds_alternative<event::Completed>(result->back().kind));
            // The last number handed out belongs to the request that succeeded. After a death the
            // next number is 5, so the events must be those of request-4, with nothing left over
            // from the lost request-2.
            const std::string last_id = "request-" + std::to_string(child.next_request_id() - 1);
            for (const Event& e : *result) {
                EXPECT_EQ(e.request_id, last_id); // only the request's own events come back
            }
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_TRUE(result.error().message().starts_with(s.outcome)) << result.error().message();
        }
        const testing::FakeRecord record = scope.record();
        EXPECT_EQ(record.summary(), s.record);
        EXPECT_EQ(record.starts.size(), s.processes);
        // Ties the count of started engines to the child in use: a restart must leave the client
        // on the new process.
        EXPECT_EQ(child.pid() != first_pid, s.processes > 1);
        EXPECT_EQ(record.noise_done, std::vector<std::string>{}); // no request waited for it
        if (*s.warning != '\0') {
            EXPECT_TRUE(has_line_starting(logged, s.warning)) << ::testing::PrintToString(logged);
        }
    }
}

// Compares the whole error with its exact duration, which the scenarios above cannot do because
// their message shows 600 ms as 0s.
TEST_F(EngineChildFake, TimeOutCarriesTheDeadlineThatPassed) {
    testing::FakeEngineScope scope("EnsureStage=silent");
    EngineChild child = start_handshaken(scope);
    RequestDeadlines deadlines = RequestDeadlines::standard().scaled(0.001);
    deadlines.at(request::Handshake{}) = 10s;
    child.set_deadlines(deadlines);
    const auto begun = std::chrono::steady_clock::now();
    auto result = child.request_streaming(
        1, request::EnsureStage{"voice-1", studio_protocol::Stage::Mel}, CancelScript{}.check(),
        [](const Event&) {}, [](const diagnostics::ParsedLogLine&) {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), EngineError::timed_out(600ms));
    // Guards against a timeout that is reported with the right duration but comes too early.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 600ms);
    ASSERT_TRUE(child.info().has_value()); // the restarted child passed its handshake
}

// Calls the handshake directly, without stop_and_report, so the errors appear here without the
// "engine startup failed" wrapping.
TEST_F(EngineChildFake, HandshakeChecks) {
    struct Case {
        const char* rules;
        const char* error; // "" when it succeeds
    };
    const Case cases[] = {
        {"", ""},
        {"Handshake=version:0.1.0-beta.2", "engine failed (ProtocolMismatch): incompatible Quillstone engine "
                                           "0.1.0-beta.2; Velmora 0.1.0-beta.3 "
                                           "requires the matching engine binary"},
        {"Handshake=accept",
         "engine failed (ProtocolMismatch): engine did not acknowledge the studio handshake"},
        {"Handshake=fail:Io", "engine failed (Io): fake failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        testing::FakeEngineScope scope(c.rules);
        auto child = EngineChild::start(default_engine_executable(), scope.project(), std::nullopt);
        ASSERT_TRUE(child.has_value());
        // The engine's details stay unset until a handshake has passed, and a failed one must not
        // fill them in, as checked again below.
        EXPECT_FALSE(child->info().has_value());
        auto shaken = child->handshake(0);
        if (*c.error == '\0') {
            ASSERT_TRUE(shaken.has_value()) << shaken.error().message();
            EXPECT_EQ(child->info(), (EngineInfo{"0.1.0-beta.3", {"fake.seed", "fake.gain"}}));
        } else {
            ASSERT_FALSE(shaken.has_value());
            EXPECT_EQ(shaken.error().message(), c.error);
            EXPECT_FALSE(child->info().has_value());
        }
        // One recorded handshake in each case, including the failures: a refused handshake is
        // neither repeated nor answered with a new child.
        EXPECT_EQ(scope.record().summary(), "1 Handshake");
    }
}

// Collects every standard-error line of the child until `count` have come.
std::vector<std::string> child_lines(EngineChild& child, std::size_t count) {
    std::vector<std::string> lines;
    // The lines come from another thread at its own pace, so they are polled for. After 10 s the
    // loop gives up and returns what it has, which makes the caller's comparison fail where it
    // would otherwise hang.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
        // Taking the lines removes them from the child, so each round brings only new ones and
        // they have to be gathered here.
        for (const std::string& text : texts(child.take_diagnostics(), false)) {
            lines.push_back(text);
        }
        std::this_thread::sleep_for(10ms);
    }
    return lines;
}

TEST_F(EngineChildFake, StandardErrorLinesReachTheLogChannel) {
    testing::FakeEngineScope scope("");
    // CRLF and LF endings, empty lines, a line that is not UTF-8 (decoded
    // lossily; reading goes on after it).
    test_support::ScopedEnv noise("FAKE_QUILLSTONE_STDERR", "first\r\n\r\n\nbad \xff byte\nafter\n");
    auto child = EngineChild::start(default_engine_executable(), scope.project(), std::nullopt);
    ASSERT_TRUE(child.has_value());
    // "first\r\n" loses both ending characters, "\r\n" and "\n" each give an empty line, and the
    // lone byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8. That makes five lines, and
    // "after" shows that the bad byte did not stop the reader.
    EXPECT_EQ(child_lines(*child, 5),
              (std::vector<std::string>{"first", "", "", "bad \xef\xbf\xbd byte", "after"}));
}

// Covers both shapes of the report: with no lines waiting the message ends after the cause, and
// otherwise it goes on with "; child stderr: " and the lines.
TEST_F(EngineChildFake, StartupReportCarriesTheWaitingLines) {
    testing::FakeEngineScope scope("");
    {
        auto child = EngineChild::start(default_engine_executable(), scope.project(), std::nullopt);
        ASSERT_TRUE(child.has_value());
        const pid_t pid = child->pid();
        EXPECT_EQ(child->stop_and_report(EngineError::exited()),
                  EngineError::startup("engine exited before completing the request"));
        EXPECT_EQ(::kill(pid, 0), -1); // killed and reaped
    }
    {
        auto child = EngineChild::start(default_engine_executable(), scope.project(), std::nullopt);
        ASSERT_TRUE(child.has_value());
        // No handshake has run, so no traffic lines are waiting and these two texts make up the
        // whole report, in the order they were logged.
        child->emit_diagnostic(diagnostics::LogLevel::Info, "one");
        child->emit_diagnostic(diagnostics::LogLevel::Warn, "two");
        const EngineError report = child->stop_and_report(EngineError::timed_out(10s));
        EXPECT_EQ(report.message(),
                  "engine startup failed: engine request timed out after 10s without a matching event; child "
                  "stderr: one\ntwo");
        EXPECT_TRUE(child->take_diagnostics().empty()); // the lines were taken
    }
}

TEST_F(EngineChildFake, ReleaseSendsShutdownWithoutAdvancingTheCounter) {
    testing::FakeEngineScope scope("");
    {
        EngineChild child = start_handshaken(scope);
        // Uses number 2, which leaves 3 as the next one for the Shutdown sent when the scope
        // closes.
        ASSERT_TRUE(child.request_streaming(
            3, request::ModelSectionsKeepAlive{}, CancelScript{}.check(), [](const Event&) {},
            [](const diagnostics::ParsedLogLine&) {}));
    }
    // The fake ended by itself on Shutdown: it was not killed.
    const testing::FakeRecord record = scope.record();
    // The record notes engines that ended by themselves, so finding the started pid here rules out
    // a kill.
    EXPECT_EQ(record.exits, std::vector<std::string>{record.starts.at(0).pid});
    EXPECT_EQ(record.summary(), "1 Handshake, 2 ModelSectionsKeepAlive, 3 Shutdown");
    // Shutdown is sent at revision 0, whatever revision the last request used.
    EXPECT_EQ(record.requests.back().revision, 0u);
}

// The counterpart of the test above: the engine reads Shutdown but stays, so the release waits the
// 2 s allowed for that request and then kills it.
TEST_F(EngineChildFake, ReleaseKillsAChildThatIgnoresShutdown) {
    testing::FakeEngineScope scope("Shutdown=ignore");
    pid_t pid = -1;
    auto begun = std::chrono::steady_clock::now();
    {
        EngineChild child = start_handshaken(scope);
        pid = child.pid();
        // Set again right before the scope closes, to leave the start and the handshake out of the
        // measured time.
        begun = std::chrono::steady_clock::now();
    }
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 60s);          // a failure bound only: the kill comes at 2 s
    EXPECT_EQ(::kill(pid, 0), -1); // killed and reaped
    EXPECT_EQ(scope.record().summary(), "1 Handshake, 2 Shutdown");
    EXPECT_EQ(scope.record().exits, std::vector<std::string>{}); // it did not end by itself
}

// Two processes pass through three objects. A moved-from child must own nothing, and assigning
// over a live child must release the process it held.
TEST_F(EngineChildFake, MovedChildIsReleasedOnce) {
    testing::FakeEngineScope scope("");
    EngineChild first = start_handshaken(scope);
    EngineChild second = std::move(first);
    EngineChild third = start_handshaken(scope);
    third = std::move(second); // releases the third's own process
    EXPECT_EQ(third.next_request_id(), 2u);
    // Only succeeds if the first process survived both moves, since that is the one `third` now
    // holds.
    ASSERT_TRUE(third.request_streaming(
        1, request::ModelSectionsKeepAlive{}, CancelScript{}.check(), [](const Event&) {},
        [](const diagnostics::ParsedLogLine&) {}));
    const testing::FakeRecord record = scope.record();
    EXPECT_EQ(record.starts.size(), 2u);
    // Read while `third` is still alive, so the one Shutdown belongs to the process given up by
    // the assignment.
    EXPECT_EQ(record.count("Shutdown"), 1);
}

TEST(CancelLevel, MapsToCancelStates) {
    EXPECT_EQ(cancel_state_for_level(0), CancelState::None);
    EXPECT_EQ(cancel_state_for_level(1), CancelState::Soft);
    EXPECT_EQ(cancel_state_for_level(2), CancelState::Hard);
    // The largest byte value: a level beyond 2 must still stop the request and not fall back to
    // None.
    EXPECT_EQ(cancel_state_for_level(255), CancelState::Hard);
}

TEST(RequestDeadlineTable, KindsAndScaling) {
    const RequestDeadlines table = RequestDeadlines::standard();
    const std::pair<studio_protocol::RequestKind, std::chrono::seconds> expected[] = {
        {request::Handshake{}, 10s},
        {request::EnsureStage{}, 600s},
        {request::PreviewTimingPitch{}, 600s},
        {request::RegenerateF0{}, 120s},
        {request::DescribeArtifact{}, 30s},
        {request::ModelLoad{}, 600s},
        {request::ModelKeepAlive{}, 600s},
        {request::ExportMix{}, 600s},
        {request::CancelJob{}, 30s},
        {request::Shutdown{}, 2s},
        {request::ModelSectionsLoad{}, 600s},
        {request::ModelSectionsUnload{}, 600s},
        {request::ModelSectionsKeepAlive{}, 600s},
    };
    // Makes the test fail when a request kind is added to the table without a row here.
    ASSERT_EQ(std::size(expected), table.by_kind.size());
    for (const auto& [kind, seconds] : expected) {
        EXPECT_EQ(table.at(kind), seconds) << studio_protocol::debug_text(kind);
    }
    // A scaled limit has to keep fractions of a second: 600 s times 0.001 is 0.6 s, which whole
    // seconds would cut to zero, and the short-deadline tests above rely on the 600 ms.
    EXPECT_EQ(table.scaled(0.001).at(request::EnsureStage{}), 600ms);
    EXPECT_EQ(table.scaled(0.001).at(request::Shutdown{}), 2ms);
}

} // namespace
} // namespace editor::engine_client
