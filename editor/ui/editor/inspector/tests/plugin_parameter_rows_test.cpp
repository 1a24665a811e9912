/*
 * Checks how plugin rows become parameter widgets, first as plain functions and then through drawn
 * frames. Rows are filtered by the stage words of the editor mode, gathered into sorted groups,
 * and drawn as widgets whose edits go to the plugin parameters of the cast. The value helpers
 * convert between widget numbers and stored JSON. The widget tests share one fixture: they set its
 * rows, run frames, click by ImGui id, then read the document, the transcript of drawn text and
 * the any_change flag.
 */
#include "editor/ui/editor/inspector/plugin_parameter_rows.h"
#include "editor/ui/editor/inspector/tests/inspector_fixture.h"
#include "editor/ui/foundation/text_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::ui::inspector_test {
namespace {

using plugin_protocol::PluginControlType;

// Builds a row that is visible in the three modes and ungrouped unless the caller says otherwise.
// post_pitch is left alone, so a test of a post-pitch package has to set it on the row afterwards.
PluginAttributeRow parameter_row(std::string package, std::string key, std::vector<std::string> stages = {},
                                 std::optional<std::string> group = std::nullopt, std::uint32_t index = 0,
                                 PluginControlType type = PluginControlType::Number) {
    PluginAttributeRow row;
    row.package_id = std::move(package);
    row.package_name = row.package_id + " name";
    row.control.key = std::move(key);
    row.control.label = row.control.key + " label";
    row.control.stages = std::move(stages);
    row.control.group = std::move(group);
    row.control.group_index = index;
    row.control.control_type = type;
    return row;
}

TEST(ParameterRows, VisibilityFollowsTheStageWordsOfTheMode) {
    struct Case {
        std::string key;
        std::vector<std::string> stages;
        bool plan, timing, pitch;
    };
    // One fitting stage word is enough: {"mel", "f0"} shows in Pitch because of "f0", while "mel"
    // alone shows in none of the modes. Plan and Timing agree in these cases.
    const Case cases[] = {
        {"free", {}, true, true, true},
        {"timingOnly", {"timing"}, true, true, false},
        {"plan", {"language.plan"}, true, true, false},
        {"postPitch", {"post_pitch"}, false, false, true},
        {"f0", {"mel", "f0"}, false, false, true},
        {"neither", {"mel"}, false, false, false},
    };
    for (const Case& c : cases) {
        const PluginAttributeRow row = parameter_row("p", c.key, c.stages);
        EXPECT_EQ(parameter_row_visible(row, EditorMode::Plan), c.plan) << c.key;
        EXPECT_EQ(parameter_row_visible(row, EditorMode::Timing), c.timing) << c.key;
        EXPECT_EQ(parameter_row_visible(row, EditorMode::Pitch), c.pitch) << c.key;
    }
    // "_" keys never show, whatever the stages.
    const std::vector<PluginAttributeRow> hidden = {parameter_row("p", "_secret")};
    // This row has no stages, just like "free" above, so the leading underscore alone hides it.
    for (const EditorMode mode : {EditorMode::Plan, EditorMode::Timing, EditorMode::Pitch}) {
        EXPECT_TRUE(parameter_groups(hidden, mode, false).empty());
    }
}

TEST(ParameterRows, GroupsAreKeyedByPackageIndexAndLabelInThatOrder) {
    // The rows are out of order on purpose, and "Shared" occurs in two packages, which must not be
    // merged into one group.
    std::vector<PluginAttributeRow> rows = {
        parameter_row("pkg.b", "b1", {}, "Shared"),      parameter_row("pkg.a", "a2", {}, "Late", 2),
        parameter_row("pkg.a", "a1", {}, "Early", 1),    parameter_row("pkg.a", "a3", {}, "Shared"),
        parameter_row("pkg.a", "a4", {}, std::string()), // empty group: the package name
        parameter_row("pkg.a", "a5", {}, "Early", 1),
    };
    rows.push_back(parameter_row("pkg.fx", "depth"));
    rows.back().post_pitch = true;
    // The last argument says that the post-pitch packages are shown in the layer stack, so pkg.fx
    // is left out here although its row is visible in Pitch.
    const auto groups = parameter_groups(rows, EditorMode::Pitch, true);
    std::vector<std::string> seen;
    for (const ParameterGroup& group : groups) {
        std::string keys;
        for (const PluginAttributeRow* row : group.rows) {
            keys += row->control.key + " ";
        }
        seen.push_back(group.package_id + "/" + std::to_string(group.group_index) + "/" + group.label + ": " +
                       keys);
    }
    // Labels sort by byte, so "Shared" comes before "pkg.a name" because capitals precede small
    // letters. Within a group the rows keep their input order: a1, then a5.
    EXPECT_EQ(seen, (std::vector<std::string>{"pkg.a/0/Shared: a3 ", "pkg.a/0/pkg.a name: a4 ",
                                              "pkg.a/1/Early: a1 a5 ", "pkg.a/2/Late: a2 ",
                                              "pkg.b/0/Shared: b1 "}));
    // Outside the pitch-layer stack the post-pitch package has its own group.
    EXPECT_EQ(parameter_groups(rows, EditorMode::Pitch, false).size(), 6u);
}

TEST(ParameterRows, IntegerValuesRoundHalfAwayFromZeroAndSaturate) {
    struct Case {
        double value;
        std::int64_t stored;
    };
    // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the 64-bit range
    // stop at its ends, and NaN becomes 0, since converting such doubles directly to an integer is
    // undefined in C++.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.49, 2},
        {-0.4, 0},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        const base::JsonValue stored = integer_parameter_value(c.value);
        ASSERT_TRUE(stored.value.is_number_integer()) << c.value;
        EXPECT_EQ(stored.value.get<std::int64_t>(), c.stored) << c.value;
    }
    EXPECT_EQ(number_parameter_value(0.25).value, nlohmann::json(0.25));
    // JSON has no NaN or infinity, so a number parameter stores null for them, unlike the integer
    // version, which stores an integer.
    EXPECT_TRUE(number_parameter_value(std::nan("")).value.is_null());
    EXPECT_TRUE(number_parameter_value(std::numeric_limits<double>::infinity()).value.is_null());
    // Signed and unsigned JSON integers both read as doubles. A string is not parsed: "7" shows as
    // 0.
    EXPECT_EQ(shown_parameter_number(base::JsonValue{nlohmann::json(7u)}), 7.0);
    EXPECT_EQ(shown_parameter_number(base::JsonValue{nlohmann::json(-7)}), -7.0);
    EXPECT_EQ(shown_parameter_number(base::JsonValue{nlohmann::json("7")}), 0.0);
}

