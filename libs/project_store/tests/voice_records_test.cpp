// Plug-in layers and the tone shape: object-notation and legacy JSON readers,
// writers and equality.

#include "project_store/plugin_layer.h"
#include "project_store/vietnamese_tone_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace project_store {
namespace {

using Layers = std::vector<PluginLayer>;

// The accepted texts show what the reader tolerates: `enabled` falls back to true when absent, the
// struct name in front is optional, fields may come in a different order, and the unknown field
// `x` is skipped along with its nested value.
TEST(PluginLayerText, ReadsWithDefaultsAndRefusesBrokenLayers) {
    EXPECT_EQ(base::from_object_notation<PluginLayer>(R"((package_id: "a"))").value(),
              (PluginLayer{"a", true}));
    EXPECT_EQ(base::from_object_notation<PluginLayer>(
                  R"(PluginLayer(enabled: false, package_id: "b", x: [(y: 1)]))")
                  .value(),
              (PluginLayer{"b", false}));
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text breaks one rule: a required field is missing, a field is repeated, the struct name
    // is wrong, or text follows the closing parenthesis.
    const Case cases[] = {
        {"(enabled: true)", "Unexpected missing field named `package_id` in `PluginLayer`"},
        {R"((package_id: "a", package_id: "b"))",
         "Unexpected duplicate field named `package_id` in `PluginLayer`"},
        {R"(Layer(package_id: "a"))", "Expected struct `PluginLayer` but found `Layer`"},
        {R"((package_id: "a") x)", "Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        auto layer = base::from_object_notation<PluginLayer>(c.text);
        // ASSERT rather than EXPECT, because the next line reads the error, which exists only when
        // the read failed.
        ASSERT_FALSE(layer.has_value()) << c.text;
        EXPECT_EQ(layer.error().message, c.message) << c.text;
    }
}

TEST(PluginLayerText, WritesBothFields) {
    // The quotes inside the second id make the writer escape them. One layer is enabled and one is
    // not, so a writer that left out the default value would fail too.
    const Layers layers = {{"pkg.one", true}, {"pkg \"two\"", false}};
    EXPECT_EQ(base::to_object_notation(layers, {}).value(),
              R"([(package_id:"pkg.one",enabled:true),(package_id:"pkg \"two\"",enabled:false)])");
    EXPECT_EQ(base::from_object_notation<Layers>(base::to_object_notation(layers, {}).value()).value(),
              layers);
}

TEST(PluginLayerLegacyJson, ObjectsArraysAndTheirErrors) {
    // In the array form position decides the field: `package_id` first, then `enabled`. `["c"]`
    // stops after the first value, so `enabled` takes its default, true.
    EXPECT_EQ(base::from_json_text<Layers>(R"([{"package_id": "a"}, ["b", false], ["c"]])").value(),
              (Layers{{"a", true}, {"b", false}, {"c", true}}));
    struct Case {
        const char* text;
        const char* message;
    };
    // The lone object fails at the outer level, where a list of layers is expected, before its
    // `package_id` matters. The other texts fail on an element inside the list.
    const Case cases[] = {
        {R"([5])", "invalid type: integer `5`, expected struct PluginLayer"},
        {R"({"package_id": "a"})", "invalid type: map, expected a sequence"},
        {R"([{"enabled": true}])", "missing field `package_id`"},
        {R"([{"package_id": "a", "package_id": "b"}])", "duplicate field `package_id`"},
    };
    for (const Case& c : cases) {
        auto layers = base::from_json_text<Layers>(c.text);
        ASSERT_FALSE(layers.has_value()) << c.text;
        EXPECT_EQ(layers.error().message, c.message) << c.text;
    }
}

TEST(ToneShapeText, AbsentFieldsTakeTheDefaultShape) {
    const VietnameseToneShape defaults;
    EXPECT_EQ(base::from_object_notation<VietnameseToneShape>("()").value(), defaults);
    // Only `compression` is given, with a value other than its default of 1. The remaining
    // defaults are spelled out below as numbers, so changing one in the struct fails here.
    auto partial = base::from_object_notation<VietnameseToneShape>("VietnameseToneShape(compression: 0.5)");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->compression, 0.5f);
    EXPECT_EQ(partial->attack_ms, 80.0f);
    EXPECT_EQ(partial->release_ms, 120.0f);
    EXPECT_EQ(partial->plateau_ms, 80.0f);
    EXPECT_EQ(partial->easing, (std::array<float, 4>{0.0f, 0.0f, 0.58f, 1.0f}));

    // Whole numbers keep a ".0" when written, and `easing` comes out in parentheses like a tuple,
    // not in square brackets.
    EXPECT_EQ(base::to_object_notation(defaults, {}).value(),
              "(compression:1.0,attack_ms:80.0,release_ms:120.0,plateau_ms:80.0,easing:(0.0,0.0,0.58,1.0))");

    // Three values are refused, not filled up with a default for the fourth.
    auto short_easing = base::from_object_notation<VietnameseToneShape>("(easing: (0.0, 0.5, 1.0))");
    ASSERT_FALSE(short_easing.has_value());
    EXPECT_EQ(short_easing.error().message, "Expected an array of length 4 but found only 3 elements");
    auto repeated = base::from_object_notation<VietnameseToneShape>("(attack_ms: 1, attack_ms: 2)");
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error().message,
              "Unexpected duplicate field named `attack_ms` in `VietnameseToneShape`");
}

TEST(ToneShapeLegacyJson, ObjectOrArrayOfValues) {
    // Whole JSON numbers are accepted for float fields, and `compression`, absent here, keeps its
    // default.
    auto object =
        base::from_json_text<VietnameseToneShape>(R"({"release_ms": 10, "easing": [0, 0.25, 0.5, 1]})");
    ASSERT_TRUE(object.has_value()) << object.error().text();
    EXPECT_EQ(object->release_ms, 10.0f);
    EXPECT_EQ(object->compression, 1.0f);
    EXPECT_EQ(object->easing, (std::array<float, 4>{0.0f, 0.25f, 0.5f, 1.0f}));
    // The values are taken in the order compression, attack, release, plateau, easing, the same
    // order as in the braces below.
    auto array = base::from_json_text<VietnameseToneShape>("[0.5, 1, 2, 3, [0, 0, 1, 1]]");
    ASSERT_TRUE(array.has_value()) << array.error().text();
    EXPECT_EQ(*array, (VietnameseToneShape{0.5f, 1.0f, 2.0f, 3.0f, {0.0f, 0.0f, 1.0f, 1.0f}}));
    auto wrong = base::from_json_text<VietnameseToneShape>("\"shape\"");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "invalid type: string \"shape\", expected struct VietnameseToneShape");
}

TEST(ToneShapeEquality, FloatsCompareNumerically) {
    VietnameseToneShape a;
    VietnameseToneShape b;
    // Negative and positive zero differ in their bits but compare equal, so a bytewise comparison
    // would fail here.
    b.easing[0] = -0.0f;
    EXPECT_EQ(a, b);
    // NaN is unequal to itself, so a shape holding one differs even from itself.
    b.easing[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(b, b);
    b = a;
    // The next float above 80 is the smallest possible change, so equality with a tolerance would
    // fail. The assignment before it clears the NaN, which would make the shapes differ anyway.
    b.plateau_ms = std::nextafter(80.0f, 81.0f);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace project_store
