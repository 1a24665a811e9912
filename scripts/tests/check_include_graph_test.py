#!/usr/bin/python3
"""The include-graph check on small planted trees, each configured by CMake
with the project's own target functions (cmake/targets.cmake) so that the
check reads the targets from a real File API reply: it fails on a cycle
between sibling folders at any depth (through quoted or angle-bracket
includes, test code counted with its folder), on an include of the editor
from engine/ or libs/, on an include of the engine from libs/, on an include
of a target that the includer's target does not link, on a source no target
compiles and a header no compiled file includes, and passes a layered
tree."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from planted_tree import plant

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check-include-graph.py")
TARGETS_CMAKE = os.path.join(HERE, "..", "..", "cmake", "targets.cmake")
QUERY = os.path.join(".cmake", "api", "v1", "query", "codemodel-v2")


class PlantedBuild:
    """One source folder and one build folder, planted and configured anew
    for each tree: the build folder keeps CMake's look at the compiler, so
    that a tree costs a configure without it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="include-graph-")
        self.source = os.path.join(self.folder, "source")
        self.build = os.path.join(self.folder, "build")
        os.makedirs(os.path.dirname(os.path.join(self.build, QUERY)))
        open(os.path.join(self.build, QUERY), "w").close()

    def check(self, files, arguments=()):
        """The check's exit status and output on the tree `files`, planted
        beside the project's cmake/targets.cmake and configured."""
        shutil.rmtree(self.source, ignore_errors=True)
        with open(TARGETS_CMAKE, encoding="utf-8") as targets:
            plant(self.source, {**files, "cmake/targets.cmake": targets.read()})
        configured = subprocess.run(["cmake", "-S", self.source, "-B", self.build, "-G", "Ninja"],
                                    capture_output=True, text=True)
        if configured.returncode != 0:
            raise AssertionError(f"the planted tree does not configure:\n{configured.stdout}{configured.stderr}")
        result = subprocess.run([sys.executable, CHECK, *arguments, self.build], capture_output=True, text=True)
        return result.returncode, result.stdout

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


BUILD = None


def setUpModule():
    global BUILD
    BUILD = PlantedBuild()


def tearDownModule():
    BUILD.remove()


def run_check(files, arguments=()):
    return BUILD.check(files, arguments)


# The targets as the project's CMake files declare them (cmake/targets.cmake):
# the editor's core links no engine; every test program links test_support.
EDITOR_CMAKE = """# The editor's layers.
set(editor_core_folders . score settings)
set(editor_backend_folders plugins workers engine_client)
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
add_executable(fake_quillstone engine_client/tests/fake_engine/fake_quillstone.cpp)
target_link_libraries(fake_quillstone PRIVATE base)
"""

# The top of the tree: the project's target functions, and stand-ins for the
# libraries found outside it.
TOP_CMAKE = """cmake_minimum_required(VERSION 3.25)
project(planted CXX)
set(VELMORA_TESTS ON)
include(cmake/targets.cmake)
foreach(found fmt::fmt GTest::gtest GTest::gtest_main CURL::libcurl PkgConfig::IMGUI PkgConfig::UUID)
    add_library(${found} INTERFACE IMPORTED)
endforeach()
add_subdirectory(libs/test_support)
add_subdirectory(libs/base)
add_subdirectory(libs/logging)
add_subdirectory(libs/project_store)
add_subdirectory(engine)
add_subdirectory(editor)
"""

