#!/usr/bin/python3
"""The include-graph check on small planted trees: it fails on a folder cycle,
on an include of the editor from libs/ and on an include against the editor's
layers, and passes a layered tree."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-include-graph.py")


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_check(files, arguments=()):
    with tempfile.TemporaryDirectory() as root:
        plant(root, files)
        result = subprocess.run([sys.executable, CHECK, *arguments, root], capture_output=True, text=True)
        return result.returncode, result.stdout


LAYERED = {
    "editor/score/note.h": "#pragma once\n",
    "editor/settings/app_settings.h": '#include "editor/score/note.h"\n',
    "editor/ui/theme/fonts.h": "#pragma once\n",
    "editor/ui/foundation/icons.h": '#include "editor/ui/theme/fonts.h"\n#include "editor/settings/app_settings.h"\n',
    "editor/ui/application/app.cpp": '#include "editor/ui/foundation/icons.h"\n#include "app.h"\n',
    "editor/ui/application/app.h": "#pragma once\n",
    # Tests may include any layer, and be included by the fixtures of others.
    "editor/score/tests/note_test.cpp": '#include "editor/ui/application/app.h"\n',
    "editor/main.cpp": '#include "editor/ui/application/app.h"\n',
    "engine/score/label.h": "#pragma once\n",
    "engine/studio/server.cpp": '#include "engine/score/label.h"\n',
    "libs/base/io.h": "#pragma once\n",
    "libs/base/io.cpp": '#include "base/io.h"\n',
}


class CheckIncludeGraph(unittest.TestCase):
    def test_a_layered_tree_passes(self):
        status, out = run_check(LAYERED)
        self.assertEqual(status, 0, out)

    def test_cycles_and_upward_includes_fail(self):
        cases = [
            # (planted file, its text, words the report must hold)
            ("editor/score/note.cpp", '#include "editor/ui/foundation/icons.h"\n',
             ["cycle", "editor/score", "editor/settings", "editor/ui/foundation",
              "editor/score/note.cpp -> editor/ui/foundation/icons.h"]),
            # Two folders of ui/ count apart.
            ("editor/ui/theme/fonts.cpp", '#include "editor/ui/foundation/icons.h"\n',
             ["cycle", "editor/ui/foundation, editor/ui/theme"]),
            # A quoted include resolved beside the including file.
            ("editor/ui/theme/palette.cpp", '#include "../foundation/icons.h"\n',
             ["cycle", "editor/ui/theme/palette.cpp -> editor/ui/foundation/icons.h"]),
            ("engine/score/label.cpp", '#include "engine/studio/server.cpp"\n',
             ["cycle", "engine/score, engine/studio"]),
            ("libs/base/editor_hook.cpp", '#include "editor/score/note.h"\n',
             ["libs/base/editor_hook.cpp -> editor/score/note.h"]),
        ]
        for path, text, words in cases:
            with self.subTest(path=path):
                status, out = run_check({**LAYERED, path: text})
                self.assertEqual(status, 1, out)
                for word in words:
                    self.assertIn(word, out)

    def test_layers(self):
        layers = ["--layer", "core:.,score,settings", "--layer", "ui:ui"]
        status, out = run_check(LAYERED, layers)
        self.assertEqual(status, 0, out)
        cases = [
            # (planted file, its text, words the report must hold)
            ("editor/settings/theme_choice.h", '#include "editor/ui/theme/fonts.h"\n',
             ["editor/settings (core) includes editor/ui/theme of a later layer (ui)",
              "editor/settings/theme_choice.h -> editor/ui/theme/fonts.h"]),
            ("editor/workers/job.cpp", '#include "editor/score/note.h"\n',
             ["editor/workers is in none of the editor's layers"]),
        ]
        for path, text, words in cases:
            with self.subTest(path=path):
                status, out = run_check({**LAYERED, path: text}, layers)
                self.assertEqual(status, 1, out)
                for word in words:
                    self.assertIn(word, out)
                # Without the layers, neither is a fault.
                status, out = run_check({**LAYERED, path: text})
                self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
