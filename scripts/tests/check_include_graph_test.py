#!/usr/bin/python3
"""The include-graph check on small planted trees: it fails on a cycle between
sibling folders at any depth (through quoted or angle-bracket includes, test
code counted with its folder), on an include of the editor from engine/ or
libs/, on an include of the engine from libs/ and on an include against the
editor's layers, and passes a layered tree."""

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
    "editor/paths.h": "#pragma once\n",
    "editor/score/note.h": '#include "editor/paths.h"\n',
    # Headers outside the tree are no folder's.
    "editor/score/tempo_map.cpp": '#include "editor/score/note.h"\n#include <vector>\n#include "fmt/format.h"\n',
    "editor/settings/settings_enums.h": "#pragma once\n",
    "editor/settings/app_settings.h": '#include "editor/score/note.h"\n#include "settings_enums.h"\n',
    "editor/ui/theme/fonts.h": "#pragma once\n",
    "editor/ui/foundation/icons.h": '#include "editor/ui/theme/fonts.h"\n#include "editor/settings/app_settings.h"\n',
    "editor/ui/editor/phoneme_palette/palette.h": '#include "editor/ui/foundation/icons.h"\n',
    "editor/ui/editor/inspector/string_field.h": "#pragma once\n",
    "editor/ui/editor/inspector/show_inspector.cpp": '#include "editor/ui/editor/inspector/string_field.h"\n'
                                                     '#include <editor/ui/editor/phoneme_palette/palette.h>\n',
    "editor/ui/application/app.cpp": '#include "editor/ui/foundation/icons.h"\n#include "app.h"\n',
    "editor/ui/application/app.h": "#pragma once\n",
    # A record both sub-folders use sits in the folder that holds them.
    "editor/workers/task_record.h": '#include "editor/settings/settings_enums.h"\n',
    "editor/workers/jobs/job_catalogue.h": '#include "editor/workers/task_record.h"\n',
    "editor/workers/queue/io_worker.cpp": '#include "editor/workers/jobs/job_catalogue.h"\n',
    "editor/plugins/host/runner.h": '#include "editor/score/note.h"\n',
    # Tests are their folder's code: they use the folders below it, and a
    # folder's sub-folders use its test kit (also from a folder below tests/).
    "editor/score/tests/note_test.cpp": '#include "editor/score/note.h"\n#include "editor/paths.h"\n',
    "editor/ui/application/gui_tests/app_window_test.cpp": '#include "editor/ui/application/app.h"\n'
                                                           '#include "editor/workers/task_record.h"\n',
    "editor/plugins/tests/kit/package_kit.h": '#include "editor/plugins/host/runner.h"\n',
    "editor/plugins/host/tests/runner_test.cpp": '#include "editor/plugins/tests/kit/package_kit.h"\n',
    # A test over several folders sits in the lowest folder that holds them.
    "editor/tests/settings_flow_test.cpp": '#include "editor/ui/application/app.h"\n'
                                           '#include "editor/workers/queue/io_worker.cpp"\n',
    "editor/main.cpp": '#include "editor/ui/application/app.h"\n',
    "engine/error.h": "#pragma once\n",
    "engine/score/label.h": '#include "engine/error.h"\n#include "base/io.h"\n',
    "engine/score/score.cpp": '#include "engine/score/label.h"\n',
    "engine/studio/server.cpp": '#include "engine/score/label.h"\n#include <project_store/store.h>\n',
    "engine/tests/engine_test.cpp": '#include "engine/studio/server.cpp"\n',
    "libs/base/io.h": "#pragma once\n",
    "libs/base/io.cpp": '#include "base/io.h"\n',
    "libs/base/numeric.cpp": '#include "base/io.h"\n#include <cmath>\n',
    "libs/project_store/store.h": '#include <base/io.h>\n',
}


