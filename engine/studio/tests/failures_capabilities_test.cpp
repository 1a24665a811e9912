// Request failures (codes, messages, the retry rule per source of error) and
// the handshake's capability table.
#include "engine/studio/capabilities.h"
#include "engine/studio/studio_failure.h"

#include "test_support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using project_store::StoreError;

// The parent test sets this variable for the child and the lambda below reads it back, so both
// sides must share the one constant. Only an empty or unset value is told apart from the rest; the
// `1` the parent assigns carries no number.
constexpr const char* kWorkersChildVariable = "VELMORA_STUDIO_WORKERS_CHILD";

// Started again as a child (under taskset), this program prints the worker
// default it advertises and exits before the test framework starts.
const int kWorkersChildRun = [] {
    // This runs while the constant is initialised. In an ordinary run the variable is unset, the
    // lambda returns 0 and the tests go ahead.
    const char* child = std::getenv(kWorkersChildVariable);
    if (child == nullptr || *child == '\0') {
        return 0;
    }
    const auto table = capabilities();
    // This relies on the worker count being the first descriptor and holding an Integer; with
    // another type there, std::get throws and the child ends without a number.
    const auto& workers = std::get<control_value::Integer>(table.front().default_value);
    std::printf("%lld\n", static_cast<long long>(workers.value));
    // _Exit need not flush stdio, and stdout into a pipe is buffered, so without this flush the
    // parent could read an empty string.
    std::fflush(nullptr);
    std::_Exit(0);
}();

// What `nproc` says this process may use, at most 12.
std::int64_t usable_processors_capped() {
    auto nproc = test_support::run({"nproc"});
    EXPECT_EQ(nproc.status, 0) << nproc.err;
    // std::stoll stops at the newline that ends the output: "16\n" gives 12 and "4\n" gives 4.
    return std::min<std::int64_t>(std::stoll(nproc.out), 12);
}

TEST(StudioFailure, EachSourceOfErrorMapsToItsCodeMessageAndRetryRule) {
    struct Case {
        const char* name;
        StudioFailure failure;
        FailureCode code;
        std::string message;
        bool retryable;
    };
    // The from_store rows are all final, while stale, cancelled and the broken pipe may be
    // retried. Only the outermost engine error decides: a bare Cancelled maps to a retryable
    // Cancelled, but the same error boxed in TimingApplication maps to Engine and is not
    // retryable. The chain row shows that only the first message of a chain is sent, as "cause"
    // does not appear in it.
    const Case cases[] = {
        {"stale", StudioFailure::stale(), FailureCode::StaleRevision,
         "project revision changed while the request was running", true},
        {"cancelled", StudioFailure::cancelled(), FailureCode::Cancelled, "job cancelled", true},
        {"store i/o", StudioFailure::from_store(StoreError::io(base::io_error_from_errno(5))),
         FailureCode::Io, "project I/O error: Input/output error (os error 5)", false},
        {"store missing", StudioFailure::from_store(StoreError::not_found("artifact `ab`")),
         FailureCode::MissingArtifact, "artifact not found: artifact `ab`", false},
        {"store schema", StudioFailure::from_store(StoreError::unsupported_schema(4, 3)),
         FailureCode::InvalidProject, "project schema v4 is newer than this beta supports (v3)", false},
        {"store invalid", StudioFailure::from_store(StoreError::invalid("pitch seed")),
         FailureCode::InvalidProject, "invalid project data: pitch seed", false},
        {"store sqlite", StudioFailure::from_store(StoreError::sql({5, 5, "database is locked"})),
         FailureCode::InvalidProject, "SQLite project error: database is locked", false},
        {"store corrupt", StudioFailure::from_store(StoreError::corrupt("array", "ff", "bad")),
         FailureCode::InvalidProject, "corrupt array artifact `ff`: bad", false},
        {"engine cancelled", StudioFailure::from_engine(Error{Error::Cancelled{}}), FailureCode::Cancelled,
         "render cancelled", true},
        {"engine other", StudioFailure::from_engine(Error{Error::ModelContract{"pitch", "no output"}}),
         FailureCode::Engine, "pitch model contract violation: no output", false},
        {"engine wrapped cancel",
         StudioFailure::from_engine(Error{Error::TimingApplication{boxed(Error{Error::Cancelled{}})}}),
         FailureCode::Engine, "failed to apply song-wide timing corrections", false},
        {"chain",
         StudioFailure::from_chain(ErrorChain::from_messages({"peer closed the pipe: Broken pipe", "cause"})),
         FailureCode::Io, "peer closed the pipe: Broken pipe", true},
    };
    for (const Case& c : cases) {
        // The rows share the same three expectations, so the trace tells which row a failure
        // belongs to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure.code, c.code);
        EXPECT_EQ(c.failure.message, c.message);
        EXPECT_EQ(c.failure.retryable, c.retryable);
    }
}

