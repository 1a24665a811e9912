#!/usr/bin/python3
"""The toolkit-text check on small planted trees: a tree whose drawing calls
take literals, translations and bounded texts passes; each call planted with
a text from elsewhere (a name, a member, a joined text, a text field, a view
without its end) fails with its file, line and argument."""

import unittest

from planted_tree import run_on_tree

# The bound as the tree declares it: what its functions give is read from here.
BOUND_HEADER = """#pragma once
namespace editor::ui::foundation {
inline constexpr std::size_t kMaxDrawnTextBytes = 16000;
std::string_view bounded_text(std::string_view text, std::size_t max_bytes = kMaxDrawnTextBytes);
void bounded_label(std::string_view text, std::size_t max_bytes = kMaxDrawnTextBytes);
std::string bounded_string(std::string_view text, std::string_view id = {},
                           std::size_t max_bytes = kMaxDrawnTextBytes);
bool bounded_field(const char* id, std::string& text, std::size_t max_bytes);
}
"""

BOUND_SOURCE = """#include "editor/ui/foundation/text_bound.h"
namespace editor::ui::foundation {
void bounded_label(std::string_view text, std::size_t max_bytes) {
    const std::string_view shown = bounded_text(text, max_bytes);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}
bool bounded_field(const char* id, std::string& text, std::size_t max_bytes) {
    return ImGui::InputText(id, text.data(), max_bytes + 1);
}
}
"""

# Every accepted form, once.
ACCEPTED = """#include "editor/ui/foundation/text_bound.h"
namespace editor::ui {
constexpr std::string_view kHint = "Type here";
void panel(settings::UiLanguage language, const Cast& cast, ImDrawList& draw, bool wide) {
    ImGui::Begin("panel");  // a literal: ImGui::Text(cast.name.c_str()) in a comment
    ImGui::Button(foundation::tr_id(language, "voice-delete").c_str());
    ImGui::Checkbox((foundation::tr_id(language, "voice-mute") + "##mute").c_str(), &mute);
    ImGui::BeginMenu(foundation::tr_id(language, "menu-file").append("###menu-file").c_str());
    ImGui::Selectable(foundation::bounded_string(cast.name, "##name").c_str(), false);
    ImGui::BeginCombo("##lang", foundation::bounded_string(cast.language_plugin_id).c_str());
    ImGui::Text("%d notes, %s", count, foundation::bounded_string(cast.name).c_str());
    ImGui::SetTooltip("%s", wide ? kHint.data() : foundation::tr_id(language, "hint").c_str());
    ImGui::TextDisabled("%.*s", static_cast<int>(view.size()), foundation::bounded_text(view).data());
    const std::string label = foundation::bounded_string(cast.name, "##enabled");
    ImGui::Checkbox(label.c_str(), &enabled);
    const std::string_view shown = foundation::bounded_text(cast.message);
    draw.AddText(ImVec2(0, 0), colour, shown.data(), shown.data() + shown.size());
    const char* begin = shown.data();
    draw.AddText(font, 11.0f, ImVec2(0, 0), colour, begin, begin + shown.size(), wrap);
    const std::string salt = fmt::format("##{}:{}", cast.package_id, cast.key);
    ImGui::BeginCombo(salt.c_str(), "");
    const auto glyph = PhIcon::Play.utf8();
    draw.AddText(ImVec2(0, 0), colour, glyph.data(), glyph.data() + 3);
    const std::string family = wide ? trid(settings, "settings-family") : std::string(kMixed);
    ImGui::BeginCombo("##family", family.c_str());
    ImGui::TextUnformatted(R"(raw "text" (with brackets))");
    ImGui::InputTextMultiline("##x", nullptr, 0) ;  // text fields are named below, not here
    ImGui::Begin(window->Name);  // a window begun before, by its own name
    // A drag's value format is printed into the toolkit's own small buffer.
    ImGui::DragFloat("##depth", &depth, 0.1f, 0.0f, 1.0f, drag_format(prefix, "%g").c_str());
    ImGui::End();
}
// A file-local helper whose every call hands it a literal.
void begin_panel(const char* id, bool wide) {
    ImGui::Begin(id);
}
void panels(bool wide) {
    begin_panel("toolbar", wide);
    begin_panel(wide ? "mixer_wide" : "mixer", wide);
}
// A char array no larger than the bound.
void counts(int running) {
    char button[64];
    fmt::format_to_n(button, sizeof button - 1, "{} running", running);
    ImGui::SmallButton(button);
}
}
"""
ACCEPTED_WITHOUT_FIELD = ACCEPTED.replace(
    '    ImGui::InputTextMultiline("##x", nullptr, 0) ;  // text fields are named below, not here\n', "")

