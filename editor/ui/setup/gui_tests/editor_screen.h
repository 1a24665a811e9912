// The editor's window on the X server as the setup wizard's window tests see
// and drive it: screenshots of the window read by Debian's python3 (PIL and
// numpy), and xdotool's pointer at points of the window. A look finds the
// wizard's floating window by its title bar (the toolkit's title grey across
// the wizard's width) and border, counts the lines across it (three around
// a page: the title bar's lower edge, the separators under the step header
// and above the navigation row; one more above an error and one above the
// busy line) and
// the pixels of the error red and the ready green inside it, and finds the
// one button of the status strip along the window's bottom edge (the
// foreground task's cancel button).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace editor::ui::wizard_test {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ScreenLook {
    int painted_percent = 0;                // of the window's pixels, not black
    std::optional<ScreenRect> wizard;       // the wizard's window with its border
    int separators = 0;                     // lines across the wizard (3 around a page)
    int error_pixels = 0;                   // the error text's red inside the wizard
    int ready_pixels = 0;                   // the ready lines' green inside the wizard
    std::optional<ScreenRect> strip_button; // a button in the status strip
    std::string text;                       // what the look printed
};

class EditorScreen {
public:
    // Screenshots go to `shots`, with copies named `prefix` + name beside the
    // build, for looking at.
    EditorScreen(unsigned long window, std::filesystem::path shots, std::string prefix);

    // A screenshot named `name`, and what it shows now (which may not hold
    // the effect of the last input yet).
    ScreenLook look(const std::string& name);

    // A click of the first button at (x, y) of the window. The editor takes
    // it after any input sent before; what it does shows in a later look.
    void click(int x, int y);

private:
    unsigned long window_;
    std::filesystem::path shots_;
    std::string prefix_;
};

} // namespace editor::ui::wizard_test
