#!/usr/bin/python3
"""Checks the folder layering of the sources through their includes, and
each file's includes against the targets of the configured build.

Every include of a file under editor/, engine/ or libs/ counts, quoted or in
angle brackets, as long as it names a file of the tree: quoted includes are
resolved as the build resolves them (beside the including file, then from the
checkout's root, then from libs/), angle-bracket ones from the root, then from
libs/; every suffix of C and C++ code is read. Tests count as their folder's code: a file in a tests/ or gui_tests/
folder, or in a folder below one, belongs to the folder that holds that one.

The targets, the files they compile and what they link come from the build
itself: the reply of CMake's File API (codemodel-v2) in the build folder
(read_build), which the top CMakeLists.txt asks for. A source is the code of
the targets that compile it; a header belongs to the target whose folder
holds it: those that compile the source of its name beside it, else a source
in its folder, else in a folder below it, else (outside test folders) what
its parent folder's header would be, up to a folder of a top (editor/ui/,
libs/base/). A header of none (a folder no target names), or of programs
alone (no target links a program, so a test kit is compiled into the test
that includes it), counts as part of each file that includes it, and no
library may include it, nor a header of a test folder.

Fails (exit status 1) when
  - folders that are siblings, at any depth of editor/, engine/ or libs/,
    include each other in a cycle (a folder and its own sub-folders may use
    each other; in libs/, the code the libraries build, without their tests
    and test_support/);
  - engine/ includes editor/, or libs/ includes engine/ or editor/;
  - a source (.cpp, .cc, .c, ...) is compiled by no target of the build, or
    by two libraries, or a header is included by no file a target compiles;
  - a library includes a header of a test folder (tests/, gui_tests/), or
    of a folder that no target names;
  - a file includes one of a target that its own target does not link,
    directly or through the targets it links. So the editor's core, which
    does not link the engine library, includes nothing of engine/; a library
    includes no library its target does not link; a library's tests may
    include libs/test_support, which every test program links;
  - a file of editor/, engine/, libs/, bench/, fuzz/ or tools/ includes a
    file of the checkout otherwise than the one way: in quotes, from the
    root (libs/ is on the include path too: "base/io.h"); an include in
    angle brackets, or from the including file's folder ("app.h",
    "../app.h"), is refused.

  scripts/check-include-graph.py [--edges] BUILD

BUILD is a build folder of the checkout configured with the tests (as CI's
build-test): without them it has no test programs, and their files would be
compiled by none. --edges prints the arrows between sibling folders too. The
build runs it before the editor's libraries, and ctest -L include_graph.
"""

import glob
import json
import os
import re
import sys

# Every suffix of C and C++ code, headers and sources alike.
COMPILED_SUFFIXES = (".cpp", ".cc", ".cxx", ".c++", ".c")
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".ipp", ".tcc") + COMPILED_SUFFIXES
TOPS = ("libs", "engine", "editor")
# Folders whose code counts as the code of the folder that holds them.
TEST_FOLDERS = {"tests", "gui_tests"}
# Folders of test code, whose includes in libs/ are left out of the cycles.
TEST_CODE_FOLDERS = TEST_FOLDERS | {"test_support"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)


def source_files(root, top):
    for folder, subfolders, files in os.walk(os.path.join(root, top)):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


# Folders whose includes are held to the one spelling, beside the tops.
SPELLED_FOLDERS = TOPS + ("bench", "fuzz", "tools")


def resolve(root, including, target, quoted):
    bases = (os.path.dirname(including), "", "libs") if quoted else ("", "libs")
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, target))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def resolved_includes(root, relative):
    """The files of the checkout that the file `relative` (a path below the
    root, or beside it for a build folder outside the checkout) includes;
    none for a source the build has yet to generate."""
    if not os.path.isfile(os.path.join(root, relative)):
        return
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        text = source.read()
    for quoted, angled in INCLUDE.findall(text):
        resolved = resolve(root, relative, quoted or angled, bool(quoted))
        if resolved is not None:
            yield resolved


def spelling_failures(root):
    """Includes of a file of the checkout written other than the one way:
    in quotes, from the root (or from libs/, which the build also puts on
    the include path), neither in angle brackets nor from the including
    file's own folder ("app.h", "../ui/app.h")."""
    failures = []
    for top in SPELLED_FOLDERS:
        for relative in source_files(root, top):
            with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for match in INCLUDE.finditer(text):
                quoted, angled = match.groups()
                name = quoted or angled
                from_root = resolve(root, "", name, False)
                where = f"{relative}:{text.count(chr(10), 0, match.start(1 if quoted else 2)) + 1}"
                if angled and from_root is not None:
                    failures.append(f'{where}: #include <{name}> names a file of the checkout: write "{name}"')
                elif quoted and from_root is None:
                    beside = resolve(root, relative, name, True)
                    if beside is not None:
                        spelled = beside[len("libs/"):] if beside.startswith("libs/") else beside
                        failures.append(f'{where}: #include "{name}" is written from its own folder: write '
                                        f'"{spelled}", from the root')
    return failures


