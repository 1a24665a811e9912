// The preset record: text form, strict reading, validation and the catalogue.
#include "editor/f0fxp/f0fx_preset.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::f0fxp {
namespace {

using Kind = F0FxPresetErrorKind;
using nlohmann::json;

// Keeps the JSON kind of its argument: value(2) holds an integer and value(2.0) a float, a
// difference the number checks below depend on.
base::JsonValue value(json v) {
    return base::JsonValue{std::move(v)};
}

// Fills in just the fields that decide whether a value fits. Choices stay empty, so a Choice
// control needs them added after this call before it can accept a value.
PluginControl control(std::string key, PluginControlType type, std::optional<double> min = std::nullopt,
                      std::optional<double> max = std::nullopt) {
    PluginControl c;
    c.key = std::move(key);
    c.label = "Label";
    c.control_type = type;
    c.min = min;
    c.max = max;
    return c;
}

// Builds a preset without validating it, so that broken ones can be made too. The ids go in
// untrimmed and in the given order, and the schema keeps its default, the accepted tag. Any
// failure then comes from the layers or parameters.
F0FxPreset preset_with(std::vector<std::string> layer_ids, PresetParameters parameters = {}) {
    F0FxPreset preset;
    for (std::string& id : layer_ids) {
        // The outer braces build the layer and the inner ones its PluginLayer base, which is where
        // both fields live.
        preset.layers.push_back(F0FxLayer{{.package_id = std::move(id), .enabled = true}});
    }
    preset.parameters = std::move(parameters);
    return preset;
}

// Gives the error of a validation that is expected to fail. EXPECT_FALSE records a failure but
// does not stop the test, so a result must be returned even when validation succeeded. Calling
// error() on a successful result would be undefined, hence the stand-by Extension error, which
// equals none of the errors expected here.
F0FxPresetError error_of(const std::expected<void, F0FxPresetError>& result) {
    EXPECT_FALSE(result.has_value());
    return result ? F0FxPresetError::of(Kind::Extension, "<no error>") : result.error();
}

TEST(F0FxPreset, EmptyPresetTextRoundTrips) {
    const F0FxPreset empty;
    const auto text = empty.to_text();
    ASSERT_TRUE(text);
    // Empty lists and maps stay on one line, and the text ends at the closing parenthesis without
    // a newline.
    EXPECT_EQ(*text, "(\n"
                     "  schema: \"velmora.f0fxp/v1\",\n"
                     "  layers: [],\n"
                     "  parameters: {},\n"
                     ")");
    const auto read = F0FxPreset::parse(*text, F0FxCatalog{});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, empty);
}

// Covers each value kind a parameter can hold except an object, with the exact layout, then reads
// the text back to show that nothing was lost.
TEST(F0FxPreset, FullTextRoundTripsAndKeepsNumberKinds) {
    F0FxPreset preset = preset_with({"pitch.wobble", "pitch.tilt"});
    preset.layers[1].enabled = false;
    // The keys are listed out of order on purpose. The map sorts them by bytes, so the text starts
    // with count and curve and ends with none and on.
    preset.parameters["pitch.wobble"] = {{"depth", value(2.0)},
                                         {"count", value(2)},
                                         {"neg", value(-3)},
                                         {"on", value(true)},
                                         {"mode", value("soft")},
                                         {"none", value(nullptr)},
                                         {"curve", value(json::parse("[[[[1, 2.5]]]]"))}};
    // A package entry without values is still an entry: it must be written as {} and read back, or
    // the comparison with the original preset would fail.
    preset.parameters["pitch.tilt"] = {};

    const auto text = preset.to_text();
    ASSERT_TRUE(text);
    // Layers keep their chain order, wobble before tilt, while the parameter map puts tilt first.
    // The curve shows where the layout stops at depth 6: the record is level 1, parameters 2, the
    // package 3 and the three outer arrays 4 to 6, so the innermost array, at level 7, is written
    // inline as [1, 2.5].
    EXPECT_EQ(*text, "(\n"
                     "  schema: \"velmora.f0fxp/v1\",\n"
                     "  layers: [\n"
                     "    (\n"
                     "      package_id: \"pitch.wobble\",\n"
                     "      enabled: true,\n"
                     "    ),\n"
                     "    (\n"
                     "      package_id: \"pitch.tilt\",\n"
                     "      enabled: false,\n"
                     "    ),\n"
                     "  ],\n"
                     "  parameters: {\n"
                     "    \"pitch.tilt\": {},\n"
                     "    \"pitch.wobble\": {\n"
                     "      \"count\": 2,\n"
                     "      \"curve\": [\n"
                     "        [\n"
                     "          [\n"
                     "            [1, 2.5],\n"
                     "          ],\n"
                     "        ],\n"
                     "      ],\n"
                     "      \"depth\": 2.0,\n"
                     "      \"mode\": \"soft\",\n"
                     "      \"neg\": -3,\n"
                     "      \"none\": (),\n"
                     "      \"on\": true,\n"
                     "    },\n"
                     "  },\n"
                     ")");

    const auto read = F0FxPreset::parse(*text, F0FxCatalog{});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, preset);
    // The JSON library's equality treats 2 and 2.0 as equal, so the number kinds are asked for
    // directly. is_number_integer also holds for unsigned numbers, so it does not matter which of
    // the two integer kinds the reader produces.
    const auto& wobble = read->parameters.at("pitch.wobble");
    EXPECT_TRUE(wobble.at("depth").value.is_number_float());
    EXPECT_TRUE(wobble.at("count").value.is_number_integer());
    EXPECT_TRUE(wobble.at("none").value.is_null());
}

