/*
 * Checks the stem names made from templates, the errors for templates that cannot be used, the
 * search for duplicates and the test for device names. Most of it is one table that runs
 * render_stem_name from template to final name, with errors compared by the message the user would
 * see. The later tests look at what that table cannot show: the kind and text stored in an error,
 * and names compared across several voices.
 */
#include "editor/stem_export/stem_name.h"

#include <gtest/gtest.h>

namespace editor::stem_export {
namespace {

using Kind = StemTemplateError::Kind;

TEST(StemName, Rendering) {
    const StemNameValues song{"Song", "Alto", 12};
    struct Case {
        std::string tpl;
        StemNameValues values;
        std::string result; // a name, or the error's display text after "!"
    };
    // Where "b" follows a hex escape the literal is split in two, because "b" is itself a hex
    // digit and would be read as part of the escape. In the longest case the project name alone
    // fills the limit: 251 bytes and ".wav" make 255, so nothing of the channel is left.
    const Case cases[] = {
        {"{{project}} - {{channel}}.wav", song, "Song - Alto.wav"},
        {"{{project}}_{{channel_number}}", song, "Song_12.wav"},
        {"{{channel_number}}", {"", "", 7}, "7.wav"},
        {"{{project}}.WAV", song, "Song.wav"},
        {"{{project}}.wav.wav", song, "Song.wav"},
        {"{{project}}.wav .", song, "Song.wav"},
        {"{{project}}.Wav. .wav", song, "Song.wav"},
        {"{{project}}.mp3", song, "Song.mp3.wav"},
        {"  {{project}}  ", song, "Song.wav"},
        {"\xE3\x80\x80{{project}}.", song, "Song.wav"}, // ideographic space is white space
        {"MIX {{project}}", song, "MIX Song.wav"},
        {"a}b{{project}}", song, "a}bSong.wav"},
        {"{{ project }}", song, "!unknown stem template expression `{{ project }}`"},
        {"{{Project}}", song, "!unknown stem template expression `{{Project}}`"},
        {"{{}}", song, "!unknown stem template expression `{{}}`"},
        {"{{project}", song, "!stem template contains an unbalanced expression"},
        {"{{project}}}", song, "!stem template contains an unbalanced expression"},
        {"{{pro{{ject}}", song, "!stem template contains an unbalanced expression"},
        {"x{", song, "!stem template contains an unbalanced expression"},
        {"/stems/{{project}}", song, "!stem template cannot be an absolute path"},
        {"\\{{project}}", song, "!stem template cannot be an absolute path"},
        {"C:{{project}}", song, "!stem template cannot be an absolute path"},
        {"a:b", song, "!stem template cannot be an absolute path"},
        {"ab:c", song, "!stem template cannot contain path separators"},
        {"x/{{project}}", song, "!stem template cannot contain path separators"},
        {"x\\{{project}}", song, "!stem template cannot contain path separators"},
        {"a\tb", song, "!stem template cannot contain path separators"},
        {"a?b", song, "!stem template cannot contain path separators"},
        {"a\x7F"
         "b",
         song, "!stem template cannot contain path separators"},
        {"a\xC2\x85"
         "b",
         song, "!stem template cannot contain path separators"}, // U+0085 is Cc
        {"{{project}}<1>", song, "!stem template cannot contain path separators"},
        {"{{project}}", {"a/b: c?", "", 1}, "a_b_ c_.wav"},
        {"{{project}}", {"x\x01y|z\"*<>\\", "", 1}, "x_y_z_____.wav"},
        {"{{channel}}", {"", " . . ", 1}, "!stem filename is empty"},
        {"", song, "!stem filename is empty"},
        {".", song, "!stem filename is empty"},
        {"..", song, "!stem filename is empty"},
        {".wav", song, "!stem filename is empty"},
        {"CON", song, "!stem filename `CON` is reserved on Windows"},
        {"con.backup", song, "!stem filename `con.backup` is reserved on Windows"},
        {"Lpt3", song, "!stem filename `Lpt3` is reserved on Windows"},
        {"NUL .txt", song, "!stem filename `NUL .txt` is reserved on Windows"},
        {"{{project}}", {"aux", "", 1}, "!stem filename `aux` is reserved on Windows"},
        {"CONSOLE", song, "CONSOLE.wav"},
        {"COM10", song, "COM10.wav"},
        {"COM0", song, "COM0.wav"},
        {"LPT0", song, "LPT0.wav"},
        {"COM", song, "COM.wav"},
        {"COM\xC2\xB9", song, "COM\xC2\xB9.wav"}, // superscript one is not a digit here
        // Cut to the 255 bytes of a file name, ".wav" kept.
        {"{{project}} - {{channel}}",
         {std::string(1024, 'p'), std::string(1024, 'v'), 1},
         std::string(251, 'p') + ".wav"},
        {"{{channel}}", {"", std::string(251, 'v'), 1}, std::string(251, 'v') + ".wav"},
    };
    for (const Case& c : cases) {
        const auto result = render_stem_name(c.tpl, c.values);
        // Folding both outcomes into one string lets a single comparison catch a wrong name, a
        // wrong error and a success where an error was due.
        const std::string shown = result ? *result : "!" + result.error().display();
        EXPECT_EQ(shown, c.result) << c.tpl;
    }
}

// The table sees only messages, so kind and text are compared here directly. The expression keeps
// its spaces, " project ", and the reserved name has lost its ".wav". The last two kinds are built
// by hand because they do not come out of render_stem_name.
TEST(StemName, ErrorsCarryTheirText) {
    EXPECT_EQ(render_stem_name("{{ project }}", {}).error(),
              (StemTemplateError{Kind::UnknownExpression, " project "}));
    EXPECT_EQ(render_stem_name("Lpt3.wav", {}).error(), (StemTemplateError{Kind::ReservedName, "Lpt3"}));
    EXPECT_EQ(StemTemplateError{Kind::TraversalComponent}.display(),
              "stem template cannot contain traversal components");
    EXPECT_EQ(StemTemplateError({Kind::DuplicateStem, "Alto.wav"}).display(),
              "Two stems resolve to \"Alto.wav\". Add {{channel_number}} to the template.");
}

TEST(StemName, DuplicatesAfterUnicodeLowerCasing) {
    // Renders one name for each voice, numbering the voices from 1 in the order given, as a
    // project with several channels would.
    auto names_for = [](const std::string& tpl, std::initializer_list<const char*> voices) {
        std::vector<std::string> names;
        std::uint8_t number = 1;
        for (const char* voice : voices) {
            names.push_back(*render_stem_name(tpl, {"Song", voice, number++}));
        }
        return names;
    };
    // The third name collides with the first, and the error carries the later one in its own
    // spelling, "alto.wav". With the number added, "Alto 1" and "alto 3" differ and nothing is
    // reported.
    EXPECT_EQ(find_duplicate_stem(names_for("{{channel}}", {"Alto", "Bass", "alto"})),
              (StemTemplateError{Kind::DuplicateStem, "alto.wav"}));
    EXPECT_EQ(find_duplicate_stem(names_for("{{channel}} {{channel_number}}", {"Alto", "Bass", "alto"})),
              std::nullopt);
    // Beyond ASCII: É and é collide; different letters do not.
    EXPECT_TRUE(find_duplicate_stem(names_for("{{channel}}", {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"})));
    EXPECT_FALSE(find_duplicate_stem(names_for("{{channel}}", {"\xC3\xA9", "e"})));
    EXPECT_FALSE(find_duplicate_stem(std::vector<std::string>{}));
}

// Calls the check directly, without the trimming that render_stem_name does first. That is why "
// CON" is no device here: only trailing spaces and dots are dropped. "COM10" and "LPTA" fail
// because exactly one digit from 1 to 9 must follow the three letters, and "." fails because
// nothing stands before the dot.
TEST(StemName, DeviceNames) {
    const std::pair<const char*, bool> cases[] = {
        {"CON", true},      {"con", true},   {"Prn.x", true},    {"aux  ", true},
        {"NUL .txt", true}, {"COM1", true},  {"lpt9", true},     {"COM0", false},
        {"COM10", false},   {"COM", false},  {"CONSOLE", false}, {"", false},
        {".", false},       {" CON", false}, {"LPT", false},     {"LPTA", false},
    };
    for (const auto& [name, device] : cases) {
        EXPECT_EQ(is_windows_device_name(name), device) << name;
    }
}

} // namespace
} // namespace editor::stem_export
