#!/usr/bin/python3
"""The include-graph check on small planted trees: it fails on a cycle between
sibling folders at any depth (through quoted or angle-bracket includes, test
code counted with its folder), on an include of the editor from engine/ or
libs/, on an include of the engine from libs/ and on an include of a target
that the includer's target does not link as the tree's CMake files declare
them, and passes a layered tree."""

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


# The targets as the project's CMake files declare them (cmake/targets.cmake):
# the editor's core links no engine; every test program links test_support.
EDITOR_CMAKE = """# The editor's layers.
set(editor_core_folders . score settings)
set(editor_backend_folders plugins workers)
velmora_library(editor_core FOLDERS ${editor_core_folders} DEPS base project_store)
velmora_library(editor_backend FOLDERS ${editor_backend_folders}
    DEPS editor_core engine CURL::libcurl) # the one that links the engine
velmora_library(editor_ui FOLDERS ui DEPS editor_backend "PkgConfig::IMGUI")
add_library(editor INTERFACE)
target_link_libraries(editor INTERFACE editor_ui)
add_executable(velmora main.cpp)
target_link_libraries(velmora PRIVATE editor)
if(VELMORA_TESTS OR VELMORA_BENCHMARKS)
    add_library(gui_test_support STATIC test_support/editor_run.cpp)
    target_link_libraries(gui_test_support PUBLIC test_support editor)
endif()
velmora_tests(editor DEPS editor gui_test_support)
velmora_tests(editor_in_process DEPS editor FOLDER in_process SUITE_PROCESSES PER_TEST FirstRun)
velmora_tests(gui DEPS editor gui_test_support FOLDER gui_tests
    LAUNCHER bash ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh)
# A stand-in engine for the tests, on the base library alone.
add_executable(fake_engine workers/tests/fake_engine/fake_engine.cpp)
target_link_libraries(fake_engine PRIVATE base)
"""

