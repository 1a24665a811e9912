#!/usr/bin/python3
"""The namespace check on small planted trees: a tree whose files are in their
folders' namespaces passes, and each file planted in another folder's
namespace, or in a made-up one, fails with its path and namespace."""

import unittest

from planted_tree import run_on_tree


def run_check(files):
    return run_on_tree("check-namespaces.py", files)


IN_PLACE = {
    "editor/paths.h": "namespace editor {\nint data_home();\n}\n",
    "editor/score/note.h": (
        "#pragma once\n"
        "namespace editor::score {\n"
        "struct Note {\n    int key = 0;\n};\n"
        "namespace detail {\nint clamp(int key);\n} // namespace detail\n"
        "} // namespace editor::score\n"),
    # A sub-namespace of the folder's own, and nested blocks written apart.
    "editor/score/tests/note_test.cpp": (
        "namespace editor {\nnamespace score::testing {\nNote note();\n}\n}\n"
        "namespace {\nint helper() { return 1; }\n}\n"),
    # Forward declarations of another folder's types, an anonymous namespace
    # at file scope, and specialisations in std and fmt.
    "editor/ui/shell/title_bar.cpp": (
        "namespace editor::score {\nstruct Note;\nenum class Mode : int;\n}\n"
        "namespace {\nconstexpr int kGap = 2;\n}\n"
        "namespace std {\ntemplate <> struct hash<editor::score::Note> {};\n}\n"
        "namespace editor::ui {\nvoid title_bar() { const char* text = \"namespace x {\"; }\n}\n"),
    # A ui/ folder on the file's path may name a namespace below editor::ui.
    "editor/ui/editor/voice_rail/strip.h": "namespace editor::ui::voice_rail {\nvoid strip();\n}\n",
    "editor/ui/piano_roll/tests/roll_fixture.h": "namespace editor::ui::roll_test {\nint fixture();\n}\n",
    "editor/test_support/window.h": "namespace test_support {\nint window();\n}\n",
    "editor/main.cpp": "int main() { return 0; }\n",
    "engine/error.h": "namespace engine {\nstruct Error {};\n}\n",
    "engine/score/label.cpp": (
        "// namespace engine { in a comment\n"
        "namespace engine::score {\nint label() {\n    return R\"(namespace engine {)\"[0] + 1'000;\n}\n}\n"),
    "engine/tests/error_test.cpp": "namespace engine {\nnamespace {\nint probe();\n}\n}\n",
}


class CheckNamespaces(unittest.TestCase):
    def test_a_tree_in_its_folders_namespaces_passes(self):
        status, out = run_check(IN_PLACE)
        self.assertEqual(status, 0, out)

    def test_a_file_out_of_its_folders_namespace_fails(self):
        cases = [
            # (planted file, its text, the report's line)
            ("engine/hooks/chain.h", "namespace engine {\nstruct Chain {};\n}\n",
             "engine/hooks/chain.h: namespace engine is not the folder's (engine::hooks)"),
            # Another folder's name, also when only an anonymous block holds the code.
            ("editor/ui/shell/settings/dialog.cpp",
             "namespace editor::settings {\nnamespace {\nvoid page() {}\n}\n}\n",
             "editor/ui/shell/settings/dialog.cpp: namespace editor::settings is not the folder's (editor::ui)"),
            # A name below editor::ui that is no folder on the file's path.
            ("editor/ui/shell/chrome_colors.h", "namespace editor::ui::chrome {\nconstexpr int kWhite = 1;\n}\n",
             "editor/ui/shell/chrome_colors.h: namespace editor::ui::chrome is not the folder's (editor::ui)"),
            ("editor/ui/theme/icons.h", "namespace editor::ui::foundation {\nint icon();\n}\n",
             "editor/ui/theme/icons.h: namespace editor::ui::foundation is not the folder's (editor::ui)"),
            # Nested blocks that add up to another folder's namespace.
            ("editor/shell/progress.h", "namespace editor {\nnamespace render_data {\nint rows();\n}\n}\n",
             "editor/shell/progress.h: namespace editor::render_data is not the folder's (editor::shell)"),
            # Code right in the editor's namespace around a correct block.
            ("editor/diagnostics/panic.h",
             "namespace editor {\nvoid panic();\nnamespace diagnostics {\nint code();\n}\n}\n",
             "editor/diagnostics/panic.h: namespace editor is not the folder's (editor::diagnostics)"),
            # A type defined (not only declared) in another folder's namespace.
            ("editor/models/catalog.h", "namespace editor::score {\nstruct Voice {\n    int id;\n};\n}\n",
             "editor/models/catalog.h: namespace editor::score is not the folder's (editor::models)"),
            ("engine/onnx/tests/kit.h", "namespace kit {\nint init();\n}\n",
             "engine/onnx/tests/kit.h: namespace kit is not the folder's (engine::onnx)"),
        ]
        for path, text, line in cases:
            with self.subTest(path=path):
                status, out = run_check({**IN_PLACE, path: text})
                self.assertEqual(status, 1, out)
                self.assertIn(line, out.splitlines())


if __name__ == "__main__":
    unittest.main()