TEST(StudioFailure, DebugFormNamesTheThreeFields) {
    // The whole text is compared, so a change to the field order, the quoting or the stale message
    // itself breaks this expectation too.
    EXPECT_EQ(
        debug_text(StudioFailure::stale()),
        "StudioFailure { code: StaleRevision, message: \"project revision changed while the request was "
        "running\", retryable: true }");
    EXPECT_EQ(name(StudioRequestOutcome::Completed), "Completed");
    EXPECT_EQ(name(StudioRequestOutcome::Failed), "Failed");
}

TEST(Capabilities, TheElevenDescriptorsInOrderWithBoundsDefaultsAndScopes) {
    // The worker default is the one value in the table that depends on the machine, so it is
    // worked out first and put into the expected row.
    const std::int64_t workers = usable_processors_capped();
    // Each row gives name, control type, minimum, maximum, default and cache scope, with nullopt
    // where no bound is advertised. Vectors compare element by element, so moving a descriptor
    // fails the test even if its contents stay the same.
    const std::vector<CapabilityDescriptor> expected = {
        {"cpu_workers", ControlType::Integer, 1.0, std::nullopt, control_value::Integer{workers},
         CacheScope::TimingAndLater},
        {"provider", ControlType::Choice, std::nullopt, std::nullopt, control_value::String{"cpu"},
         CacheScope::TimingAndLater},
        {"timing_provider", ControlType::Choice, std::nullopt, std::nullopt, control_value::String{"cpu"},
         CacheScope::TimingAndLater},
        {"pitch_provider", ControlType::Choice, std::nullopt, std::nullopt, control_value::String{"cpu"},
         CacheScope::F0AndLater},
        {"pitch_seed", ControlType::Integer, 0.0, 16777215.0, control_value::Integer{0},
         CacheScope::F0AndLater},
        {"melspec_provider", ControlType::Choice, std::nullopt, std::nullopt, control_value::String{"cpu"},
         CacheScope::MelAndLater},
        {"vocoder_provider", ControlType::Choice, std::nullopt, std::nullopt, control_value::String{"cpu"},
         CacheScope::StemAndLater},
        {"pitch_influence_enabled", ControlType::Boolean, std::nullopt, std::nullopt,
         control_value::Boolean{false}, CacheScope::F0AndLater},
        {"pitch_influence_amount", ControlType::Number, 0.0, 1.0, control_value::Number{0.0},
         CacheScope::F0AndLater},
        {"gain", ControlType::Number, 0.0, 2.0, control_value::Number{1.0}, CacheScope::MixOnly},
        {"pan", ControlType::Number, -1.0, 1.0, control_value::Number{0.0}, CacheScope::MixOnly},
    };
    EXPECT_EQ(capabilities(), expected);
}

// The worker default follows the processors this process may use, at most 12
// (no maximum is advertised): `nproc` here, 1 in a child bound to one CPU.
TEST(Capabilities, WorkerDefaultFollowsTheProcessAffinity) {
    const auto table = capabilities();
    const auto& workers = std::get<control_value::Integer>(table.front().default_value);
    EXPECT_EQ(workers.value, usable_processors_capped());
    EXPECT_FALSE(table.front().maximum);

    // The link is resolved here, in the parent. Passed on unresolved, `/proc/self/exe` would be
    // looked up by taskset and name taskset's own program instead of this one.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // taskset binds itself to CPU 0 and then executes this program, which inherits the binding, so
    // the child computes its default with one usable processor.
    auto pinned = test_support::run(
        {"taskset", "-c", "0", self},
        {.input = "", .extra_env = {std::string(kWorkersChildVariable) + "=1"}, .working_dir = ""});
    // A failed start ends the test here with the child's error text, before its output is
    // compared.
    ASSERT_EQ(pinned.status, 0) << pinned.err;
    // The match is exact, so nothing else in this program may write to stdout before the child
    // exits.
    EXPECT_EQ(pinned.out, "1\n");
}

} // namespace
} // namespace engine::studio