TEST(F0FxPreset, TypeNamesAreOptionalButChecked) {
    const std::string named = R"(F0FxPreset(schema: "velmora.f0fxp/v1",
        layers: [F0FxLayer(package_id: "a", enabled: false)], parameters: {"a": {"k": 1}}))";
    // Besides leaving out the type names, this text lists the fields of both records in another
    // order, which must make no difference to the result.
    const std::string bare = R"((parameters: {"a": {"k": 1}}, layers: [(enabled: false, package_id: "a")],
        schema: "velmora.f0fxp/v1"))";
    const auto a = F0FxPreset::parse(named, F0FxCatalog{});
    const auto b = F0FxPreset::parse(bare, F0FxCatalog{});
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(*a, *b);

    // A type name that is written must match exactly. The reported span covers the name itself,
    // columns 1 to 6, with an end column one past its last character.
    const auto wrong =
        F0FxPreset::parse(R"(Preset(schema: "velmora.f0fxp/v1", layers: [], parameters: {}))", F0FxCatalog{});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, Kind::Notation);
    EXPECT_EQ(wrong.error().message(),
              "preset object notation: 1:1-1:7: Expected struct `F0FxPreset` but found `Preset`");
    // PluginLayer is the base type of F0FxLayer and has the same fields, yet its name is refused:
    // a layer is read under its own name alone.
    const auto wrong_layer = F0FxPreset::parse(
        R"((schema: "velmora.f0fxp/v1", layers: [PluginLayer(package_id: "a", enabled: true)], parameters: {}))",
        F0FxCatalog{});
    ASSERT_FALSE(wrong_layer);
    EXPECT_EQ(wrong_layer.error().kind, Kind::Notation);
}