LAYERED = {
    "editor/CMakeLists.txt": EDITOR_CMAKE,
    "editor/paths.h": "#pragma once\n",
    "editor/score/note.h": '#include "editor/paths.h"\n',
    # Headers outside the tree are no folder's.
    "editor/score/tempo_map.cpp": '#include "editor/score/note.h"\n#include <vector>\n#include "fmt/format.h"\n',
    # What a target links through the ones it links counts.
    "editor/score/score_file.cpp": '#include "editor/score/note.h"\n#include <base/io.h>\n',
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
    "editor/workers/jobs/preview_job.cpp": '#include "editor/workers/jobs/job_catalogue.h"\n'
                                           '#include "engine/paths.h"\n',
    "editor/workers/queue/io_worker.cpp": '#include "editor/workers/jobs/job_catalogue.h"\n',
    "editor/plugins/host/runner.h": '#include "editor/score/note.h"\n',
    # Tests are their folder's code: they use the folders below it, and a
    # folder's sub-folders use its test kit (also from a folder below tests/).
    "editor/score/tests/note_test.cpp": '#include "editor/score/note.h"\n#include "editor/paths.h"\n',
    "editor/ui/application/gui_tests/app_window_test.cpp": '#include "editor/ui/application/app.h"\n'
                                                           '#include "editor/workers/task_record.h"\n'
                                                           '#include "editor/test_support/editor_run.h"\n',
    "editor/plugins/tests/kit/package_kit.h": '#include "editor/plugins/host/runner.h"\n',
    "editor/plugins/host/tests/runner_test.cpp": '#include "editor/plugins/tests/kit/package_kit.h"\n',
    # A test over several folders sits in the lowest folder that holds them.
    "editor/tests/settings_flow_test.cpp": '#include "editor/ui/application/app.h"\n'
                                           '#include "editor/workers/queue/io_worker.cpp"\n',
    # The test kit of another folder's tests is compiled into the test that
    # includes it.
    "editor/workers/jobs/tests/preview_test.cpp": '#include "engine/score/tests/label_kit.h"\n',
    "editor/workers/jobs/tests/in_process/first_run_test.cpp": '#include "engine/score/tests/label_kit.h"\n',
    "editor/workers/tests/fake_engine/fake_engine.cpp": '#include "base/io.h"\n#include "fake_replies.h"\n',
    "editor/workers/tests/fake_engine/fake_replies.h": "#pragma once\n",
    "editor/test_support/editor_run.h": '#include "test_support/temp_dir.h"\n#include "editor/paths.h"\n',
    "editor/test_support/editor_run.cpp": '#include "editor/test_support/editor_run.h"\n',
    "editor/main.cpp": '#include "editor/ui/application/app.h"\n',
    "engine/CMakeLists.txt": "velmora_library(engine DEPS logging project_store onnxruntime_headers)\n"
                             "add_executable(quillstone main.cpp)\n"
                             "target_link_libraries(quillstone PRIVATE engine)\n"
                             "velmora_tests(engine DEPS engine PER_TEST RuntimeLoading)\n",
    "engine/error.h": "#pragma once\n",
    "engine/paths.h": '#include "engine/error.h"\n#include "logging/event.h"\n',
    "engine/score/label.h": '#include "engine/error.h"\n#include "base/io.h"\n',
    "engine/score/score.cpp": '#include "engine/score/label.h"\n',
    "engine/score/tests/label_kit.h": '#include "engine/score/label.h"\n#include "test_support/temp_dir.h"\n',
    "engine/studio/server.cpp": '#include "engine/score/label.h"\n#include <project_store/store.h>\n',
    "engine/studio/tests/store_test.cpp": '#include "project_store/tests/hostile_schemas.h"\n',
    "engine/tests/engine_test.cpp": '#include "engine/studio/server.cpp"\n',
    "engine/main.cpp": '#include "engine/paths.h"\n',
    "libs/base/CMakeLists.txt": "velmora_library(base DEPS fmt::fmt)\n"
                                "# libuuid serves one file alone.\n"
                                "target_link_libraries(base PRIVATE PkgConfig::UUID)\n"
                                "velmora_tests(base DEPS base)\n",
    "libs/base/io.h": "#pragma once\n",
    "libs/base/io.cpp": '#include "base/io.h"\n',
    "libs/base/numeric.cpp": '#include "base/io.h"\n#include <cmath>\n',
    # A library's tests use the shared test support.
    "libs/base/tests/io_test.cpp": '#include "base/io.h"\n#include "test_support/temp_dir.h"\n',
    "libs/logging/CMakeLists.txt": "velmora_library(logging DEPS base)\n",
    "libs/logging/event.h": '#include "base/io.h"\n',
    "libs/project_store/CMakeLists.txt": "velmora_library(project_store DEPS base)\n"
                                         "velmora_tests(project_store DEPS project_store)\n",
    "libs/project_store/store.h": '#include <base/io.h>\n',
    "libs/project_store/tests/hostile_schemas.h": '#include "project_store/store.h"\n'
                                                  '#include "test_support/temp_dir.h"\n',
    "libs/test_support/CMakeLists.txt": "add_library(test_support STATIC temp_dir.cpp)\n"
                                        "target_link_libraries(test_support PUBLIC base GTest::gtest)\n"
                                        "velmora_tests(test_support DEPS test_support)\n",
    "libs/test_support/temp_dir.h": '#include "base/io.h"\n',
    "libs/test_support/temp_dir.cpp": '#include "test_support/temp_dir.h"\n',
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

    def test_includes_of_a_target_not_linked_fail(self):
        self.assert_fails([
            # The editor's core links no engine, though a header alone would compile.
            ({"editor/score/note_paths.cpp": '#include "engine/paths.h"\n'},
             ["editor/score/note_paths.cpp (editor_core) includes engine/paths.h of engine, "
              "which editor_core does not link"]),
            ({"editor/settings/runner_choice.h": '#include "editor/plugins/host/runner.h"\n'},
             ["editor/settings/runner_choice.h (editor_core) includes editor/plugins/host/runner.h of "
              "editor_backend, which editor_core does not link"]),
            # libs/base links no other library of libs/; the two folders also
            # include each other.
            ({"libs/base/log_hook.h": '#include "logging/event.h"\n'},
             ["libs/base/log_hook.h (base) includes libs/logging/event.h of logging, which base does not link",
              "cycle", "libs/base, libs/logging"]),
            # Without a cycle.
            ({"libs/logging/store_sink.cpp": '#include "project_store/store.h"\n'},
             ["libs/logging/store_sink.cpp (logging) includes libs/project_store/store.h of project_store, "
              "which logging does not link"]),
            # Test support is the tests'; a library's tests use only what their program links.
            ({"libs/project_store/store.cpp": '#include "test_support/temp_dir.h"\n'},
             ["(project_store) includes libs/test_support/temp_dir.h of test_support, "
              "which project_store does not link"]),
            ({"libs/base/tests/event_test.cpp": '#include "logging/event.h"\n'},
             ["(base_tests) includes libs/logging/event.h of logging, which base_tests does not link"]),
            # A program of its own links only what it names, and a test kit it
            # includes counts as its code.
            ({"editor/workers/tests/fake_engine/fake_replies.h": '#include "editor/workers/task_record.h"\n'},
             ["(fake_engine) includes editor/workers/task_record.h of editor_backend, which fake_engine does "
              "not link"]),
            ({"editor/workers/tests/fake_engine/fake_engine.cpp": '#include "engine/score/tests/label_kit.h"\n'},
             ["editor/workers/tests/fake_engine/fake_engine.cpp -> engine/score/tests/label_kit.h -> "
              "engine/score/label.h", "which fake_engine does not link"]),
            # Each test program links what it names.
            ({"editor/workers/jobs/tests/in_process/first_run_test.cpp":
              '#include "editor/test_support/editor_run.h"\n'},
             ["(editor_in_process_tests) includes editor/test_support/editor_run.h of gui_test_support, "
              "which editor_in_process_tests does not link"]),
            # A folder no target builds, one that two libraries build, and
            # CMake files the check cannot read.
            ({"editor/http/client.cpp": '#include "editor/score/note.h"\n'},
             ["editor/http: built by no target of the CMake files (editor/http/client.cpp)"]),
            ({"editor/CMakeLists.txt": EDITOR_CMAKE.replace("plugins workers", "plugins workers score")},
             ["editor/score/note.h is built by two libraries: editor_core, editor_backend"]),
            ({"libs/logging/CMakeLists.txt": "velmora_library(logging DEPS base\n"},
             ["the CMake files cannot be read: libs/logging/CMakeLists.txt: velmora_library( is not closed"]),
        ])

    def test_the_targets_come_from_the_cmake_files(self):
        # The core including the engine passes once its target links it.
        status, out = run_check({**LAYERED, "editor/score/note_paths.cpp": '#include "engine/paths.h"\n',
                                 "editor/CMakeLists.txt": EDITOR_CMAKE.replace("DEPS base project_store",
                                                                               "DEPS base project_store engine")})
        self.assertEqual(status, 0, out)
        # Libraries that link each other still may not include each other in a cycle.
        status, out = run_check({**LAYERED, "libs/base/log_hook.h": '#include "logging/event.h"\n',
                                 "libs/base/CMakeLists.txt": "velmora_library(base DEPS logging)\n"})
        self.assertEqual(status, 1, out)
        self.assertIn("cycle: libs/base, libs/logging", out)
        self.assertNotIn("does not link", out)


if __name__ == "__main__":
    unittest.main()
