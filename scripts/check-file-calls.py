#!/usr/bin/python3
"""Checks that the code of editor/, engine/ and libs/ opens, creates,
renames, truncates and removes files and folders only through libs/base
(base/file_operations.h, base/atomic_file.h, base/confined_file.h,
base/read_file.h, base/mapped_file.h), so that every rule of the file layer
sits in one place and one point can make each of them fail.

What counts as a direct call, in comments-free code:
  - a system or C library call that opens, creates, renames, truncates or
    removes by name (FILE_CALLS), written with the global scope
    (`::open(`) or from std:: (`std::rename(`, but `std::remove` with more
    than one argument is the algorithm); unqualified, as long as nothing
    makes it a member (`.`, `->`, `Type::` before it) or a declaration (a
    type before it), and, for the names members often take (AMBIGUOUS),
    when its first argument is a C string (a literal, `.c_str()`,
    `.data()`), as the system calls take it;
  - such a call through syscall(): `SYS_openat`, ...;
  - a std::filesystem function that creates, renames, copies, resizes or
    removes (FILESYSTEM_CALLS), through `std::filesystem::` or an alias of
    it (`namespace fs = std::filesystem;`);
  - a file stream (`std::ofstream`, `std::ifstream`, `std::fstream`, ...).
Reading a folder's listing, a file's type or size, a lock on an open
descriptor, and flags handed to a libs/base function (O_TRUNC) are not
counted. libs/base itself, and test code (tests/, gui_tests/,
test_support/), are not checked.

A call that must stay (a child's descriptors, a lock, a device) is named in
ALLOWED_FILE below the root, one line each: the file, the call as reported
and, after a colon, its reason,

  editor/x.cpp ::open: the device the user names, opened without blocking

an entry without a reason or whose call is gone fails too, so that the list
holds only what is there and why. Fails (exit status 1) with one line per
call:

  editor/x.cpp:12: ::unlink: a direct file call outside libs/base

  scripts/check-file-calls.py [ROOT]
"""

import os
import re
import sys

from cpp_source import literal_end, strip_comments

TOPS = ("editor", "engine", "libs")
OS_LAYER = "libs/base/"
TEST_FOLDERS = {"tests", "gui_tests", "test_support"}
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".cpp", ".cc", ".cxx", ".c++", ".c", ".inc", ".ipp", ".tcc")

FILE_CALLS = {
    "open", "open64", "openat", "openat64", "openat2", "creat", "creat64", "fopen", "fopen64", "freopen",
    "rename", "renameat", "renameat2", "unlink", "unlinkat", "remove", "rmdir", "mkdir", "mkdirat",
    "truncate", "truncate64", "ftruncate", "ftruncate64", "link", "linkat", "symlink", "symlinkat",
    "mkfifo", "mkfifoat", "mknod", "mknodat", "mkstemp", "mkostemp", "mkstemps", "mkdtemp", "tmpfile",
}
# Names that members of the tree's own types also take (a project's open(),
# a queue's remove()): unqualified, a call counts only on a C string.
AMBIGUOUS = {"open", "rename", "remove", "truncate", "link", "mkdir"}
FILESYSTEM_CALLS = {
    "remove", "remove_all", "rename", "create_directory", "create_directories", "create_symlink",
    "create_directory_symlink", "create_hard_link", "copy", "copy_file", "copy_symlink", "resize_file",
    "permissions",
}
STREAMS = {"ofstream", "ifstream", "fstream", "filebuf", "basic_ofstream", "basic_ifstream", "basic_fstream",
           "basic_filebuf", "wofstream", "wifstream", "wfstream"}
SYSCALL_NUMBERS = {"SYS_" + name for name in FILE_CALLS}

# The calls that stay direct, below the root.
ALLOWED_FILE = "scripts/direct-file-calls.txt"
ALLOWED_LINE = re.compile(r"^(\S+)\s+(\S+):\s+(\S.*)$")

CALL = re.compile(r"((?:\b\w+)?(?:::\s*\w+)*::)?\s*\b(\w+)\s*\(")
WORD = re.compile(r"\b\w+\b")
# Words after which a name is called, not declared.
CALLING_WORDS = {"return", "co_return", "co_await", "throw", "else", "do", "case", "and", "or", "not"}


def production_files(root):
    for top in TOPS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(name for name in subfolders if name not in TEST_FOLDERS)
            for name in sorted(files):
                relative = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if name.endswith(SOURCE_SUFFIXES) and not relative.startswith(OS_LAYER):
                    yield relative