// Finds widgets by rebuilding their ImGui ids. An id is a hash seeded by the enclosing scopes, so
// these helpers must push the same strings and numbers in the same order as the drawing code, or
// the clicks find nothing.
class ParameterWidgets : public testing::Test {
protected:
    InspectorFixture f;
    // The seed of a row's widgets: its group's scope, then the row's own.
    ImGuiID row_seed(const PluginAttributeRow& row) {
        // The package id goes in twice: once for the group's scope, then again for the row's own
        // scope.
        const ImGuiID group = int_id(label_id(label_id(f.panel_seed(), "insp_group"), row.package_id),
                                     static_cast<int>(row.control.group_index));
        return label_id(label_id(group, row.package_id), row.control.key);
    }
    ImGuiID widget(const PluginAttributeRow& row, const std::string& label) {
        return label_id(row_seed(row), label);
    }
};

TEST_F(ParameterWidgets, NothingIsWrittenUntilTheUserEdits) {
    f.rows = {parameter_row("pkg", "amount", {}, "G", 0, PluginControlType::Integer),
              parameter_row("pkg", "name", {}, "G", 0, PluginControlType::String)};
    // A default of 4 with nothing stored: drawing it for three frames must not copy it into the
    // document.
    f.rows[0].control.default_value = base::JsonValue{nlohmann::json(4)};
    f.frames(3);
    EXPECT_FALSE(f.any_change);
    EXPECT_TRUE(f.document.casts[0].plugin_parameters.empty());
    EXPECT_NE(f.transcript.find("amount label"), std::string::npos) << f.transcript;
}

TEST_F(ParameterWidgets, TheShowPhoneSplitsBoxSetsTheFlagAndStoresTheValue) {
    f.rows = {parameter_row("lang", std::string(kShowPhoneSplitsKey), {}, "Display", 0,
                            PluginControlType::Boolean)};
    // The flag starts as true, so one click must turn it to false both here and in the stored
    // parameter.
    f.phone_splits = true;
    f.frame();
    ASSERT_TRUE(f.click(widget(f.rows[0], f.rows[0].control.label)));
    EXPECT_TRUE(f.any_change);
    EXPECT_FALSE(f.phone_splits);
    const base::JsonValue* stored = f.document.casts[0].plugin_parameter("lang", kShowPhoneSplitsKey);
    // The pointer is null when the parameter was never stored, so the test has to stop here before
    // reading through it.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->value, nlohmann::json(false));
}

