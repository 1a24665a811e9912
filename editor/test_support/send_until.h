// Input a window test waits on. The window takes input in the order it comes,
// but the test sees only what the input did, in a frame drawn later or a line
// the editor writes, and a loaded machine can delay that frame past any fixed
// wait. So input whose effect the test waits for goes again until the effect
// shows, within a bound:
//
//   send_until([&] { return xdotool({"mousemove", x, y}); }, [&] { return pointer.at(x, y); });
//
// This suits input that does no harm when it comes twice: a pointer move, a
// press or a release of a button (the X server drops a press of a button
// that is down already, and a release of one that is up), a close message, a
// click that opens what is open already. Input that must not come twice (a
// typed letter, a toggle, a second Ctrl+N) goes once, after the window has
// shown that it takes input (a frame that took an earlier input, or the
// window title the editor sets after its first frame), or with `shown` a
// sign that the input was taken before its effect (a frame's record of the
// key), so that a second send can only follow a lost one.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// How send_until paces its sends: the input goes again when `again_after`
// has passed since the last send without the effect, and the whole ends
// after `limit`; the effect is looked for every `look_every` (a slow look,
// a screenshot, sets its own pace).
struct SendPace {
    std::chrono::milliseconds again_after{std::chrono::seconds(3)};
    std::chrono::milliseconds limit{std::chrono::seconds(90)};
    std::chrono::milliseconds look_every{10};
};

// Sends with `send` and asks `shown` until it holds, sending again as `pace`
// says; whether it held within the limit. A send that fails (false) ends it.
bool send_until(const std::function<bool()>& send, const std::function<bool()>& shown,
                const SendPace& pace = {});

} // namespace test_support
