// Choosing a voice on its card in the voice mixer, in the editor's window on
// an X server, over a project of two voices of the test language package:
// the phones lane and the inspector show the chosen voice from the first
// screenshot on, never the phones or the note of the voice before, and the
// engine preview that follows plans the chosen voice's lyrics.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using editor::ui::roll_window::Look;
using editor::ui::roll_window::RollWindow;
using editor::ui::roll_window::WindowGeometry;

// What a screenshot shows beside the notes:
// - the phone boundaries of the roll's phones lane: found by its legend (four
//   squares #DB2777, #059669, #2563EB, #475569, 11 pixels apart, 7 pixels
//   below the lane's middle, the lane 72 pixels high), each boundary a
//   vertical line in the colour of the phone that starts there at alpha 160
//   over white, read 3 pixels below the lane's top, where nothing else is
//   drawn: "pre" (a consonant, the first phone of the test package's
//   syllables) and "anchor" lines, left of the x given as the second
//   argument;
// - the inspector, between the x of the third and fourth arguments: the top
//   row of its first package group (a row of #F9DDEA), and a digest of the
//   rectangle given by the fifth to eighth arguments, its heading.
constexpr std::string_view kPanelsScript = R"PY(
import sys, hashlib

img = picture(sys.argv[1])
h, w, _ = img.shape
roll_right, left, right, hx0, hy0, hx1, hy1 = (int(v) for v in sys.argv[2:9])

squares = [near(img, c) for c in ((0xDB, 0x27, 0x77), (0x05, 0x96, 0x69), (0x25, 0x63, 0xEB), (0x47, 0x55, 0x69))]
legend = squares[0][:, :w - 33] & squares[1][:, 11:w - 22] & squares[2][:, 22:w - 11] & squares[3][:, 33:]
ys, xs = np.nonzero(legend)
if len(ys):
    row = img[ys.min() - 40]
    for kind, ref in (("pre", (232, 119, 170)), ("anchor", (124, 200, 176))):
        near_ref = near(row, ref, 8)
        near_ref[: xs.min() + 40] = False
        near_ref[roll_right:] = False
        start = None
        for x in range(w + 1):
            on = x < w and near_ref[x]
            if on and start is None:
                start = x
            elif not on and start is not None:
                print(kind, (start + x - 1) // 2)
                start = None

tint = near(img[:, left:right], (0xF9, 0xDD, 0xEA), 2).sum(axis=1)
rows = np.nonzero(tint > 200)[0]
print("package", int(rows[0]) if len(rows) else -1)
print("heading", hashlib.sha256(img[hy0:hy1, hx0:hx1].astype(np.uint8).tobytes()).hexdigest())
)PY";

struct Panels {
    std::vector<int> pre;    // x of each consonant boundary
    std::vector<int> anchor; // x of each vowel or pause boundary
    int package = -1;        // the top row of the inspector's first package group
    std::string heading;     // digest of the inspector's heading
    std::string text;
};

// The editor's layout in its 1280 x 800 window: the inspector is the right
// 288 points; its heading ("Voice N - Plan") lies 92 to 112 points down; a
// package group right under it means no note is shown above it. The voice
// cards of the expanded mixer are 73 points apart, their portraits 542
// points down.
constexpr int kInspectorLeft = 1280 - 288;
constexpr int kHeadingBottom = 112;

Panels read_panels(const fs::path& png, const WindowGeometry& g) {
    const int left = g.x + kInspectorLeft;
    const test_support::RunResult run = test_support::run_python(
        test_support::picture_script(kPanelsScript),
        {png.string(), std::to_string(left), std::to_string(left + 4), std::to_string(left + 280),
         std::to_string(left + 2), std::to_string(g.y + 92), std::to_string(left + 108),
         std::to_string(g.y + kHeadingBottom)});
    EXPECT_EQ(run.status, 0) << run.err;
    Panels panels;
    panels.text = run.out;
    std::istringstream words(run.out);
    std::string word;
    while (words >> word) {
        int x = 0;
        if (word == "pre" && words >> x) {
            panels.pre.push_back(x);
        } else if (word == "anchor" && words >> x) {
            panels.anchor.push_back(x);
        } else if (word == "package") {
            words >> panels.package;
            if (panels.package >= 0) {
                panels.package -= g.y;
            }
        } else if (word == "heading") {
            words >> panels.heading;
        }
    }
    return panels;
}

