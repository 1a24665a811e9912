#!/usr/bin/python3
"""Checks the folder layering of the sources through their includes.

Every include of a file under editor/, engine/ or libs/ counts, quoted or in
angle brackets, as long as it names a file of the tree: quoted includes are
resolved as the build resolves them (beside the including file, then from the
checkout's root, then from libs/), angle-bracket ones from the root, then from
libs/. Tests count as their folder's code: a file in a tests/ or gui_tests/
folder, or in a folder below one, belongs to the folder that holds that one.

Fails (exit status 1) when
  - folders that are siblings, at any depth of editor/, engine/ or libs/,
    include each other in a cycle (a folder and its own sub-folders may use
    each other; in libs/, the code the libraries build, without their tests
    and test_support/);
  - engine/ includes editor/, or libs/ includes engine/ or editor/;
  - a file includes one of a target that its own target does not link,
    directly or through the targets it links, or no target builds a file. The
    targets, the files they build and what they link are read from the
    CMakeLists.txt files of editor/, engine/ and libs/ (targets_of). So the
    editor's core, which does not link the engine library, includes nothing
    of engine/; a library includes no library its target does not link; a
    library's tests may include libs/test_support, which every test program
    links.

  scripts/check-include-graph.py [--edges] [ROOT]

--edges prints the arrows between sibling folders too. The build runs it
(ctest -L include_graph runs it the same way).
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
TOPS = ("libs", "engine", "editor")
# Folders whose code counts as the code of the folder that holds them.
TEST_FOLDERS = {"tests", "gui_tests"}
# Folders of test code, which no library builds.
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


# Reading the targets of the CMake files.

CMAKE_NAME = re.compile(r"[A-Za-z_]\w*")
CMAKE_OPENING = re.compile(r"\s*\(")
CMAKE_BRACKET = re.compile(r"\[(=*)\[.*?\]\1\]", re.DOTALL)
CMAKE_VARIABLE = re.compile(r"\$\{(\w+)\}")
# Words of add_library and add_executable that name no source.
TARGET_KINDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "IMPORTED", "GLOBAL", "ALIAS",
                "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE"}
LINK_SCOPES = {"PUBLIC", "PRIVATE", "INTERFACE"}
# The keywords of the project's own target functions (cmake/targets.cmake).
LIBRARY_KEYWORDS = {"FOLDERS", "DEPS"}
TESTS_KEYWORDS = {"SUITE_PROCESSES", "FOLDER", "DEPS", "UNBATCHED", "PER_TEST", "LAUNCHER"}


class CMakeError(Exception):
    pass


def skip_comment(text, position):
    """The position after the comment that starts at text[position] ("#")."""
    bracket = CMAKE_BRACKET.match(text, position + 1)
    if bracket:
        return bracket.end()
    end = text.find("\n", position)
    return len(text) if end < 0 else end


def cmake_commands(text):
    """The commands of a CMake file in order, each (name in lower case,
    [(argument, quoted)]); the arguments of nested parentheses (conditions)
    come flat."""
    commands = []
    position = 0
    while position < len(text):
        if text[position].isspace():
            position += 1
            continue
        if text[position] == "#":
            position = skip_comment(text, position)
            continue
        name = CMAKE_NAME.match(text, position)
        opening = name and CMAKE_OPENING.match(text, name.end())
        if not opening:
            raise CMakeError(f"no command at offset {position}")
        position = opening.end()
        arguments = []
        depth = 1
        while depth:
            if position >= len(text):
                raise CMakeError(f"{name.group(0)}( is not closed")
            char = text[position]
            if char.isspace():
                position += 1
            elif char == "#":
                position = skip_comment(text, position)
            elif char in "()":
                depth += 1 if char == "(" else -1
                position += 1
            elif char == '"':
                end = position + 1
                while end < len(text) and text[end] != '"':
                    end += 2 if text[end] == "\\" else 1
                arguments.append((text[position + 1:end], True))
                position = end + 1
            elif CMAKE_BRACKET.match(text, position):
                bracket = CMAKE_BRACKET.match(text, position)
                arguments.append((bracket.group(0), True))
                position = bracket.end()
            else:
                end = position
                while end < len(text) and not text[end].isspace() and text[end] not in '()#"':
                    end += 1
                arguments.append((text[position:end], False))
                position = end
        commands.append((name.group(0).lower(), arguments))
    return commands


def expand(argument, quoted, variables):
    """An argument with its variables replaced: a quoted one stays one value, an
    unquoted one is a list (";" between items, empty items dropped)."""
    value = CMAKE_VARIABLE.sub(lambda match: ";".join(variables.get(match.group(1), [])), argument)
    return [value] if quoted else [item for item in value.split(";") if item]


def keyword_values(arguments, keywords, wanted):
    """The values after the keyword `wanted` up to the next of `keywords`, as
    cmake_parse_arguments reads them."""
    values = []
    taking = False
    for argument in arguments:
        if argument in keywords:
            taking = argument == wanted
        elif taking:
            values.append(argument)
    return values


def new_target(targets, name, folder, kind):
    return targets.setdefault(name, {"name": name, "folder": folder, "kind": kind, "links": [], "folders": [],
                                     "sources": [], "test_folder": None})


def targets_of(root):
    """The targets the CMakeLists.txt files of editor/, engine/ and libs/
    declare, by name, in the order declared: each a dict of its kind
    ("library" from velmora_library, "tests" from velmora_tests, "target" from
    add_library or add_executable), the folder of its CMake file, the targets
    and libraries it links, and what it builds: a library the folders it names
    with their sub-folders ("." the CMake file's folder alone) or, naming none,
    its CMake file's folder with its sub-folders, all but their test code; a
    test program the sources right in the folders below its CMake file's
    folder that are named as its test folder ("tests" unless it names
    another); a target the sources it names. A test program links what it
    names and libs/test_support. Conditions are not evaluated: every command
    counts."""
    root = os.path.abspath(root)
    targets = {}
    for top in TOPS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            if "CMakeLists.txt" not in files:
                continue
            relative_folder = os.path.relpath(folder, root)
            path = os.path.join(relative_folder, "CMakeLists.txt")
            with open(os.path.join(root, path), encoding="utf-8") as cmake_file:
                try:
                    commands = cmake_commands(cmake_file.read())
                except CMakeError as error:
                    raise CMakeError(f"{path}: {error}") from None
            variables = {"CMAKE_SOURCE_DIR": [root], "CMAKE_CURRENT_SOURCE_DIR": [folder]}
            for name, raw_arguments in commands:
                arguments = [item for argument, quoted in raw_arguments
                             for item in expand(argument, quoted, variables)]
                if not arguments:
                    continue
                if name == "set":
                    values = [value for value in arguments[1:] if value != "PARENT_SCOPE"]
                    variables[arguments[0]] = values[:values.index("CACHE")] if "CACHE" in values else values
                elif name == "velmora_library":
                    target = new_target(targets, arguments[0], relative_folder, "library")
                    named = keyword_values(arguments, LIBRARY_KEYWORDS, "FOLDERS")
                    target["folders"] = ([(relative_folder, True)] if not named else
                                         [(relative_folder, False) if entry == "." else
                                          (os.path.normpath(os.path.join(relative_folder, entry)), True)
                                          for entry in named])
                    target["links"] += keyword_values(arguments, LIBRARY_KEYWORDS, "DEPS")
                elif name == "velmora_tests":
                    target = new_target(targets, arguments[0] + "_tests", relative_folder, "tests")
                    target["links"] += keyword_values(arguments, TESTS_KEYWORDS, "DEPS") + ["test_support"]
                    target["test_folder"] = (keyword_values(arguments, TESTS_KEYWORDS, "FOLDER") or ["tests"])[0]
                elif name in ("add_library", "add_executable"):
                    target = new_target(targets, arguments[0], relative_folder, "target")
                    target["sources"] += [os.path.relpath(os.path.normpath(os.path.join(folder, source)), root)
                                          for source in arguments[1:] if source not in TARGET_KINDS]
                elif name == "target_link_libraries":
                    target = new_target(targets, arguments[0], relative_folder, "target")
                    target["links"] += [link for link in arguments[1:] if link not in LINK_SCOPES]
    return targets


def linked_targets(targets, name):
    """The targets `name` links, directly or through the ones it links."""
    reached = set()
    waiting = [name]
    while waiting:
        for link in targets[waiting.pop()]["links"]:
            if link in targets and link not in reached:
                reached.add(link)
                waiting.append(link)
    return reached


def is_below(relative, folder, recursive):
    parent = os.path.dirname(relative)
    return parent == folder or (recursive and parent.startswith(folder + "/"))


def owners(relative, targets):
    """The targets that build a file or, for a header, that build the source
    of the same name beside it: a target that names it as a source, else the
    libraries whose folders hold it (not test code), else the first target
    that names a source in its folder, else (test code) the test programs of
    the closest CMake file above it that declares some: the one that builds
    it, or, for a header or a file below a test folder, all of them."""
    stem = os.path.splitext(relative)[0]
    named = [target["name"] for target in targets.values()
             if any(os.path.splitext(source)[0] == stem for source in target["sources"])]
    if named:
        return named[:1]
    if not is_test_code(relative):
        holding = [target["name"] for target in targets.values() if target["kind"] == "library" and
                   any(is_below(relative, folder, recursive) for folder, recursive in target["folders"])]
        if holding:
            return holding
    beside = [target["name"] for target in targets.values()
              if any(os.path.dirname(source) == os.path.dirname(relative) for source in target["sources"])]
    if beside:
        return beside[:1]
    if is_test_code(relative):
        folder = os.path.dirname(relative)
        while folder:
            programs = [target for target in targets.values()
                        if target["kind"] == "tests" and target["folder"] == folder]
            building = [target for target in programs if relative.endswith(".cpp") and
                        os.path.basename(os.path.dirname(relative)) == target["test_folder"]]
            if programs:
                return [target["name"] for target in building or programs]
            folder = os.path.dirname(folder)
    return []


def target_failures(root, edges):
    """Files no target builds (or two libraries do), and includes of a file of
    a target that the including file's target does not link."""
    try:
        targets = targets_of(root)
    except CMakeError as error:
        return [f"the CMake files cannot be read: {error}"]
    failures = []
    ownership = {}
    unbuilt = {}
    for top in TOPS:
        for relative in source_files(root, top):
            found = owners(relative, targets)
            ownership[relative] = found
            if not found:
                unbuilt.setdefault(os.path.dirname(relative), relative)
            elif len(found) > 1 and targets[found[0]]["kind"] == "library":
                failures.append(f"{relative} is built by two libraries: {', '.join(found)}")
    for folder, witness in sorted(unbuilt.items()):
        failures.append(f"{folder}: built by no target of the CMake files ({witness})")

    includes = {}
    for including, included in edges:
        includes.setdefault(including, []).append(included)
    reach = {}
    reported = set()
    for including in sorted(includes):
        sources = ownership.get(including, [])
        if not sources:
            continue
        # A file of several test programs may include what any of them links.
        for source in sources:
            if source not in reach:
                reach[source] = linked_targets(targets, source)
        allowed = set(sources).union(*(reach[source] for source in sources))
        # A header of another folder's tests (a test kit) is compiled into the
        # program that includes it: what it includes counts as included here.
        chains = [[including, included] for included in includes[including]]
        seen = set()
        while chains:
            chain = chains.pop(0)
            included = chain[-1]
            if included in seen:
                continue
            seen.add(included)
            found = ownership.get(included, [])
            if not found or allowed & set(found):
                continue
            if all(targets[owner]["kind"] == "tests" for owner in found):
                chains += [chain + [following] for following in includes.get(included, [])]
                continue
            source_name, target_name = " / ".join(sources), " / ".join(found)
            if (source_name, target_name) not in reported:
                reported.add((source_name, target_name))
                failures.append(f"{including} ({source_name}) includes {included} of {target_name}, which "
                                f"{source_name} does not link: {' -> '.join(chain)}")
    return failures


def parse_arguments(arguments):
    show_edges = False
    positional = []
    for argument in arguments:
        if argument == "--edges":
            show_edges = True
        else:
            positional.append(argument)
    root = os.path.abspath(positional[0] if positional else os.path.join(os.path.dirname(__file__), ".."))
    return root, show_edges


def main(arguments):
    root, show_edges = parse_arguments(arguments)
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
        if pair is None or "/" not in pair[0]:
            continue
        # The libraries' tests and test support use the libraries they test.
        if pair[0].split("/")[0] == "libs" and (is_test_code(including) or is_test_code(included)):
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

    failures.extend(target_failures(root, edges))

    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("include graph: no cycle between sibling folders of editor/, engine/ or libs/, engine/ includes no "
          "editor/, libs/ neither, every file includes only what its target links")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