def blank_literals(code):
    """The code with the inside of each string and character literal blanked
    (quotes kept), so that no text reads as a call."""
    out = []
    i = 0
    while i < len(code):
        end = literal_end(code, i)
        if end is None:
            out.append(code[i])
            i += 1
            continue
        literal = code[i:end]
        quote = literal.index('"') if '"' in literal else literal.index("'")
        out.append(literal[:quote + 1] + re.sub(r"[^\n]", " ", literal[quote + 1:-1]) + literal[-1])
        i = end
    return "".join(out)


def arguments(code, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren."""
    depth = 0
    parts = []
    start = open_paren + 1
    for i in range(open_paren, len(code)):
        char = code[i]
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
            if depth == 0:
                parts.append(code[start:i])
                break
        elif char == "," and depth == 1:
            parts.append(code[start:i])
            start = i + 1
    return [part.strip() for part in parts if part.strip()]


def is_c_string(argument):
    return argument.startswith('"') or argument.endswith((".c_str()", ".data()"))


def previous_word(code, index):
    """The word just before `index` (white space skipped), or None when
    something else stands there."""
    before = code[:index].rstrip()
    match = re.search(r"\b(\w+)$", before)
    return match.group(1) if match else None


def filesystem_aliases(code):
    return {"filesystem"} | set(re.findall(r"namespace\s+(\w+)\s*=\s*(?:::)?std\s*::\s*filesystem\s*;", code))


def direct_calls(code):
    """(line, call) of each direct file call in comment-free code."""
    code = blank_literals(code)
    aliases = filesystem_aliases(code)
    found = []

    def add(index, call):
        found.append((code.count("\n", 0, index) + 1, call))

    for match in CALL.finditer(code):
        qualifier = re.sub(r"\s", "", match.group(1) or "")
        name = match.group(2)
        start = match.start(2)
        if qualifier:
            scope = qualifier[:-2].split("::")[-1] if qualifier != "::" else ""
            before = code[:match.start(1)].rstrip()
            if before.endswith((".", "->")):
                continue
            if scope in aliases and name in FILESYSTEM_CALLS:
                add(start, f"{qualifier}{name}")
            elif scope == "" and name in FILE_CALLS:
                add(start, f"::{name}")
            elif scope == "std" and qualifier.startswith("std::") and name in FILE_CALLS:
                if name == "remove" and len(arguments(code, match.end() - 1)) != 1:
                    continue  # the algorithm
                add(start, f"std::{name}")
            continue
        if name not in FILE_CALLS:
            continue
        before = code[:start].rstrip()
        if before.endswith((".", "->", "~")):
            continue
        word = previous_word(code, start)
        if word is not None and word not in CALLING_WORDS:
            continue  # a declaration: a type stands before the name
        if name in AMBIGUOUS:
            given = arguments(code, match.end() - 1)
            if not given or not is_c_string(given[0]):
                continue
        add(start, name)
    for match in re.finditer(r"\b(" + "|".join(sorted(SYSCALL_NUMBERS)) + r")\b", code):
        add(match.start(), match.group(1))
    for match in re.finditer(r"\bstd\s*::\s*(" + "|".join(sorted(STREAMS)) + r")\b", code):
        add(match.start(), f"std::{match.group(1)}")
    return sorted(found)


def read_allowed(root, failures):
    """{path: {call: reason}} of ALLOWED_FILE; a line that is no entry with
    its reason goes to `failures`."""
    allowed = {}
    path = os.path.join(root, ALLOWED_FILE)
    if not os.path.isfile(path):
        return allowed
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            entry = ALLOWED_LINE.match(line)
            if not entry or not entry.group(3):
                failures.append(f"{ALLOWED_FILE}:{number}: not \"PATH CALL: REASON\": {line}")
                continue
            allowed.setdefault(entry.group(1), {})[entry.group(2)] = entry.group(3)
    return allowed


def main(arguments_given):
    root = os.path.abspath(arguments_given[0] if arguments_given else os.path.join(os.path.dirname(__file__), ".."))
    failures = []
    seen = set()
    allowed_calls = read_allowed(root, failures)
    for relative in production_files(root):
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
            code = strip_comments(source.read())
        allowed = allowed_calls.get(relative, {})
        for line, call in direct_calls(code):
            if call in allowed:
                seen.add((relative, call))
                continue
            failures.append(f"{relative}:{line}: {call}: a direct file call outside libs/base")
    for relative, calls in sorted(allowed_calls.items()):
        for call in sorted(calls):
            if (relative, call) not in seen:
                failures.append(f"{relative}: {call}: allowed, but no longer called there")
    for failure in failures:
        print(failure)
    if failures:
        print("Open, create, rename and remove files through libs/base (base/file_operations.h and the "
              f"writers and readers beside it), or name a call that must stay in {ALLOWED_FILE} with its "
              "reason.")
        return 1
    print("file calls: editor/, engine/ and libs/ open, create, rename and remove files through libs/base")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