def include_edges(root):
    """(including file, included file) for every include that names a file of
    editor/, engine/ or libs/."""
    for top in TOPS:
        for relative in source_files(root, top):
            for resolved in resolved_includes(root, relative):
                if resolved.split("/")[0] in TOPS:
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


# Reading the targets of the configured build.

# The reply of CMake's File API that the check reads, asked for by the top
# CMakeLists.txt before the build is configured.
FILE_API_QUERY = ".cmake/api/v1/query/codemodel-v2"
FILE_API_REPLY = os.path.join(".cmake", "api", "v1", "reply")
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY"}
# The commands whose dependencies order the build without linking: a target
# that must be built first, a program a custom command runs.
ORDER_ONLY_COMMANDS = {"add_dependencies", "add_custom_command", "add_custom_target"}


class BuildError(Exception):
    pass


def read_json(path):
    with open(path, encoding="utf-8") as source:
        return json.load(source)


def read_build(build):
    """The checkout's root and the targets of the configured build folder
    `build`, by name, as CMake's File API reply there (codemodel-v2) gives
    them: each a dict of its CMake type, the files of the checkout it
    compiles and the targets it links (the dependencies CMake records for it,
    through interface libraries too, but those of ORDER_ONLY_COMMANDS; CMake
    gives a dependency one backtrace where several commands make it, as
    target_precompile_headers does for a test program's test support). A
    source that the target lists but compiles through another (the batches
    of cmake/targets.cmake, which include their files) counts when one of its
    compiled sources includes it."""
    reply = os.path.join(build, FILE_API_REPLY)
    indexes = sorted(glob.glob(os.path.join(glob.escape(reply), "index-*.json")))
    if not indexes:
        raise BuildError(f"{build} holds no reply of CMake's File API (asked for by {FILE_API_QUERY} when "
                         "CMake starts): configure the build again")
    try:
        codemodel_file = read_json(indexes[-1])["reply"]["codemodel-v2"]["jsonFile"]
        codemodel = read_json(os.path.join(reply, codemodel_file))
        root = codemodel["paths"]["source"]
        entries = codemodel["configurations"][0]["targets"]
        raw = {entry["id"]: read_json(os.path.join(reply, entry["jsonFile"])) for entry in entries}
    except (OSError, ValueError, KeyError, IndexError, TypeError) as error:
        raise BuildError(f"the File API reply in {build} cannot be read: {error!r}") from None
    targets = {}
    for target in raw.values():
        graph = target.get("backtraceGraph", {})

        def command(dependency):
            node = dependency.get("backtrace")
            if node is None or "command" not in graph["nodes"][node]:
                return None
            return graph["commands"][graph["nodes"][node]["command"]]

        compiled = []
        listed = set()
        for source in target.get("sources", []):
            path = os.path.relpath(os.path.join(root, source["path"]), root)
            if "compileGroupIndex" in source:
                compiled.append(path)
            else:
                listed.add(path)
        through = {path for source in compiled for path in resolved_includes(root, source) if path in listed}
        targets[target["name"]] = {
            "name": target["name"],
            "type": target["type"],
            "links": [raw[dependency["id"]]["name"] for dependency in target.get("dependencies", [])
                      if command(dependency) not in ORDER_ONLY_COMMANDS],
            "compiled": set(compiled) | through,
        }
    return root, targets


def linked_targets(targets, name):
    """The targets `name` links, directly or through the ones it links."""
    reached = set()
    waiting = [name]
    while waiting:
        for link in targets[waiting.pop()]["links"]:
            if link not in reached:
                reached.add(link)
                waiting.append(link)
    return reached


def file_targets(root, targets):
    """The targets of every file of editor/, engine/ and libs/: for a source
    the targets that compile it; a header belongs to the target whose folder
    holds it: those that compile the source of the same name beside it, else
    those that compile a source in its folder, else those that compile a
    source in a folder below it (test folders left out), else, outside test
    folders, those of its parent folder the same way, up to a folder of a
    top; else none (a folder that no target names: it is compiled into the
    files that include it)."""
    compiling = {}
    for target in targets.values():
        for path in target["compiled"]:
            compiling.setdefault(path, set()).add(target["name"])
    in_folder = {}
    for path, names in compiling.items():
        in_folder.setdefault(os.path.dirname(path), set()).update(names)

    def held(folder):
        """Those that compile a source in `folder`, else below it (test
        folders below it left out)."""
        prefix = folder + "/"
        return in_folder.get(folder) or set().union(
            *(names for other, names in in_folder.items()
              if other.startswith(prefix) and not set(other[len(prefix):].split("/")) & TEST_CODE_FOLDERS))

    found = {}
    for top in TOPS:
        for relative in source_files(root, top):
            if relative.endswith(COMPILED_SUFFIXES):
                found[relative] = compiling.get(relative, set())
                continue
            stem = os.path.splitext(relative)[0]
            folder = os.path.dirname(relative)
            names = set().union(*(compiling.get(stem + suffix, set()) for suffix in COMPILED_SUFFIXES))
            names = names or held(folder)
            # A folder of headers alone is its parent's (editor/ui/theme/ of
            # the library that builds editor/ui/), up to a folder of a top;
            # a test folder is no other folder's.
            while not names and not in_test_folder(relative) and folder.count("/") > 1:
                folder = os.path.dirname(folder)
                names = held(folder)
            found[relative] = names
    return found


