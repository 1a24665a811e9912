/*
 * Repeats an input until its effect is seen, with an outer loop that sends and an inner one that
 * looks. The overall deadline is fixed before the first send, while the time for a repeat counts
 * from the end of each send.
 */
#include "editor/test_support/send_until.h"

#include <thread>

namespace test_support {

bool send_until(const std::function<bool()>& send, const std::function<bool()>& shown, const SendPace& pace) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + pace.limit;
    for (;;) {
        if (!send()) {
            return false;
        }
        const Clock::time_point again = Clock::now() + pace.again_after;
        for (;;) {
            if (shown()) {
                return true;
            }
            const Clock::time_point now = Clock::now();
            // Checked after the look, so an effect that shows at the last moment still counts.
            // With the default pace, 90 s over 3 s allows at most 30 sends.
            if (now >= deadline) {
                return false;
            }
            if (now >= again) {
                break;
            }
            std::this_thread::sleep_for(pace.look_every);
        }
    }
}

} // namespace test_support
