// The leak check at the exit of a sanitized program, in the environment the
// test command gives every test (scripts/run-tests.sh): a thread whose
// dlopen()ed library's thread_local block starts 16 bytes into a page (as a
// block of the graphics driver's libraries in the editor now and then does)
// is scanned without the check's own thread dying.
#include "test_support/build_paths.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

namespace test_support {
namespace {

TEST(LeakCheckAtExit, ScansAThreadWhoseDynamicTlsBlockStartsSixteenBytesIntoAPage) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "no leak check in a build without AddressSanitizer";
#endif
    const RunResult probe = run({VELMORA_BINARY_DIR "/tests/dynamic_tls_probe",
                                 VELMORA_BINARY_DIR "/tests/libdynamic_tls_module.so"});
    EXPECT_EQ(probe.err, "");
    EXPECT_EQ(probe.status, 0) << probe.out;
}

} // namespace
} // namespace test_support
