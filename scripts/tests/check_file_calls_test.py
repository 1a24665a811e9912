#!/usr/bin/python3
"""The direct-file-call check on small planted trees: each way of opening,
creating, renaming or removing a file by name outside libs/base fails, with
its file, line and call; members, declarations, comments, texts, the
algorithm std::remove, libs/base and test code pass; an allowed call passes
with its reason, and an entry without one, or whose call is gone, fails."""

import unittest

from planted_tree import run_on_tree

CHECK = "check-file-calls.py"

# Code that names the calls without making one.
CLEAN = {
    "libs/base/file_operations.cpp": "int f() { return ::open(p.c_str(), O_RDONLY) + ::unlink(\"x\"); }\n",
    "editor/project/project_files.cpp": (
        "namespace fs = std::filesystem;\n"
        "// ::unlink(path.c_str()) and fs::remove(path) are gone.\n"
        "std::expected<OpenedProject, ProjectError> open(const fs::path& path);\n"
        "bool open(long status) { return reader.open(status) && reader->remove(id) && open(status); }\n"
        "auto store = ps::ProjectStore::open(path); queue.remove(task); Widget::rename(a, b);\n"
        "const char* text = \"::open(x.c_str()) std::ofstream\";\n"
        "v.erase(std::remove(v.begin(), v.end(), 0), v.end());\n"
        "auto made = base::make_folders(fs::path(\"a\")); fs::exists(p); fs::directory_iterator it(p);\n"
        "::flock(fd, LOCK_EX); ::fstat(fd, &info); DIR* d = ::opendir(p.c_str());\n"
        "auto out = base::open_file_beneath(dir, name, O_WRONLY | O_CREAT | O_TRUNC);\n"),
    "engine/score/tests/label_test.cpp": "std::ofstream out(path); ::unlink(path.c_str());\n",
    "editor/test_support/editor_run.cpp": "fs::create_directories(p); std::filesystem::remove_all(p);\n",
    "editor/ui/gui_tests/window_test.cpp": "::rename(a.c_str(), b.c_str());\n",
}


class CheckFileCalls(unittest.TestCase):
    def test_clean_code_passes(self):
        status, out = run_on_tree(CHECK, CLEAN)
        self.assertEqual(status, 0, out)
        self.assertIn("through libs/base", out)

    def test_each_direct_call_fails(self):
        cases = [
            # (planted code, the call reported)
            ("int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);", "::open"),
            ("base::UniqueFd fd(::openat(dir, name, O_RDONLY));", "::openat"),
            ("if (::rename(a.c_str(), b.c_str()) != 0) {}", "::rename"),
            ("(void)::unlink(archive.c_str());", "::unlink"),
            ("(void)::rmdir(staging.c_str());", "::rmdir"),
            ("::ftruncate(fd, 0);", "::ftruncate"),
            ("::mkdir(p.c_str(), 0777);", "::mkdir"),
            ("std::FILE* f = std::fopen(p.c_str(), \"wb\");", "std::fopen"),
            ("std::remove(p.c_str());", "std::remove"),
            ("std::rename(a.c_str(), b.c_str());", "std::rename"),
            ("syscall(SYS_openat2, dir, name, &how, sizeof how);", "SYS_openat2"),
            # Unqualified, as C code writes them.
            ("int fd = open(path.c_str(), O_RDONLY);", "open"),
            ("return rename(\"a\", \"b\");", "rename"),
            ("if (unlink(p) != 0) {}", "unlink"),
            ("FILE* f = fopen(name, \"r\");", "fopen"),
            # The file system library, under its own name and an alias.
            ("std::filesystem::create_directories(folder, ec);", "std::filesystem::create_directories"),
            ("namespace fs = std::filesystem;\nvoid f() { fs::remove(path, ignored); }", "fs::remove"),
            ("namespace stdfs = std::filesystem;\nvoid f() { stdfs::remove_all(path); }", "stdfs::remove_all"),
            ("std::filesystem::rename(a, b);", "std::filesystem::rename"),
            ("std::filesystem::copy_file(a, b);", "std::filesystem::copy_file"),
            ("std::filesystem::resize_file(a, 0);", "std::filesystem::resize_file"),
            # File streams.
            ("std::ofstream out(path, std::ios::binary);", "std::ofstream"),
            ("std::ifstream in(path);", "std::ifstream"),
        ]
        for code, call in cases:
            with self.subTest(code=code):
                planted = {**CLEAN, "engine/output/writer.cpp": "// A writer.\n" + code + "\n"}
                status, out = run_on_tree(CHECK, planted)
                self.assertEqual(status, 1, out)
                line = 2 + code.count("\n")
                self.assertIn(f"engine/output/writer.cpp:{line}: {call}: a direct file call outside libs/base", out)
                self.assertEqual(out.count("a direct file call"), 1, out)

    def test_every_source_suffix_and_library_is_read(self):
        for path in ("libs/logging/log_file.cc", "libs/project_store/store.hh", "editor/ui/x.hpp", "engine/io.c",
                     "engine/detail/table.inc", "editor/tests_data/helper.cxx"):
            with self.subTest(path=path):
                status, out = run_on_tree(CHECK, {**CLEAN, path: "void f() { ::unlink(p.c_str()); }\n"})
                self.assertEqual(status, 1, out)
                self.assertIn(f"{path}:1: ::unlink", out)

    def test_allowed_calls_pass_with_their_reason(self):
        lock = {"editor/workspace_lock.cpp": "int fd = ::open(p.c_str(), O_RDWR | O_CREAT);\n"}
        status, out = run_on_tree(CHECK, {**CLEAN, **lock, "scripts/direct-file-calls.txt":
                                          "# Calls that stay.\n"
                                          "editor/workspace_lock.cpp ::open: the lock file, held by flock\n"})
        self.assertEqual(status, 0, out)
        # Another call in the same file is not allowed by it.
        status, out = run_on_tree(CHECK, {**CLEAN, "editor/workspace_lock.cpp":
                                          "::open(p.c_str(), O_RDWR);\n::unlink(p.c_str());\n",
                                          "scripts/direct-file-calls.txt":
                                          "editor/workspace_lock.cpp ::open: the lock file, held by flock\n"})
        self.assertEqual(status, 1, out)
        self.assertIn("editor/workspace_lock.cpp:2: ::unlink", out)
        self.assertNotIn(":1: ::open", out)
        cases = [
            # (allow-list, words of the failure)
            ("editor/workspace_lock.cpp ::open:\n", ["direct-file-calls.txt:1: not \"PATH CALL: REASON\""]),
            ("editor/workspace_lock.cpp ::open\n", ["direct-file-calls.txt:1: not \"PATH CALL: REASON\""]),
            ("editor/workspace_lock.cpp ::open: the lock\neditor/gone.cpp ::unlink: stale files\n",
             ["editor/gone.cpp: ::unlink: allowed, but no longer called there"]),
        ]
        for listing, words in cases:
            with self.subTest(listing=listing):
                status, out = run_on_tree(CHECK, {**CLEAN, **lock, "scripts/direct-file-calls.txt": listing})
                self.assertEqual(status, 1, out)
                for word in words:
                    self.assertIn(word, out)


if __name__ == "__main__":
    unittest.main()