class CheckIncludeGraph(unittest.TestCase):
    def assert_fails(self, cases, arguments=()):
        for planted, words in cases:
            with self.subTest(planted=sorted(planted)):
                status, out = run_check({**LAYERED, **planted}, arguments)
                self.assertEqual(status, 1, out)
                for word in words:
                    self.assertIn(word, out)

    def test_a_layered_tree_passes(self):
        status, out = run_check(LAYERED)
        self.assertEqual(status, 0, out)

    def test_cycles_between_sibling_folders_fail(self):
        self.assert_fails([
            # (planted files, words the report must hold)
            # An angle-bracket include names a file from the checkout's root.
            ({"editor/score/tempo_map.cpp": "#include <editor/settings/settings_enums.h>\n"},
             ["cycle", "editor/score, editor/settings",
              "editor/score/tempo_map.cpp -> editor/settings/settings_enums.h"]),
            # Sibling sub-folders, at the second and the third depth.
            ({"editor/workers/queue/task_record.h": "#pragma once\n",
              "editor/workers/jobs/io_progress.h": '#include "editor/workers/queue/task_record.h"\n'},
             ["cycle", "editor/workers/jobs, editor/workers/queue",
              "editor/workers/queue -> editor/workers/jobs",
              "editor/workers/jobs/io_progress.h -> editor/workers/queue/task_record.h"]),
            ({"editor/ui/editor/phoneme_palette/palette.cpp": '#include "editor/ui/editor/inspector/string_field.h"\n'},
             ["cycle", "editor/ui/editor/inspector, editor/ui/editor/phoneme_palette"]),
            ({"editor/score/note.cpp": '#include "editor/ui/foundation/icons.h"\n'},
             ["cycle", "editor/score, editor/settings, editor/ui",
              "editor/score/note.cpp -> editor/ui/foundation/icons.h"]),
            # Two folders of ui/ count apart.
            ({"editor/ui/theme/fonts.cpp": '#include "editor/ui/foundation/icons.h"\n'},
             ["cycle", "editor/ui/foundation, editor/ui/theme"]),
            # A quoted include resolved beside the including file.
            ({"editor/ui/theme/palette.cpp": '#include "../foundation/icons.h"\n'},
             ["cycle", "editor/ui/theme/palette.cpp -> editor/ui/foundation/icons.h"]),
            # Test code counts as its folder's, also from a folder below tests/.
            ({"editor/score/tests/note_test.cpp": '#include "editor/ui/application/app.h"\n'},
             ["cycle", "editor/score/tests/note_test.cpp -> editor/ui/application/app.h"]),
            ({"editor/settings/gui_tests/shots/settings_shot.cpp": '#include "editor/ui/foundation/icons.h"\n'},
             ["cycle", "editor/settings/gui_tests/shots/settings_shot.cpp -> editor/ui/foundation/icons.h"]),
            ({"editor/plugins/tests/kit/package_kit.h": '#include "editor/workers/task_record.h"\n',
              "editor/workers/jobs/tests/job_test.cpp": '#include "editor/plugins/tests/kit/package_kit.h"\n',
              "editor/plugins/host/runner.cpp": '#include "editor/workers/jobs/job_catalogue.h"\n'},
             ["cycle", "editor/plugins, editor/workers"]),
            ({"engine/score/label.cpp": '#include "engine/studio/server.cpp"\n'},
             ["cycle", "engine/score, engine/studio"]),
        ])

    def test_includes_of_a_later_top_fail(self):
        self.assert_fails([
            ({"engine/score/score.cpp": '#include "editor/score/note.h"\n'},
             ["engine/ includes editor/: engine/score/score.cpp -> editor/score/note.h"]),
            ({"libs/base/numeric.cpp": '#include "engine/error.h"\n'},
             ["libs/ includes engine/: libs/base/numeric.cpp -> engine/error.h"]),
            ({"libs/base/editor_hook.cpp": "#include <editor/score/note.h>\n"},
             ["libs/ includes editor/: libs/base/editor_hook.cpp -> editor/score/note.h"]),
            # Test code too.
            ({"engine/studio/tests/server_test.cpp": '#include "editor/ui/application/app.h"\n'},
             ["engine/ includes editor/: engine/studio/tests/server_test.cpp -> editor/ui/application/app.h"]),
        ])

    def test_layers(self):
        layers = ["--layer", "core:.,score,settings", "--layer", "backend:plugins,workers", "--layer", "ui:ui"]
        status, out = run_check(LAYERED, layers)
        self.assertEqual(status, 0, out)
        cases = [
            ({"editor/settings/runner_choice.h": '#include "editor/plugins/host/runner.h"\n'},
             ["editor/settings (core) includes editor/plugins of a later layer (backend)",
              "editor/settings/runner_choice.h -> editor/plugins/host/runner.h"]),
            ({"editor/http/client.cpp": '#include "editor/score/note.h"\n'},
             ["editor/http is in none of the editor's layers"]),
        ]
        self.assert_fails(cases, layers)
        # Without the layers, neither is a fault.
        for planted, _ in cases:
            status, out = run_check({**LAYERED, **planted})
            self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