LAYERED = {
    "CMakeLists.txt": TOP_CMAKE,
    "editor/CMakeLists.txt": EDITOR_CMAKE,
    "editor/paths.h": "#pragma once\n",
    "editor/paths.cpp": '#include "editor/paths.h"\n',
    "editor/score/note.h": '#include "editor/paths.h"\n',
    # Headers outside the tree are no folder's.
    "editor/score/tempo_map.cpp": '#include "editor/score/note.h"\n#include <vector>\n#include "fmt/format.h"\n',
    # What a target links through the ones it links counts.
    "editor/score/score_file.cpp": '#include "editor/score/note.h"\n#include "base/io.h"\n',
    "editor/settings/settings_enums.h": "#pragma once\n",
    "editor/settings/app_settings.h": '#include "editor/score/note.h"\n'
                                   '#include "editor/settings/settings_enums.h"\n',
    "editor/settings/app_settings.cpp": '#include "editor/settings/app_settings.h"\n',
    "editor/ui/theme/fonts.h": "#pragma once\n",
    "editor/ui/foundation/icons.h": '#include "editor/ui/theme/fonts.h"\n#include "editor/settings/app_settings.h"\n',
    "editor/ui/editor/phoneme_palette/palette.h": '#include "editor/ui/foundation/icons.h"\n',
    "editor/ui/editor/inspector/string_field.h": "#pragma once\n",
    "editor/ui/editor/inspector/show_inspector.cpp": '#include "editor/ui/editor/inspector/string_field.h"\n'
                                                     '#include "editor/ui/editor/phoneme_palette/palette.h"\n',
    "editor/ui/application/app.cpp": '#include "editor/ui/foundation/icons.h"\n'
                                     '#include "editor/ui/application/app.h"\n',
    "editor/ui/application/app.h": "#pragma once\n",
    # A record both sub-folders use sits in the folder that holds them.
    "editor/workers/task_record.h": '#include "editor/settings/settings_enums.h"\n',
    "editor/workers/task_record.cpp": '#include "editor/workers/task_record.h"\n',
    "editor/workers/jobs/job_catalogue.h": '#include "editor/workers/task_record.h"\n',
    "editor/workers/jobs/preview_job.cpp": '#include "editor/workers/jobs/job_catalogue.h"\n'
                                           '#include "engine/paths.h"\n',
    "editor/workers/queue/io_worker.cpp": '#include "editor/workers/jobs/job_catalogue.h"\n',
    "editor/plugins/host/runner.h": '#include "editor/score/note.h"\n',
    "editor/plugins/host/runner.cpp": '#include "editor/plugins/host/runner.h"\n',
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
    "editor/engine_client/tests/fake_engine/fake_quillstone.cpp":
        '#include "base/io.h"\n#include "editor/engine_client/tests/fake_engine/fake_replies.h"\n',
    "editor/engine_client/tests/fake_engine/fake_replies.h": "#pragma once\n",
    "editor/test_support/editor_run.h": '#include "test_support/temp_dir.h"\n#include "editor/paths.h"\n',
    "editor/test_support/editor_run.cpp": '#include "editor/test_support/editor_run.h"\n',
    "editor/main.cpp": '#include "editor/ui/application/app.h"\n',
    "engine/CMakeLists.txt": "velmora_library(engine DEPS logging project_store onnxruntime_headers)\n"
                             "add_executable(quillstone main.cpp)\n"
                             "target_link_libraries(quillstone PRIVATE engine)\n"
                             "velmora_tests(engine DEPS engine PER_TEST RuntimeLoading)\n"
                             "# A program the tests copy about, built from its own list.\n"
                             "add_executable(onnx_runtime_probe onnx/tests/probe/runtime_probe.cpp)\n"
                             "target_link_libraries(onnx_runtime_probe PRIVATE engine)\n",
    "engine/error.h": "#pragma once\n",
    "engine/paths.h": '#include "engine/error.h"\n#include "logging/event.h"\n',
    "engine/paths.cpp": '#include "engine/paths.h"\n',
    "engine/onnx/tests/probe/runtime_probe.cpp": '#include "engine/paths.h"\n',
    "engine/score/label.h": '#include "engine/error.h"\n#include "base/io.h"\n',
    "engine/score/score.cpp": '#include "engine/score/label.h"\n',
    "engine/score/tests/label_kit.h": '#include "engine/score/label.h"\n#include "test_support/temp_dir.h"\n',
    "engine/studio/server.cpp": '#include "engine/score/label.h"\n#include "project_store/store.h"\n',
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
    "libs/logging/event.cpp": '#include "logging/event.h"\n',
    "libs/project_store/CMakeLists.txt": "velmora_library(project_store DEPS base)\n"
                                         "velmora_tests(project_store DEPS project_store)\n",
    "libs/project_store/store.h": '#include "base/io.h"\n',
    "libs/project_store/store.cpp": '#include "project_store/store.h"\n',
    "libs/project_store/tests/hostile_schemas.h": '#include "project_store/store.h"\n'
                                                  '#include "test_support/temp_dir.h"\n',
    "libs/test_support/CMakeLists.txt": "add_library(test_support STATIC temp_dir.cpp)\n"
                                        "target_link_libraries(test_support PUBLIC base GTest::gtest)\n"
                                        "# Every test program reuses its precompiled header.\n"
                                        "target_precompile_headers(test_support PRIVATE <vector>)\n"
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
            ({"editor/engine_client/tests/fake_engine/fake_replies.h": '#include "editor/workers/task_record.h"\n'},
             ["(fake_quillstone) includes editor/workers/task_record.h of editor_backend, which fake_quillstone "
              "does not link"]),
            ({"editor/engine_client/tests/fake_engine/fake_quillstone.cpp":
              '#include "engine/score/tests/label_kit.h"\n'},
             ["editor/engine_client/tests/fake_engine/fake_quillstone.cpp -> engine/score/tests/label_kit.h -> "
              "engine/score/label.h", "which fake_quillstone does not link"]),
            # Each test program links what it names.
            ({"editor/workers/jobs/tests/in_process/first_run_test.cpp":
              '#include "editor/test_support/editor_run.h"\n'},
             ["(editor_in_process_tests) includes editor/test_support/editor_run.h of gui_test_support, "
              "which editor_in_process_tests does not link"]),
        ])

    def test_files_no_target_compiles_fail(self):
        self.assert_fails([
            # A folder in none of the libraries.
            ({"editor/http/client.cpp": '#include "editor/score/note.h"\n'},
             ["editor/http/client.cpp: compiled by no target of the build"]),
            # Files beside the ones that targets compile, which none of them
            # takes: below a tests/ folder, in a bench/ folder, a main.cpp
            # and a C file in a library's folder, and files that the support
            # libraries and the programs of their own do not list.
            ({"editor/score/tests/helpers/note_helpers.cpp": '#include "editor/score/note.h"\n'},
             ["editor/score/tests/helpers/note_helpers.cpp: compiled by no target of the build"]),
            ({"libs/base/bench/io_bench.cpp": '#include "base/io.h"\n'},
             ["libs/base/bench/io_bench.cpp: compiled by no target of the build"]),
            ({"libs/logging/main.cpp": '#include "logging/event.h"\n'},
             ["libs/logging/main.cpp: compiled by no target of the build"]),
            ({"libs/base/legacy_io.c": '#include "base/io.h"\n'},
             ["libs/base/legacy_io.c: compiled by no target of the build"]),
            ({"libs/test_support/scratch_file.cpp": '#include "test_support/temp_dir.h"\n'},
             ["libs/test_support/scratch_file.cpp: compiled by no target of the build"]),
            ({"editor/test_support/window_watch.cpp": '#include "editor/test_support/editor_run.h"\n'},
             ["editor/test_support/window_watch.cpp: compiled by no target of the build"]),
            ({"engine/onnx/tests/probe/probe_paths.cpp": '#include "engine/paths.h"\n'},
             ["engine/onnx/tests/probe/probe_paths.cpp: compiled by no target of the build"]),
            ({"editor/engine_client/tests/fake_engine/scripted_replies.cpp":
              '#include "editor/engine_client/tests/fake_engine/fake_replies.h"\n'},
             ["editor/engine_client/tests/fake_engine/scripted_replies.cpp: compiled by no target of the build"]),
            # A header that no compiled file includes.
            ({"editor/score/tie_rules.h": '#include "editor/score/note.h"\n'},
             ["editor/score/tie_rules.h: included by no file that a target of the build compiles"]),
            # Every suffix of C and C++ code is read.
            ({"libs/base/legacy_io.cc": '#include "base/io.h"\n'},
             ["libs/base/legacy_io.cc: compiled by no target of the build"]),
            ({"libs/base/io_detail.hh": "#pragma once\n"},
             ["libs/base/io_detail.hh: included by no file that a target of the build compiles"]),
            # Two libraries that compile one file.
            ({"editor/CMakeLists.txt": EDITOR_CMAKE.replace("plugins workers", "plugins workers score")},
             ["editor/score/score_file.cpp is compiled by two libraries: editor_backend, editor_core"]),
        ])

    def test_headers_no_library_may_include_fail(self):
        self.assert_fails([
            # A header of a test folder, though it includes no test support.
            ({"engine/score/tests/label_rows.h": "#pragma once\n",
              "engine/score/score.cpp": '#include "engine/score/label.h"\n#include "engine/score/tests/label_rows.h"\n'},
             ["engine/score/score.cpp (engine) includes engine/score/tests/label_rows.h, a header of a test folder, "
              "which no library may include"]),
            # A new folder of headers under libs/ that no target names, from
            # a source and from a header of the engine.
            ({"libs/units/units.h": "#pragma once\n",
              "engine/score/score.cpp": '#include "engine/score/label.h"\n#include "units/units.h"\n'},
             ["engine/score/score.cpp (engine) includes libs/units/units.h, a header of libs/units/, a folder that "
              "no target names, which no library may include"]),
            ({"libs/units/units.h": "#pragma once\n",
              "engine/score/label.h": '#include "engine/error.h"\n#include "units/units.h"\n'},
             ["engine/score/label.h (engine) includes libs/units/units.h, a header of libs/units/, a folder that "
              "no target names"]),
        ])

    def test_project_includes_are_written_from_the_root_in_quotes(self):
        self.assert_fails([
            ({"engine/score/score.cpp": '#include "engine/score/label.h"\n#include <engine/error.h>\n'},
             ['engine/score/score.cpp:2: #include <engine/error.h> names a file of the checkout: '
              'write "engine/error.h"']),
            ({"libs/project_store/store.cpp": "#include <project_store/store.h>\n"},
             ['libs/project_store/store.cpp:1: #include <project_store/store.h> names a file of the checkout: '
              'write "project_store/store.h"']),
            ({"editor/ui/application/app.cpp": '#include "editor/ui/foundation/icons.h"\n#include "app.h"\n'},
             ['editor/ui/application/app.cpp:2: #include "app.h" is written from its own folder: '
              'write "editor/ui/application/app.h", from the root']),
            ({"editor/ui/theme/palette.cpp": '#include "../foundation/icons.h"\n'},
             ['editor/ui/theme/palette.cpp:1: #include "../foundation/icons.h" is written from its own folder: '
              'write "editor/ui/foundation/icons.h", from the root']),
            ({"libs/project_store/store.cpp": '#include "store.h"\n'},
             ['libs/project_store/store.cpp:1: #include "store.h" is written from its own folder: '
              'write "project_store/store.h", from the root']),
            # Test code and the benchmarks too.
            ({"engine/score/tests/label_kit.h": '#include "../label.h"\n#include "test_support/temp_dir.h"\n'},
             ['engine/score/tests/label_kit.h:1: #include "../label.h" is written from its own folder: '
              'write "engine/score/label.h", from the root']),
            ({"bench/store_bench.cpp": "#include <base/io.h>\n"},
             ['bench/store_bench.cpp:1: #include <base/io.h> names a file of the checkout: write "base/io.h"']),
        ])

    def test_a_build_without_the_reply_fails(self):
        with tempfile.TemporaryDirectory() as build:
            result = subprocess.run([sys.executable, CHECK, build], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("holds no reply of CMake's File API", result.stdout)

    def test_the_targets_come_from_the_build(self):
        # The core including the engine passes once its target links it.
        status, out = run_check({**LAYERED, "editor/score/note_paths.cpp": '#include "engine/paths.h"\n',
                                 "editor/CMakeLists.txt": EDITOR_CMAKE.replace("DEPS base project_store",
                                                                               "DEPS base project_store engine")})
        self.assertEqual(status, 0, out)
        # Libraries that link each other still may not include each other in
        # a cycle. (CMake builds such libraries one after the other, and its
        # reply keeps the links of that order alone.)
        status, out = run_check({**LAYERED, "libs/base/log_hook.h": '#include "logging/event.h"\n',
                                 "libs/base/io.cpp": '#include "base/io.h"\n#include "base/log_hook.h"\n',
                                 "libs/base/CMakeLists.txt": "velmora_library(base DEPS logging)\n"
                                                             "velmora_tests(base DEPS base)\n"})
        self.assertEqual(status, 1, out)
        self.assertIn("cycle: libs/base, libs/logging", out)


if __name__ == "__main__":
    unittest.main()
