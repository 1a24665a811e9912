#!/usr/bin/python3
"""Checks the folder layering of the sources through their includes.

Every include of a file under editor/, engine/ or libs/ counts, quoted or in
angle brackets, as long as it names a file of the tree: quoted includes are
resolved as the build resolves them (beside the including file, then from the
checkout's root, then from libs/), angle-bracket ones from the root, then from
libs/. Tests count as their folder's code: a file in a tests/ or gui_tests/
folder, or in a folder below one, belongs to the folder that holds that one.

Fails (exit status 1) when
  - folders that are siblings, at any depth of editor/ or engine/, include
    each other in a cycle (a folder and its own sub-folders may use each other);
  - engine/ includes editor/, or libs/ includes engine/ or editor/;
  - given the editor's layers (the libraries of editor/CMakeLists.txt, lowest
    first), a folder right below editor/ includes one of a later layer, or is in
    no layer (test code is left out of this one: a test program links what it
    tests and what drives it).

  scripts/check-include-graph.py [--layer NAME:FOLDER,FOLDER...]... [--edges] [ROOT]

FOLDER is a folder right below editor/ ("." the files right in editor/); --edges
prints the arrows between sibling folders too. The build runs it with the layers
(ctest -L include_graph runs it the same way).
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
TOPS = ("libs", "engine", "editor")
# Folders whose code counts as the code of the folder that holds them.
TEST_FOLDERS = {"tests", "gui_tests"}
# Folders of test code that stand apart from the layers of the editor.
TEST_CODE_FOLDERS = TEST_FOLDERS | {"test_support"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)


def source_files(root, top):
    for folder, subfolders, files in os.walk(os.path.join(root, top)):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, including, target, quoted):
    bases = (os.path.dirname(including), "", "libs") if quoted else ("", "libs")
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, target))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def include_edges(root):
    """(including file, included file) for every include that names a file of
    editor/, engine/ or libs/."""
    for top in TOPS:
        for relative in source_files(root, top):
            with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for quoted, angled in INCLUDE.findall(text):
                resolved = resolve(root, relative, quoted or angled, bool(quoted))
                if resolved is not None and resolved.split("/")[0] in TOPS:
                    yield relative, resolved


def owning_folder(relative):
    """The folders of a file's path, a test folder and everything below it
    folded into the folder that holds it:
    editor/workers/queue/tests/a_test.cpp and
    editor/workers/queue/tests/probe/probe.cpp -> [editor, workers, queue]."""
    folders = relative.split("/")[:-1]
    for depth, folder in enumerate(folders):
        if folder in TEST_FOLDERS:
            return folders[:depth]
    return folders


def is_test_code(relative):
    return any(part in TEST_CODE_FOLDERS for part in relative.split("/")[:-1])


def sibling_edge(source, target):
    """The two sibling folders an include crosses between, or None when the
    files share a folder or one's folder holds the other's."""
    shared = 0
    while shared < min(len(source), len(target)) and source[shared] == target[shared]:
        shared += 1
    if shared == len(source) or shared == len(target):
        return None
    return "/".join(source[:shared + 1]), "/".join(target[:shared + 1])


def folder_cycles(graph):
    """The strongly connected components of more than one folder (Tarjan)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(start):
        # Iterative, so that a deep graph cannot exhaust Python's stack.
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def parse_arguments(arguments):
    show_edges = False
    layers = []
    positional = []
    remaining = list(arguments)
    while remaining:
        argument = remaining.pop(0)
        if argument == "--edges":
            show_edges = True
        elif argument == "--layer" and remaining:
            name, _, folders = remaining.pop(0).partition(":")
            layers.append((name, [folder for folder in folders.split(",") if folder]))
        else:
            positional.append(argument)
    root = os.path.abspath(positional[0] if positional else os.path.join(os.path.dirname(__file__), ".."))
    return root, layers, show_edges


def editor_unit(relative):
    """The folder right below editor/ that holds a file ("." for the files
    right in editor/), or None for the program's main.cpp, above every layer."""
    parts = relative.split("/")
    if parts[1:] == ["main.cpp"]:
        return None
    return parts[1] if len(parts) > 2 else "."


def layer_of(layers, folder):
    for index, (name, folders) in enumerate(layers):
        if folder in folders:
            return index, name
    return None


def layer_failures(layers, edges):
    failures = []
    reported = set()
    for including, included in edges:
        if not including.startswith("editor/") or is_test_code(including) or is_test_code(included):
            continue
        units = [editor_unit(path) for path in (including, included) if path.startswith("editor/")]
        for unit in units:
            if unit is not None and layer_of(layers, unit) is None and unit not in reported:
                reported.add(unit)
                failures.append(f"editor/{unit} is in none of the editor's layers")
        if len(units) != 2 or None in units or (units[0], units[1]) in reported:
            continue
        source, target = layer_of(layers, units[0]), layer_of(layers, units[1])
        if source is not None and target is not None and target[0] > source[0]:
            reported.add((units[0], units[1]))
            failures.append(f"editor/{units[0]} ({source[1]}) includes editor/{units[1]} of a later layer "
                            f"({target[1]}): {including} -> {included}")
    return failures


def main(arguments):
    root, layers, show_edges = parse_arguments(arguments)
    edges = list(include_edges(root))
    failures = []

    # The tops in their order: a top may include the ones before it.
    rank = {top: index for index, top in enumerate(TOPS)}
    reported_tops = set()
    for including, included in edges:
        source, target = including.split("/")[0], included.split("/")[0]
        if rank[target] > rank[source] and (source, target) not in reported_tops:
            reported_tops.add((source, target))
            failures.append(f"{source}/ includes {target}/: {including} -> {included}")

    graph = {}
    witnesses = {}
    for including, included in edges:
        pair = sibling_edge(owning_folder(including), owning_folder(included))
        if pair is None or pair[0].split("/")[0] not in ("editor", "engine") or "/" not in pair[0]:
            continue
        graph.setdefault(pair[0], set()).add(pair[1])
        witnesses.setdefault(pair, f"{including} -> {included}")
    if show_edges:
        for source in sorted(graph):
            for target in sorted(graph[source]):
                print(f"{source} -> {target}    ({witnesses[(source, target)]})")
    for component in folder_cycles(graph):
        members = set(component)
        lines = [f"sibling folders include each other in a cycle: {', '.join(component)}"]
        for source in component:
            for target in sorted(graph.get(source, set()) & members):
                lines.append(f"    {source} -> {target}    ({witnesses[(source, target)]})")
        failures.append("\n".join(lines))

    if layers:
        failures.extend(layer_failures(layers, edges))

    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("include graph: no cycle between sibling folders of editor/ or engine/, engine/ includes no editor/, "
          "libs/ neither" + (", the editor's layers in order" if layers else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