TREE = {
    "editor/ui/foundation/text_bound.h": BOUND_HEADER,
    "editor/ui/foundation/text_bound.cpp": BOUND_SOURCE,
    "editor/ui/panel.cpp": ACCEPTED_WITHOUT_FIELD,
    # Tests draw what they like.
    "editor/ui/tests/panel_test.cpp": 'void t() { ImGui::Text(cast.name.c_str()); ImGui::InputText("##t", &s); }\n',
}


def run_check(files):
    return run_on_tree("check-toolkit-texts.py", files)


def planted(body):
    return "namespace editor::ui {\nvoid widget(const Cast& cast, ImDrawList& draw) {\n" + body + "}\n}\n"


class CheckToolkitTexts(unittest.TestCase):
    def test_literals_translations_and_bounded_texts_pass(self):
        status, out = run_check(TREE)
        self.assertEqual(status, 0, out)

    def test_a_text_not_bounded_fails(self):
        cases = [
            # (the call, the report's line; every call stands on line 3)
            ("    ImGui::TextUnformatted(cast.name.c_str());\n",
             "editor/ui/widget.cpp:3: ImGui::TextUnformatted: text argument 1 `cast.name.c_str()` is not bounded"),
            ('    ImGui::Checkbox((name + "##enabled").c_str(), &on);\n',
             'editor/ui/widget.cpp:3: ImGui::Checkbox: text argument 1 `(name + "##enabled").c_str()` '
             "is not bounded"),
            ("    ImGui::BeginCombo(\"##audio\", current.c_str());\n",
             "editor/ui/widget.cpp:3: ImGui::BeginCombo: text argument 2 `current.c_str()` is not bounded"),
            ('    ImGui::MenuItem("Import", shortcut.c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::MenuItem: text argument 2 `shortcut.c_str()` is not bounded"),
            ('    ImGui::SetTooltip("%s", cast.name.c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::SetTooltip: text argument 2 `cast.name.c_str()` is not bounded"),
            ('    ImGui::TextColored(colour, "%d: %s", n, line.c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::TextColored: text argument 4 `line.c_str()` is not bounded"),
            ("    ImGui::Text(cast.name.c_str());\n",
             "editor/ui/widget.cpp:3: ImGui::Text: text argument 1 `cast.name.c_str()` is not bounded"),
            # A translation that carries an argument may carry an outside text.
            ('    ImGui::TextUnformatted(foundation::tr_message(language, message).c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::TextUnformatted: text argument 1 "
             "`foundation::tr_message(language, message).c_str()` is not bounded"),
            # A bounded text joined to another is no longer bounded.
            ('    ImGui::Selectable((foundation::bounded_string(a) + b).c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::Selectable: text argument 1 "
             "`(foundation::bounded_string(a) + b).c_str()` is not bounded"),
            # Only the bound's own functions bound.
            ("    ImGui::Button(bounded_looking(cast.name).c_str());\n",
             "editor/ui/widget.cpp:3: ImGui::Button: text argument 1 `bounded_looking(cast.name).c_str()` "
             "is not bounded"),
            # A view read up to its NUL passes its bound.
            ("    ImGui::Selectable(foundation::bounded_text(cast.name).data());\n",
             "editor/ui/widget.cpp:3: ImGui::Selectable: text argument 1 "
             "`foundation::bounded_text(cast.name).data()` is a view without an end"),
            ("    draw.AddText(ImVec2(0, 0), colour, cast.name.data(), cast.name.data() + cast.name.size());\n",
             "editor/ui/widget.cpp:3: AddText: text argument 3 `cast.name.data()` is not bounded"),
            ("    draw.AddText(font, 11.0f, at, colour, begin, end, wrap);\n",
             "editor/ui/widget.cpp:3: AddText: text argument 5 `begin` is not bounded"),
            ('    ImGui::Begin(cast->name.c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::Begin: text argument 1 `cast->name.c_str()` is not bounded"),
            ('    ImGui::Begin(title.c_str());\n',
             "editor/ui/widget.cpp:3: ImGui::Begin: text argument 1 `title.c_str()` is not bounded"),
            ('    ImGui::DragScalar(control.label.c_str(), ImGuiDataType_U32, &value, 1.0f, &low, &high, "%u");\n',
             "editor/ui/widget.cpp:3: ImGui::DragScalar: text argument 1 `control.label.c_str()` is not bounded"),
            ('    ImGui::CollapsingHeader(group.label.c_str(), 0);\n',
             "editor/ui/widget.cpp:3: ImGui::CollapsingHeader: text argument 1 `group.label.c_str()` "
             "is not bounded"),
            ('    ImGui::InputText("##name", &cast.name);\n',
             "editor/ui/widget.cpp:3: ImGui::InputText: a text field draws the text it edits; "
             "use a bounded field (text_bound.h)"),
        ]
        for body, line in cases:
            with self.subTest(body=body.strip()):
                status, out = run_check({**TREE, "editor/ui/widget.cpp": planted(body)})
                self.assertEqual(status, 1, out)
                self.assertIn(line, out.splitlines())

    def test_a_variable_counts_by_its_nearest_value(self):
        cases = [
            # (the lines before the call, whether the check passes)
            ("    std::string label = foundation::bounded_string(cast.name);\n"
             "    label += cast.suffix;\n", False),
            ("    std::string label = foundation::bounded_string(cast.name);\n"
             "    label = cast.name;\n", False),
            ("    std::string label = cast.name;\n"
             "    label = foundation::bounded_string(cast.name);\n", True),
        ]
        for lines, passes in cases:
            with self.subTest(lines=lines):
                body = planted(lines + "    ImGui::Button(label.c_str());\n")
                status, out = run_check({**TREE, "editor/ui/widget.cpp": body})
                self.assertEqual(status, 0 if passes else 1, out)
                if not passes:
                    self.assertIn("editor/ui/widget.cpp:5: ImGui::Button: text argument 1 `label.c_str()` "
                                  "is not bounded", out.splitlines())

    def test_a_parameter_counts_by_every_call_of_its_file_local_function(self):
        helper = ("namespace editor::ui {\nvoid row(const char* label) {\n    ImGui::Button(label);\n}\n"
                  "void rows(const Cast& cast) {\n    row(\"##a\");\n    row(CALLED);\n}\n}\n")
        cases = [
            # (the second call's argument, a header that names the helper, passes)
            ('"##b"', None, True),
            ("cast.name.c_str()", None, False),
            # Named in a header, the helper may be called from other files.
            ('"##b"', "void row(const char* label);\n", False),
        ]
        for called, header, passes in cases:
            with self.subTest(called=called, header=header):
                files = {**TREE, "editor/ui/widget.cpp": helper.replace("CALLED", called)}
                if header:
                    files["editor/ui/widget.h"] = header
                status, out = run_check(files)
                self.assertEqual(status, 0 if passes else 1, out)
                if not passes:
                    self.assertIn("editor/ui/widget.cpp:3: ImGui::Button: text argument 1 `label` is not bounded",
                                  out.splitlines())
        # A char array larger than the bound is no bounded text.
        status, out = run_check({**TREE, "editor/ui/widget.cpp": planted(
            "    char big[20000];\n    ImGui::SmallButton(big);\n")})
        self.assertEqual(status, 1, out)
        self.assertIn("editor/ui/widget.cpp:4: ImGui::SmallButton: text argument 1 `big` is not bounded",
                      out.splitlines())

    def test_a_text_field_outside_the_bound_fails_and_inside_passes(self):
        status, out = run_check({**TREE, "editor/ui/panel.cpp": ACCEPTED})
        self.assertEqual(status, 1, out)
        self.assertIn("editor/ui/panel.cpp:27: ImGui::InputTextMultiline: a text field draws the text it edits; "
                      "use a bounded field (text_bound.h)", out.splitlines())


if __name__ == "__main__":
    unittest.main()