// Whether the phones lane holds the phones of the notes shown: a consonant
// starts at the left edge of every note (the lyrics are consonant and
// vowel), and at no other place.
bool phones_of(const Look& look, const Panels& panels) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    const bool every_note = std::ranges::all_of(look.notes, [&](const std::array<int, 4>& note) {
        return std::ranges::any_of(panels.pre, [&](int x) { return near(x, note[0]); });
    });
    const bool only_notes = std::ranges::all_of(panels.pre, [&](int x) {
        return std::ranges::any_of(look.notes,
                                   [&](const std::array<int, 4>& note) { return near(x, note[0]); });
    });
    return !look.notes.empty() && every_note && only_notes;
}

// The phone names of every phone plan of `track` the engine stored in the
// workspace project, a line per plan, as sqlite3 and Debian's python read
// them.
std::string stored_phone_plans(const fs::path& workspace, const std::string& track) {
    const test_support::RunResult rows =
        test_support::sqlite3(workspace, "SELECT CAST(payload AS TEXT) FROM track_cache WHERE track_id = '" +
                                             track + "' AND stage = 'phone_plan'");
    EXPECT_EQ(rows.status, 0) << rows.err;
    test_support::RunOptions options;
    options.input = rows.out;
    const test_support::RunResult names = test_support::run_python(R"PY(
import sys, json
for line in sys.stdin:
    if line.strip():
        print(" ".join(p["phone"] for p in json.loads(line)["phones"]))
)PY",
                                                                   {}, options);
    EXPECT_EQ(names.status, 0) << names.err;
    return names.out;
}

class VoiceSwitch {
public:
    VoiceSwitch(const fs::path& root, unsigned long window)
        : root_(root), roll_(root, "voice_switch_"),
          geometry_(editor::ui::roll_window::window_geometry(window)) {}

    // Clicks the portrait of the index-th voice card until a look shows
    // `seen` (as look_until): a second click chooses the same voice.
    std::pair<Look, Panels> choose_card_until(int index, const std::string& name,
                                              const std::function<bool(const Look&, const Panels&)>& seen) {
        return click_until(geometry_.x + 37 + 73 * index, geometry_.y + 542, name, seen);
    }
    // Clicks at (x, y) until a look shows `seen`: for a click that does the
    // same twice.
    std::pair<Look, Panels> click_until(int x, int y, const std::string& name,
                                        const std::function<bool(const Look&, const Panels&)>& seen) {
        roll_.move(x, y);
        return watch(name, seen, [&](const std::function<bool(const Look&)>& shows) {
            return roll_.send_until({"click", "1"}, name, shows);
        });
    }

    // Looks until `seen` holds, checking on every screenshot that the
    // phones lane shows no phones or those of the notes shown, never the
    // phones of other notes (the first screenshot that does fails the test).
    std::pair<Look, Panels> look_until(const std::string& name,
                                       const std::function<bool(const Look&, const Panels&)>& seen) {
        return watch(name, seen, [&](const std::function<bool(const Look&)>& shows) {
            return roll_.look_until(name, shows);
        });
    }

private:
    // `looking` with a check of each look's phones lane and `seen`.
    std::pair<Look, Panels>
    watch(const std::string& name, const std::function<bool(const Look&, const Panels&)>& seen,
          const std::function<Look(const std::function<bool(const Look&)>&)>& looking) {
        Panels panels;
        bool told = false;
        const Look look = looking([&](const Look& shown) {
            panels = read_panels(root_ / (name + ".png"), geometry_);
            if (!panels.pre.empty() && !phones_of(shown, panels) && !told) {
                told = true;
                ADD_FAILURE() << name << ": the phones of other notes\n" << shown.text << panels.text;
            }
            return seen(shown, panels);
        });
        return {look, panels};
    }

    fs::path root_;
    RollWindow roll_;
    WindowGeometry geometry_;
};

// Voice 1 sings "ma ba" on the second and third beats, voice 2 "ra" in the
// second bar; the project opens on voice 2, both voices bound to the tiny
// tone voice.
fs::path save_duet(const fs::path& root) {
    editor::score::ScoreDocument duet;
    duet.name = "duet";
    const struct {
        std::uint32_t start;
        std::uint8_t midi;
        std::uint8_t channel;
        const char* lyric;
    } notes[] = {{480, 67, 0, "ma"}, {960, 64, 0, "ba"}, {1920, 62, 1, "ra"}};
    for (const auto& note : notes) {
        EXPECT_TRUE(duet.add_note_on_channel(note.start, note.start + 480, note.midi,
                                             editor::score::MidiChannel(note.channel)));
        duet.notes.back().lyric = note.lyric;
    }
    for (const std::uint8_t channel : {0, 1}) {
        duet.cast_mut(editor::score::MidiChannel(channel)).model_path = (root / "models" / "TONE").string();
    }
    duet.active_channel = editor::score::MidiChannel(1);
    const fs::path project = root / "duet.velmora";
    EXPECT_TRUE(editor::project::save(project, duet, 1));
    return project;
}