// Compares whole messages, including positions, so a change to the reader's wording or spans shows
// up here.
TEST(F0FxPreset, ReadingIsStrict) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Spans exclude their end column: extra occupies columns 58 to 62 and is reported as
    // 1:58-1:63. A missing field has no place of its own, so its error points at the last token
    // before the closing parenthesis: the ] in column 39 when parameters is missing, and the
    // string "a" in columns 52 to 54 when enabled is.
    const Case cases[] = {
        {R"((schema: "velmora.f0fxp/v1", layers: [], parameters: {}, extra: 1))",
         "preset object notation: 1:58-1:63: Unexpected field named `extra` in `F0FxPreset`, expected one of "
         "`schema`, `layers`, or `parameters` instead"},
        {R"((schema: "velmora.f0fxp/v1", layers: [], layers: [], parameters: {}))",
         "preset object notation: 1:42-1:48: Unexpected duplicate field named `layers` in `F0FxPreset`"},
        {R"((schema: "velmora.f0fxp/v1", layers: []))",
         "preset object notation: 1:39-1:40: Unexpected missing field named `parameters` in `F0FxPreset`"},
        {R"((schema: "velmora.f0fxp/v1", layers: [], parameters: {}) x)",
         "preset object notation: 1:57-1:58: Non-whitespace trailing characters"},
        {R"((schema: "velmora.f0fxp/v1", layers: [(package_id: "a")], parameters: {}))",
         "preset object notation: 1:52-1:55: Unexpected missing field named `enabled` in `F0FxLayer`"},
        {R"((schema: "velmora.f0fxp/v1", layers: [(package_id: "a", enabled: true, on: 1)], parameters: {}))",
         "preset object notation: 1:72-1:74: Unexpected field named `on` in `F0FxLayer`, expected either "
         "`package_id` or `enabled` instead"},
        {R"((schema: 1, layers: [], parameters: {}))", "preset object notation: 1:9-1:10: Expected string"},
    };
    for (const Case& c : cases) {
        // The empty catalogue leaves parameter values unchecked, and the Notation kind confirms
        // that reading failed rather than validation.
        const auto read = F0FxPreset::parse(c.text, F0FxCatalog{});
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().kind, Kind::Notation) << c.text;
        EXPECT_EQ(read.error().message(), c.message) << c.text;
    }
    // A comment after the record is fine; a key repeated in a map keeps its
    // last value.
    const auto read = F0FxPreset::parse(
        R"((schema: "velmora.f0fxp/v1", layers: [(package_id: "a", enabled: true)], parameters: {"a": {"k": 1, "k": 2}})
        // saved by hand)",
        F0FxCatalog{});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->parameters.at("a").at("k"), value(2));
}

TEST(F0FxPreset, ValidationOfSchemaAndLayers) {
    struct Case {
        F0FxPreset preset;
        F0FxPresetError error;
    };
    // The schema tag is compared byte for byte, so neither a trailing blank nor another letter
    // case is forgiven, and the error repeats the tag untrimmed.
    F0FxPreset trailing_blank;
    trailing_blank.schema = "velmora.f0fxp/v1 ";
    F0FxPreset upper;
    upper.schema = "VELMORA.F0FXP/V1";
    // The order of checks decides which error wins. Ids " a" and "a" are duplicates because both
    // trim to "a". In "a", "", "a" the blank second layer is met before the repeated third. With
    // parameter entries c and b, both without a layer, b is reported because the map is walked in
    // key order.
    const Case cases[] = {
        {trailing_blank, F0FxPresetError::of(Kind::Schema, "velmora.f0fxp/v1 ")},
        {upper, F0FxPresetError::of(Kind::Schema, "VELMORA.F0FXP/V1")},
        {preset_with({" a", "a"}), F0FxPresetError::of(Kind::DuplicatePackage, "a")},
        {preset_with({"a", "", "a"}), F0FxPresetError::of(Kind::EmptyPackage)},
        {preset_with({"  "}), F0FxPresetError::of(Kind::EmptyPackage)},
        {preset_with({"a"}, {{"b", {}}}), F0FxPresetError::of(Kind::ParametersWithoutLayer, "b")},
        {preset_with({"a"}, {{"c", {}}, {"b", {}}}), F0FxPresetError::of(Kind::ParametersWithoutLayer, "b")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.preset.validate(F0FxCatalog{})), c.error) << c.error.message();
    }

    // A disabled layer still counts as a layer for its parameters. The entries "a" and " a" are
    // separate map keys, and both trim to the id of that one layer.
    F0FxPreset disabled = preset_with({"a"}, {{"a", {{"k", value(1)}}}, {" a", {}}});
    disabled.layers[0].enabled = false;
    EXPECT_TRUE(disabled.validate(F0FxCatalog{}));
}