TEST_F(ParameterWidgets, AChoiceStoresTheChosenValue) {
    f.rows = {parameter_row("pkg", "style", {}, "G", 0, PluginControlType::Choice)};
    f.rows[0].control.choices = {{"soft", "Soft voice"}, {"hard", "Hard voice"}};
    // "unknown" is neither of the two choices' values, as can happen when a project holds a value
    // that the package does not offer.
    f.document.cast_mut(score::MidiChannel(0)).plugin_parameters["pkg"]["style"] =
        base::JsonValue{nlohmann::json("unknown")};
    f.frame();
    // A stored value no choice has shows as its raw text.
    EXPECT_NE(f.transcript.find("unknown"), std::string::npos) << f.transcript;
    // The choice box sits one scope deeper than the other widgets, and its hidden label is built
    // from the package id and the key.
    const ImGuiID combo = label_id(label_id(row_seed(f.rows[0]), "plugin_param"), "##pkg:style");
    ASSERT_TRUE(f.click(combo));
    // ImGui opens a first-level combo list in a window named "##Combo_00". The entry's id is
    // seeded with its index, 1 for the second choice. What gets stored is the value "hard", not
    // the label "Hard voice".
    ASSERT_TRUE(f.click(label_id(int_id(ImGui::FindWindowByName("##Combo_00")->ID, 1), "Hard voice")));
    EXPECT_EQ(f.document.casts[0].plugin_parameter("pkg", "style")->value, nlohmann::json("hard"));
    EXPECT_TRUE(f.any_change);
}

// A package's names of 1 MB (its name for the group header, two controls'
// labels and a choice's label) and stored values of 1 MB: each drawn with
// its first bytes, the choice list too; the values stay as they are.
TEST_F(ParameterWidgets, NamesAndValuesOfAMegabyteAreDrawnBounded) {
    constexpr std::size_t kLong = 1'000'000;
    // None of the three rows has a group, so they share one group headed by the package name. That
    // is why the N count below is held to a single limit.
    f.rows = {parameter_row("pkg", "style", {}, std::nullopt, 0, PluginControlType::Choice),
              parameter_row("pkg", "on", {}, std::nullopt, 0, PluginControlType::Boolean),
              parameter_row("pkg", "text", {}, std::nullopt, 0, PluginControlType::String)};
    for (PluginAttributeRow& row : f.rows) {
        row.package_name = std::string(kLong, 'N');
    }
    // The choice box stands after its label: a short one, to reach the box.
    f.rows[1].control.label = std::string(kLong, 'L');
    f.rows[2].control.label = std::string(kLong, 'L');
    f.rows[0].control.choices = {{"soft", std::string(kLong, 'C')}};
    auto& values = f.document.cast_mut(score::MidiChannel(0)).plugin_parameters["pkg"];
    values["style"] = base::JsonValue{nlohmann::json(std::string(kLong, 'S'))};
    values["text"] = base::JsonValue{nlohmann::json(std::string(kLong, 'T'))};
    f.frames(2);
    // Each long text repeats a letter of its own, so counting that letter in the transcript
    // measures how much of the text was drawn.
    const auto count = [&](char c) {
        return static_cast<std::size_t>(std::count(f.transcript.begin(), f.transcript.end(), c));
    };
    EXPECT_NE(f.transcript.find("NNNNNNNN"), std::string::npos) << f.transcript.substr(0, 200);
    EXPECT_LE(count('N'), foundation::kMaxDrawnTextBytes);
    // More than one limit's worth of L can only come from both labels being drawn, and at most two
    // limits' worth shows that both were cut.
    EXPECT_GT(count('L'), foundation::kMaxDrawnTextBytes) << "two labels";
    EXPECT_LE(count('L'), 2 * foundation::kMaxDrawnTextBytes);
    EXPECT_GT(count('S'), 0u) << "the closed choice box shows the stored value's start";
    // The choice list.
    const ImGuiID combo = label_id(label_id(row_seed(f.rows[0]), "plugin_param"), "##pkg:style");
    ASSERT_TRUE(f.click(combo));
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(list, nullptr);
    // ImGui keeps a window object after it has closed, so finding it by name is not enough: Active
    // tells that the list is open in this frame.
    ASSERT_TRUE(list->Active);
    EXPECT_FALSE(f.any_change);
    // The cut applies to drawing alone. The stored text keeps its full 1,000,000 bytes after being
    // drawn.
    EXPECT_EQ(f.document.casts[0].plugin_parameter("pkg", "text")->value.get<std::string>().size(), kLong);
}

} // namespace
} // namespace editor::ui::inspector_test
