#!/usr/bin/python3
"""Checks that the namespace of each source file follows its folder.

A file under engine/X/ is in engine::X, one under editor/X/ in editor::X
(X the first folder), one right in engine/ or editor/ in engine or editor.
Below a folder's namespace a file may open sub-namespaces of its own. Files
under editor/ui/ are in editor::ui, or in editor::ui::Y where Y is a folder
on the file's own path below ui/ (editor/ui/editor/voice_rail may use
editor::ui::voice_rail); the tests there may use any name below editor::ui.

Other namespaces may be opened only to forward-declare their types
(`namespace editor::score { struct Note; }`). Anonymous namespaces, the shared
test_support namespace and specialisations in std and fmt are left alone.
Fails (exit status 1) with one line per file and namespace out of place.

  scripts/check-namespaces.py [ROOT]
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
TEST_FOLDERS = {"tests", "gui_tests", "test_support"}
FREE_ROOTS = ("std", "fmt", "test_support")

# Text that may hold braces or the word namespace without being code: raw
# strings, numbers with digit separators, string and character literals,
# comments and preprocessor lines (with their continuations).
NOT_CODE = re.compile(
    r'(?:u8|[uUL])?R"(?P<delimiter>[^()\\\s]{0,16})\(.*?\)(?P=delimiter)"'
    r"|\b\d[\w']*"
    r'|(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"'
    r"|(?:u8|[uUL])?'(?:\\.|[^'\\\n])*'"
    r"|//[^\n]*"
    r"|/\*.*?\*/"
    r"|^[ \t]*#(?:\\\n|[^\n])*",
    re.DOTALL | re.MULTILINE)
TOKEN = re.compile(r"\bnamespace\s+(?P<name>[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)\s*\{"
                   r"|\bnamespace\s*\{|\{|\}")
FORWARD_DECLARATIONS = re.compile(
    r"\s*(?:(?:template\s*<[^<>{};]*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)"
    r"\s+[A-Za-z_]\w*(?:\s*:\s*[\w:\s]+)?\s*;\s*)*")


class Block:
    """A namespace block: its written name (None when anonymous), the named
    blocks inside it and the code written right in it."""

    def __init__(self, name):
        self.name = name
        self.children = []
        self.own_text = []


def code_of(text):
    return NOT_CODE.sub(lambda match: " ", text)


def namespace_tree(code):
    """The blocks opened at file scope (a braced block that is no namespace
    closes the namespace nesting: a namespace cannot be opened inside it)."""
    top = Block(None)
    stack = [top]
    other_depth = 0
    position = 0
    for token in TOKEN.finditer(code):
        if other_depth == 0:
            stack[-1].own_text.append(code[position:token.start()])
        position = token.end()
        text = token.group(0)
        if text == "{":
            if other_depth == 0:
                stack[-1].own_text.append("{")
            other_depth += 1
        elif text == "}":
            if other_depth > 0:
                other_depth -= 1
                if other_depth == 0:
                    stack[-1].own_text.append("}")
            elif len(stack) > 1:
                stack.pop()
        elif other_depth == 0:
            name = token.group("name")
            block = Block(re.sub(r"\s+", "", name) if name else None)
            stack[-1].children.append(block)
            stack.append(block)
        else:
            other_depth += 1
    return top.children


def folder_namespace(relative):
    parts = relative.split("/")
    folders = parts[1:-1]
    if folders and folders[0] in TEST_FOLDERS:
        return parts[0], folders
    return "::".join([parts[0]] + folders[:1]), folders


def in_place(relative, full):
    """Whether a namespace is the file's own: its folder's or one below it."""
    own, folders = folder_namespace(relative)
    if full != own and not full.startswith(own + "::"):
        return False
    if own != "editor::ui" or full == own:
        return True
    if any(folder in TEST_FOLDERS for folder in folders):
        return True
    return full.split("::")[2] in folders[1:]


def written_in(block):
    """The code written right in a block or in the anonymous blocks inside it,
    which belong to the same namespace."""
    text = "".join(block.own_text)
    for child in block.children:
        if child.name is None:
            text += written_in(child)
    return text


def misplaced(relative, blocks, prefix=""):
    """The full names of the namespaces of a file that are out of place."""
    found = []
    for block in blocks:
        if block.name is None:
            found.extend(misplaced(relative, block.children, prefix))
            continue
        full = f"{prefix}::{block.name}" if prefix else block.name
        if in_place(relative, full) or full.split("::")[0] in FREE_ROOTS:
            continue
        if FORWARD_DECLARATIONS.fullmatch(written_in(block)):
            found.extend(misplaced(relative, block.children, full))
        else:
            found.append(full)
    return found


def source_files(root):
    for top in ("editor", "engine"):
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def main(arguments):
    root = os.path.abspath(arguments[0] if arguments else os.path.join(os.path.dirname(__file__), ".."))
    failures = []
    for relative in source_files(root):
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
            blocks = namespace_tree(code_of(source.read()))
        for full in misplaced(relative, blocks):
            own, _ = folder_namespace(relative)
            failures.append(f"{relative}: namespace {full} is not the folder's ({own})")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("namespaces: every file of editor/ and engine/ is in its folder's namespace")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