TEST(VoiceSwitchWindow, ThePhonesLaneAndTheInspectorFollowTheVoiceChosenOnACard) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    const std::vector<std::string> env = editor::ui::roll_window::singing_editor_env(root.path());
    const fs::path project = save_duet(root.path());
    test_support::Child editor({test_support::velmora_program(), project.string()}, env);
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - duet.velmora");
    ASSERT_NE(window, 0u);
    VoiceSwitch voices(root.path(), window);
    const auto one_note = [](const Look& look, const Panels& panels) {
        return look.notes.size() == 1 && phones_of(look, panels);
    };
    const auto two_notes = [](const Look& look, const Panels& panels) {
        return look.notes.size() == 2 && phones_of(look, panels);
    };
    const auto no_note_shown = [](const Panels& panels) {
        return panels.package > 0 && panels.package < kHeadingBottom + 40;
    };

    // Voice 2, as the project opens: its note and its phones.
    auto [voice2, voice2_panels] = voices.look_until("voice2", one_note);
    ASSERT_TRUE(one_note(voice2, voice2_panels)) << voice2.text << voice2_panels.text;
    EXPECT_TRUE(no_note_shown(voice2_panels)) << voice2_panels.text;

    // Voice 1 chosen on its card: its two notes and, once its plan is made,
    // their phones (before that, none: never voice 2's).
    auto [voice1, voice1_panels] = voices.choose_card_until(0, "voice1", two_notes);
    ASSERT_TRUE(two_notes(voice1, voice1_panels)) << voice1.text << voice1_panels.text;
    EXPECT_NE(voice1_panels.heading, voice2_panels.heading);

    // The engine preview that follows plans voice 1's lyrics.
    std::string plans;
    const auto planned = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto workspace = test_support::workspace_project(root.path());
        plans = workspace ? stored_phone_plans(*workspace, "voice-1") : std::string();
        return !plans.empty();
    };
    EXPECT_TRUE(test_support::wait_until(planned, std::chrono::seconds(120))) << "no preview of voice 1";
    std::istringstream lines(plans);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.find("m a b a"), std::string::npos) << line;
        EXPECT_EQ(line.find('r'), std::string::npos) << line;
    }

    // A note of voice 1 selected: the inspector shows it under the heading.
    const std::array<int, 4> ma =
        voice1.notes.front()[0] < voice1.notes.back()[0] ? voice1.notes.front() : voice1.notes.back();
    auto [selected, selected_panels] = voices.click_until(
        (ma[0] + ma[2]) / 2, (ma[1] + ma[3]) / 2, "selected",
        [](const Look&, const Panels& panels) { return panels.package > kHeadingBottom + 150; });
    EXPECT_GT(selected_panels.package, kHeadingBottom + 150) << selected_panels.text;
    EXPECT_EQ(selected_panels.heading, voice1_panels.heading);

    // Back to voice 2: the inspector heads voice 2 and shows no note of
    // voice 1; the lane holds voice 2's phones again.
    auto [back2, back2_panels] =
        voices.choose_card_until(1, "back_to_voice2", [&](const Look& look, const Panels& panels) {
            return one_note(look, panels) && panels.heading == voice2_panels.heading;
        });
    EXPECT_TRUE(one_note(back2, back2_panels)) << back2.text << back2_panels.text;
    EXPECT_EQ(back2_panels.heading, voice2_panels.heading);
    EXPECT_TRUE(no_note_shown(back2_panels)) << back2_panels.text;

    // Closed once the previews that the choice set off have finished (the
    // pitch preview comes 10 seconds after the timing one), so that the
    // exit meets no job under way.
    const auto finished = [&](const Look& look, const Panels&) {
        return look.notes.size() == 1 &&
               editor::ui::roll_window::finished_band_rows(root / "rested.png", look.notes.front()) >= 6;
    };
    auto [rested, rested_panels] = voices.look_until("rested", finished);
    EXPECT_TRUE(finished(rested, rested_panels)) << rested.text;
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