TEST(F0FxPreset, ValuesMustFitTheirControls) {
    F0FxCatalog catalog;
    catalog.insert_control("fx", control("steps", PluginControlType::Integer, 0.0, 10.0));
    catalog.insert_control("fx", control("amount", PluginControlType::Number, 0.0, 10.0));
    catalog.insert_control("fx", control("free", PluginControlType::Number));
    catalog.insert_control("fx", control("on", PluginControlType::Boolean));
    catalog.insert_control("fx", control("name", PluginControlType::String));
    PluginControl mode = control("mode", PluginControlType::Choice);
    // The value and the label differ only in case, so the cases below can tell which of the two is
    // compared.
    mode.choices = {{.value = "soft", .label = "Soft"}, {.value = "hard", .label = "Hard"}};
    catalog.insert_control("fx", mode);
    // With no choices to match, this control accepts nothing, not even an empty string.
    catalog.insert_control("fx", control("empty_choice", PluginControlType::Choice));
    // Registered without controls, which is not the same as being absent: keys of this package are
    // rejected, while keys of an unregistered one go unchecked.
    catalog.insert_package("bare");

    struct Case {
        const char* key;
        json value;
        bool fits;
    };
    // Bounds are inclusive, so 0 and 10 fit steps while -1 and 11 do not. An Integer control wants
    // the integer kind, so 7.0 fails although it is whole, but a Number control takes 7 as well as
    // 7.5. A Boolean is no number and 1 is no Boolean. Without bounds 1e300 passes, yet infinity
    // does not. A choice matches its stored value, so "hard" fits and the label "Soft" does not.
    const Case cases[] = {
        {"steps", 0, true},      {"steps", 10, true},   {"steps", 7, true},          {"steps", -1, false},
        {"steps", 11, false},    {"steps", 7.0, false}, {"steps", "7", false},       {"amount", 7.5, true},
        {"amount", 10.0, true},  {"amount", 7, true},   {"amount", 10.5, false},     {"amount", -0.1, false},
        {"amount", true, false}, {"free", 1e300, true}, {"free", INFINITY, false},   {"on", false, true},
        {"on", 1, false},        {"name", "", true},    {"name", nullptr, false},    {"mode", "hard", true},
        {"mode", "Soft", false}, {"mode", 1, false},    {"empty_choice", "", false},
    };
    for (const Case& c : cases) {
        // Each preset carries a single value, so an error can only concern that value.
        const F0FxPreset preset = preset_with({"fx"}, {{"fx", {{c.key, value(c.value)}}}});
        const auto result = preset.validate(catalog);
        if (c.fits) {
            EXPECT_TRUE(result) << c.key << " " << c.value.dump();
        } else {
            // The whole error is compared, so it must also name the package and the key. In the
            // failure text the infinity case prints as null, since JSON has no notation for it.
            EXPECT_EQ(error_of(result), F0FxPresetError::of(Kind::InvalidValue, "fx", c.key))
                << c.key << " " << c.value.dump();
        }
    }

    // Keys outside the pitch controls, and any key of a package without
    // controls, are unknown.
    EXPECT_EQ(error_of(preset_with({"fx"}, {{"fx", {{"other", value(1)}}}}).validate(catalog)),
              F0FxPresetError::of(Kind::UnknownParameter, "fx", "other"));
    EXPECT_EQ(error_of(preset_with({"bare"}, {{"bare", {{"k", value(1)}}}}).validate(catalog)),
              F0FxPresetError::of(Kind::UnknownParameter, "bare", "k"));
    // Packages the catalogue lacks, or a key with a leading blank, pass
    // unchecked; so does everything with an empty catalogue.
    EXPECT_TRUE(preset_with({"gone"}, {{"gone", {{"k", value("x")}}}}).validate(catalog));
    // The trimmed key finds the layer fx, but the catalogue holds no package under " fx", so 99 is
    // not measured against the maximum of 10.
    EXPECT_TRUE(preset_with({"fx"}, {{" fx", {{"steps", value(99)}}}}).validate(catalog));
    EXPECT_TRUE(preset_with({"fx"}, {{"fx", {{"steps", value(99)}}}}).validate(F0FxCatalog{}));
}

// Shows that parse goes on to validate with the catalogue it is given: the text is well formed,
// but 7.0 reads as a float and steps is an Integer control.
TEST(F0FxPreset, ParseValidatesAgainstTheCatalogue) {
    F0FxCatalog catalog;
    catalog.insert_control("fx", control("steps", PluginControlType::Integer, 0.0, 10.0));
    const std::string text =
        R"((schema: "velmora.f0fxp/v1", layers: [(package_id: "fx", enabled: true)], parameters: {"fx": {"steps": 7.0}}))";
    const auto read = F0FxPreset::parse(text, catalog);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "package `fx` parameter `steps` has an invalid value");
    // The same text passes with an empty catalogue, so the failure above came from the control and
    // not from reading.
    EXPECT_TRUE(F0FxPreset::parse(text, F0FxCatalog{}));
}