def in_test_folder(relative):
    return any(part in TEST_FOLDERS for part in relative.split("/")[:-1])


def included_files(root, targets, includes):
    """The files that the files the targets compile include, directly or
    through the files they include."""
    reached = set()
    waiting = sorted(set().union(*(target["compiled"] for target in targets.values())))
    while waiting:
        path = waiting.pop()
        if path in reached:
            continue
        reached.add(path)
        if path.split("/")[0] in TOPS:
            waiting += includes.get(path, [])
        else:
            waiting += resolved_includes(root, path)
    return reached


def target_failures(root, targets, edges):
    """Sources no target compiles (or two libraries do), headers no compiled
    file includes, and includes of a file of a target that the including
    file's target does not link."""
    includes = {}
    for including, included in edges:
        includes.setdefault(including, []).append(included)
    failures = []
    ownership = file_targets(root, targets)
    reached = included_files(root, targets, includes)
    for relative, found in sorted(ownership.items()):
        libraries = sorted(name for name in found if targets[name]["type"] in LIBRARY_TYPES)
        if not relative.endswith(COMPILED_SUFFIXES):
            if relative not in reached:
                failures.append(f"{relative}: included by no file that a target of the build compiles")
        elif not found:
            failures.append(f"{relative}: compiled by no target of the build")
        elif len(libraries) > 1:
            failures.append(f"{relative} is compiled by two libraries: {', '.join(libraries)}")

    reach = {}
    reported = set()
    for including in sorted(includes):
        sources = sorted(ownership.get(including, ()))
        if not sources:
            continue
        # A file of several targets may include what any of them links.
        for source in sources:
            if source not in reach:
                reach[source] = linked_targets(targets, source)
        allowed = set(sources).union(*(reach[source] for source in sources))
        library = any(targets[source]["type"] in LIBRARY_TYPES for source in sources)
        # A header of no target, or of programs alone (a test kit: no target
        # links a program), is compiled into the file that includes it: what
        # it includes counts as included here.
        chains = [[including, included] for included in includes[including]]
        seen = set()
        while chains:
            chain = chains.pop(0)
            included = chain[-1]
            if included in seen:
                continue
            seen.add(included)
            found = ownership.get(included, set())
            source_name = " / ".join(sources)
            # A library's code is built without the tests, and a header of
            # no target's folder is checked against no target's links.
            if library and not included.endswith(COMPILED_SUFFIXES) and (in_test_folder(included) or not found):
                kind = "a header of a test folder" if in_test_folder(included) else \
                    f"a header of {os.path.dirname(included)}/, a folder that no target names"
                failures.append(f"{including} ({source_name}) includes {included}, {kind}, which no library "
                                f"may include: {' -> '.join(chain)}")
                continue
            if allowed & found:
                continue
            if all(targets[owner]["type"] == "EXECUTABLE" for owner in found):
                chains += [chain + [following] for following in includes.get(included, [])]
                continue
            source_name, target_name = " / ".join(sources), " / ".join(sorted(found))
            if (source_name, target_name) not in reported:
                reported.add((source_name, target_name))
                failures.append(f"{including} ({source_name}) includes {included} of {target_name}, which "
                                f"{source_name} does not link: {' -> '.join(chain)}")
    return failures


def parse_arguments(arguments):
    show_edges = "--edges" in arguments
    positional = [argument for argument in arguments if argument != "--edges"]
    if len(positional) != 1:
        raise SystemExit("usage: scripts/check-include-graph.py [--edges] BUILD")
    return os.path.abspath(positional[0]), show_edges


def main(arguments):
    build, show_edges = parse_arguments(arguments)
    try:
        root, targets = read_build(build)
    except BuildError as error:
        print(error)
        return 1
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

    failures.extend(target_failures(root, targets, edges))
    failures.extend(spelling_failures(root))

    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("include graph: no cycle between sibling folders of editor/, engine/ or libs/, engine/ includes no "
          "editor/, libs/ neither, every file includes only what its target links")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
