#!/usr/bin/python3
"""Checks the folder layering of the sources through their quoted includes.

Fails (exit status 1) when the folders of editor/ or of engine/ include each
other in a cycle, when a file under libs/ includes one under editor/, and,
given the editor's layers (the libraries of editor/CMakeLists.txt, lowest
first), when a folder includes one of a later layer or is in no layer.
A folder here is a folder right below editor/ or engine/, or below
editor/ui/; test folders are left out, being no part of a library. Quoted
includes are resolved as the build resolves them: beside the including file,
then from the checkout's root, then from libs/.

  scripts/check-include-graph.py [--layer NAME:FOLDER,FOLDER...]... [--edges] [ROOT]

FOLDER is a folder of editor/ ("ui" holds all of editor/ui/, "." the files
right in editor/); --edges prints the folder arrows too. The build runs it
with the layers (ctest -L include_graph runs it the same way).
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
TEST_FOLDERS = {"tests", "gui_tests", "test_support", "bench", "fuzz"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def is_test_path(relative):
    return any(part in TEST_FOLDERS for part in relative.split("/"))


def source_files(root, top):
    for folder, subfolders, files in os.walk(os.path.join(root, top)):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def layer_unit(top, relative):
    """The folder a file belongs to in the check: the first level below the
    top folder, and the second below its ui/ (a group of folders); the
    program's main.cpp stands alone above them."""
    parts = relative.split("/")
    if parts[0] != top:
        return None
    if parts[1:] == ["main.cpp"]:
        return relative
    folders = parts[1:-1]
    if not folders:
        return top
    if folders[0] == "ui" and len(folders) > 1:
        return "/".join([top] + folders[:2])
    return "/".join([top, folders[0]])


def resolve(root, including, target):
    for base in (os.path.dirname(including), "", "libs"):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def include_edges(root, tops):
    """(including file, included file) for every resolved quoted include."""
    for top in tops:
        for relative in source_files(root, top):
            with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for target in INCLUDE.findall(text):
                resolved = resolve(root, relative, target)
                if resolved is not None:
                    yield relative, resolved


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


def editor_layer(layers, unit):
    """The index and name of the layer that holds an editor folder, or None
    (the program's main.cpp is above every layer)."""
    parts = unit.split("/")
    folder = "." if len(parts) == 1 else parts[1]
    for index, (name, folders) in enumerate(layers):
        if folder in folders:
            return index, name
    return None


def layer_failures(layers, graph, witnesses):
    failures = []
    units = set(graph) | {target for targets in graph.values() for target in targets}
    for unit in sorted(units):
        if not unit.endswith("/main.cpp") and editor_layer(layers, unit) is None:
            failures.append(f"{unit} is in none of the editor's layers")
    for source in sorted(graph):
        source_layer = editor_layer(layers, source)
        if source_layer is None:
            continue
        for target in sorted(graph[source]):
            target_layer = editor_layer(layers, target)
            if target_layer is not None and target_layer[0] > source_layer[0]:
                failures.append(f"{source} ({source_layer[1]}) includes {target} of a later layer "
                                f"({target_layer[1]}): {witnesses[(source, target)]}")
    return failures


def main(arguments):
    root, layers, show_edges = parse_arguments(arguments)
    failures = []
    for top in ("editor", "engine"):
        graph = {}
        witnesses = {}
        for including, included in include_edges(root, [top]):
            if is_test_path(including) or is_test_path(included):
                continue
            source, target = layer_unit(top, including), layer_unit(top, included)
            if source == target or target is None:
                continue
            graph.setdefault(source, set()).add(target)
            witnesses.setdefault((source, target), f"{including} -> {included}")
        if show_edges:
            for source in sorted(graph):
                for target in sorted(graph[source]):
                    print(f"{source} -> {target}    ({witnesses[(source, target)]})")
        for component in folder_cycles(graph):
            members = set(component)
            lines = [f"folders of {top}/ include each other in a cycle: {', '.join(component)}"]
            for source in component:
                for target in sorted(graph[source] & members):
                    lines.append(f"    {source} -> {target}    ({witnesses[(source, target)]})")
            failures.append("\n".join(lines))
        if top == "editor" and layers:
            failures.extend(layer_failures(layers, graph, witnesses))
    for including, included in include_edges(root, ["libs"]):
        if included.startswith("editor/"):
            failures.append(f"a shared library includes the editor: {including} -> {included}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("include graph: no folder cycle in editor/ or engine/, no include of editor/ from libs/"
          + (", the editor's layers in order" if layers else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