TEST(F0FxPreset, TooDeepValueFailsToWrite) {
    json deep = 1;
    for (int i = 0; i < 130; ++i) {
        // Each pass wraps the value in one more array, giving 130 levels around the number 1.
        // Calling json::array makes the wrapping explicit, since plain braces around a single JSON
        // value may copy it instead.
        deep = json::array({deep});
    }
    const F0FxPreset preset = preset_with({"fx"}, {{"fx", {{"k", value(deep)}}}});
    const auto text = preset.to_text();
    ASSERT_FALSE(text);
    // The writer reports the failure as an error and returns no partial text. write_preset_atomic
    // passes this message on inside a Write error.
    EXPECT_EQ(text.error(), F0FxPresetError::of(Kind::Notation,
                                                "nesting limit exceeded while writing object-notation text"));
}

TEST(F0FxPresetError, Messages) {
    // One entry for each error kind, built by hand so that the wording is tested apart from the
    // code that raises it. The id " b" keeps its blank in the message, because message() does not
    // trim.
    const std::pair<F0FxPresetError, const char*> cases[] = {
        {F0FxPresetError::of(Kind::Extension), "preset path must end with .f0fxp.ron"},
        {F0FxPresetError::io(Kind::Read, base::io_error_from_errno(2)),
         "read preset: No such file or directory (os error 2)"},
        {F0FxPresetError::io(Kind::Write, base::io_error_from_errno(13)),
         "write preset: Permission denied (os error 13)"},
        {F0FxPresetError::of(Kind::Notation, "1:1: Expected comma"),
         "preset object notation: 1:1: Expected comma"},
        {F0FxPresetError::of(Kind::Schema, "v2"), "unsupported preset schema `v2`"},
        {F0FxPresetError::of(Kind::EmptyPackage), "preset package id is empty"},
        {F0FxPresetError::of(Kind::DuplicatePackage, "a"), "preset contains duplicate package `a`"},
        {F0FxPresetError::of(Kind::ParametersWithoutLayer, " b"),
         "preset parameters reference package ` b` absent from layers"},
        {F0FxPresetError::of(Kind::UnknownParameter, "p", "k"),
         "package `p` has unknown or non-pitch parameter `k`"},
        {F0FxPresetError::of(Kind::InvalidValue, "p", "k"), "package `p` parameter `k` has an invalid value"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST(F0FxCatalog, Insertion) {
    F0FxCatalog catalog;
    // A blank id, whether empty or only spaces, registers nothing, and a control passed with one
    // is dropped along with it.
    catalog.insert_package(" ");
    catalog.insert_control("", control("k", PluginControlType::Number));
    EXPECT_TRUE(catalog.packages.empty());

    // The package is registered before the control key is looked at, so a key starting with an
    // underscore is left out but its package remains, with no controls.
    catalog.insert_control(" fx", control("_hidden", PluginControlType::Number));
    ASSERT_TRUE(catalog.packages.contains(" fx")); // registered as passed, untrimmed
    EXPECT_TRUE(catalog.packages.at(" fx").empty());

    // This package is separate from " fx" above, as ids are compared exactly. The second k
    // replaces the first as a whole and the empty key is a valid one, so two controls remain.
    catalog.insert_control("fx", control("k", PluginControlType::Number, 0.0));
    catalog.insert_control("fx", control("k", PluginControlType::Integer));
    catalog.insert_control("fx", control("", PluginControlType::String));
    catalog.insert_package("fx"); // keeps the controls
    ASSERT_EQ(catalog.packages.at("fx").size(), 2u);
    EXPECT_EQ(catalog.packages.at("fx").at("k").control_type, PluginControlType::Integer);
    EXPECT_TRUE(catalog.packages.at("fx").contains(""));
}

} // namespace
} // namespace editor::f0fxp
