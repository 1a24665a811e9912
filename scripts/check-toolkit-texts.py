#!/usr/bin/python3
"""Checks that every text the editor hands the GUI toolkit to draw is one the
toolkit can take: a literal, a constant, a translated message id, or a text
held by the one text bound (editor/ui/foundation/text_bound.h).

The toolkit reserves four vertices for every byte of a text line it draws; a
name, a label or a message of a file, a package, a project, the settings or a
peer can be megabytes long, and such a line ends the program. So each text
argument of a drawing call (window titles, labels of buttons, check boxes,
selectables, menus, combo boxes, headers, drags and sliders, combo previews,
shortcut texts, printf-style texts and their "%s" arguments, tooltips,
draw-list texts) must be

  - a string literal, nullptr, or a constant (an identifier kName, possibly
    qualified, with .data() or .c_str()), an icon's glyph (PhIcon's .utf8()
    bytes, PhIcon::Name.text()), or a window's own name (window->Name);
  - a translation of a message id alone: tr(...), tr_id(...) or the settings
    pages' trid(...), with .c_str() or .data(), or such a translation joined
    with literals ("+", .append) -- a message with arguments, tr_message, may
    carry an outside text and must be bounded;
  - a text of a function of the bound that gives one (read from the bound's
    header: a std::string, or a std::string_view that only a call with an end
    pointer, or "%.*s", may take);
  - a label that begins with "##" (fmt::format("##{}", ...)), of which the
    toolkit draws nothing;
  - std::string(...) of one of these, or either branch of a conditional;
  - a variable whose nearest declaration or assignment before the call gives
    it one of these, and that is not appended to in between.

Text fields (InputText, InputTextWithHint, InputTextMultiline) draw the text
they edit: outside the bound's own file they are refused; the bound's fields
serve instead. Files of tests (tests/, gui_tests/, test_support/) are not
checked. Fails (exit status 1) with one line per call:

  editor/ui/x.cpp:12: ImGui::Selectable: text argument 1 `label.c_str()` is not bounded

  scripts/check-toolkit-texts.py [ROOT]
"""

import os
import re
import sys

from cpp_source import literal_end, strip_comments

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inc")
TEST_FOLDERS = {"tests", "gui_tests", "test_support"}
# The bound itself hands the toolkit what it has bounded.
BOUND_FILES = {"editor/ui/foundation/text_bound.cpp"}

# Drawing calls of the toolkit: the indexes of their text arguments, each
# with the index of its end pointer or None (NUL-terminated), and the index of
# a printf-style format, whose "%s" arguments are texts too.
TEXT_CALLS = {
    "Begin": ([(0, None)], None),
    "BeginPopupModal": ([(0, None)], None),
    "BeginMenu": ([(0, None)], None),
    "BeginCombo": ([(0, None), (1, None)], None),
    "BeginTabItem": ([(0, None)], None),
    "Button": ([(0, None)], None),
    "SmallButton": ([(0, None)], None),
    "Checkbox": ([(0, None)], None),
    "CheckboxFlags": ([(0, None)], None),
    "RadioButton": ([(0, None)], None),
    "Selectable": ([(0, None)], None),
    "MenuItem": ([(0, None), (1, None)], None),
    "CollapsingHeader": ([(0, None)], None),
    "Combo": ([(0, None)], None),
    "ProgressBar": ([(2, None)], None),
    "TextUnformatted": ([(0, 1)], None),
    "Text": ([], 0),
    "TextV": ([], 0),
    "TextColored": ([], 1),
    "TextDisabled": ([], 0),
    "TextWrapped": ([], 0),
    "BulletText": ([], 0),
    "LabelText": ([(0, None)], 1),
    "SetTooltip": ([], 0),
    # The value format of a drag or a slider is no text of its own: the
    # toolkit prints the value with it into a buffer of 64 bytes.
    "DragFloat": ([(0, None)], None),
    "DragInt": ([(0, None)], None),
    "DragScalar": ([(0, None)], None),
    "SliderFloat": ([(0, None)], None),
    "SliderInt": ([(0, None)], None),
    "SliderScalar": ([(0, None)], None),
    "RenderText": ([(1, 2)], None),
    "RenderTextWrapped": ([(1, 2)], None),
    "RenderTextClipped": ([(2, 3)], None),
    "RenderTextEllipsis": ([(5, 6)], None),
}
TEXT_FIELDS = {"InputText", "InputTextWithHint", "InputTextMultiline"}

TRANSLATIONS = {"tr", "tr_id", "trid"}
BOUND_HEADER = "editor/ui/foundation/text_bound.h"
BOUND_SIZE = re.compile(r"kMaxDrawnTextBytes\s*=\s*([\d']+)")
BOUND_DECLARATION = re.compile(r"^(std::string_view|std::string)\s+(bounded_\w+)\s*\(", re.MULTILINE)

TOOLKIT_CALL = re.compile(r"\bImGui::(\w+)\s*\(|(?:->|\.)\s*(AddText)\s*\(")
LITERAL = re.compile(r'^(?:(?:u8|[uUL])?"(?:\\.|[^"\\])*"\s*)+$', re.DOTALL)
RAW_LITERAL = re.compile(r'^(?:u8|[uUL])?R"([^()\\\s]{0,16})\(.*\)\1"$', re.DOTALL)
# A label that begins with "##" shows nothing: the toolkit only hashes it.
HIDDEN_LABEL = re.compile(r'^fmt::format\(\s*"##(?:\\.|[^"\\])*"\s*,.*\)(?:\.c_str\(\))?$', re.DOTALL)
# An icon's glyph: its three bytes (PhIcon::utf8), or a text of them.
ICON_BYTES = re.compile(r"^(?:\w+::)*\w+(?:\.\w+)*\.utf8\(\)$")
ICON_TEXT = re.compile(r"^(?:\w+::)*PhIcon::\w+\.text\(\)(?:\.c_str\(\)|\.data\(\))?$")
CONSTANT = re.compile(r"^(?:\w+::)*k[A-Z]\w*(?:\.data\(\)|\.c_str\(\))?$")
# A window's own name, which the toolkit holds since the window's first
# Begin (itself checked): a Begin by it appends to the window.
WINDOW_NAME = re.compile(r"^\w+->Name$")
CALL = re.compile(r"^(?:\w+::)*(\w+)\s*\(")
VARIABLE = re.compile(r"^(\w+)(\.c_str\(\)|\.data\(\)|->c_str\(\)|->data\(\))?$")
SUFFIX = re.compile(r"^(\.c_str\(\)|\.data\(\))?$")
APPENDS = r"(?:\+=|\.append\s*\(|\.assign\s*\(|\.insert\s*\(|\.replace\s*\(|\.push_back\s*\(|\.resize\s*\()"
PRINTF_CONVERSION = re.compile(r"%[-+ #0]*(\*|\d+)?(?:\.(\*|\d+))?(?:hh|h|ll|l|j|z|t|L)?([diouxXeEfFgGaAcspn%])")

# Kinds of an accepted text: a NUL-terminated one, or a view that needs an
# end pointer.
CSTR = "cstr"
VIEW = "view"


def scan(code, start, stop_at):
    """Walks code from `start` at bracket depth 0, over literals and nested
    brackets; calls stop_at(index, char, depth) at each other character and
    returns the index where it answered True (len(code) when it never did)."""
    depth = 0
    i = start
    while i < len(code):
        end = literal_end(code, i)
        if end is not None:
            i = end
            continue
        c = code[i]
        if stop_at(i, c, depth):
            return i
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        i += 1
    return len(code)


def matching_paren(text, open_index):
    """The index of the bracket that closes the one at open_index, or -1."""
    end = scan(text, open_index + 1, lambda i, c, depth: c in ")]}" and depth == 0)
    return end if end < len(text) else -1


def split_arguments(code, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren."""
    arguments = []
    starts = [open_paren + 1]

    def stop(i, c, depth):
        if depth == 0 and c == ",":
            arguments.append(code[starts[-1]:i].strip())
            starts.append(i + 1)
        return depth == 0 and c in ")]}"

    close = scan(code, open_paren + 1, stop)
    last = code[starts[-1]:close].strip()
    if last or arguments:
        arguments.append(last)
    return arguments


def unwrap(expression):
    expression = expression.strip()
    while expression.startswith("(") and matching_paren(expression, 0) == len(expression) - 1:
        expression = expression[1:-1].strip()
    return expression


def conditional_branches(expression):
    """The two branches of a top-level `a ? b : c`, or None."""
    marks = []

    def stop(i, c, depth):
        if depth != 0:
            return False
        if c == "?" and not marks:
            marks.append(i)
        elif c == ":" and marks and expression[i - 1] != ":" and expression[i + 1:i + 2] != ":":
            marks.append(i)
            return True
        return False

    colon = scan(expression, 0, stop)
    if len(marks) < 2:
        return None
    return expression[marks[0] + 1:colon], expression[colon + 1:]


def initializer(code, name, before):
    """The nearest declaration or assignment of `name` before `before`: its
    initialising expression, where it starts, and whether it declares a
    std::string (which copies what it is given, ending it with NUL)."""
    best = None
    assigned = re.compile(r"(?<![\w.>:])" + re.escape(name) + r"\s*=(?!=)")
    constructed = re.compile(r"(?:std::string(?:_view)?|auto)\s*&?\s*" + re.escape(name) + r"\s*[({]")
    for pattern in (assigned, constructed):
        for match in pattern.finditer(code, 0, before):
            if best is None or match.start() > best[0]:
                best = (match.start(), match.end(), pattern is constructed)
    if best is None:
        return None
    start, end, paren = best
    if paren:
        close = matching_paren(code, end - 1)
        expression = code[end:close]
    else:
        stop = scan(code, end, lambda i, c, depth: depth == 0 and c in ";,)]}")
        expression = code[end:stop]
    line_start = code.rfind("\n", 0, start) + 1
    declaration = code[line_start:start]
    owns = bool(re.search(r"std::string\s*&?\s*$", declaration)) or (
        paren and re.match(r"std::string\b(?!_view)", code[start:end]) is not None)
    return expression.strip(), start, owns


class Tree:
    """What the check knows around one file: the bound's functions (their
    names and kinds), the words of the tree's headers (a function named
    there may be called from other files), and whether the file is a
    header."""

    def __init__(self, bounds, header_words, in_header=False, max_bytes=0):
        self.bounds = bounds
        self.header_words = header_words
        self.in_header = in_header
        self.max_bytes = max_bytes  # the bound's kMaxDrawnTextBytes


CONTROL_WORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof"}
PARAMETER_NAME = re.compile(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", re.DOTALL)
CALLER_BEFORE = re.compile(r"(?:[=(,;{}!&|?:]|\breturn)\s*$")


def opening_paren(code, close):
    """The index of the '(' that the ')' at `close` closes, or -1."""
    depth = 0
    for i in range(close, -1, -1):
        if code[i] == ")":
            depth += 1
        elif code[i] == "(":
            depth -= 1
            if depth == 0:
                return i
    return -1


def enclosing_parameter(code, name, position):
    """The file-local function whose body holds `position` and which has a
    parameter `name`: (its name, the parameter's index, where its name
    stands), or None."""
    braces = []

    def stop(i, c, depth):
        if i >= position:
            return True
        if c == "{":
            braces.append(i)
        elif c == "}" and braces:
            braces.pop()
        return False

    scan(code, 0, stop)
    for brace in reversed(braces):
        head = re.search(r"\)\s*(?:const\s*|noexcept\s*|override\s*)*$", code[:brace])
        if not head:
            continue
        close = head.start()
        open_paren = opening_paren(code, close)
        function = re.search(r"(?<![\w\]])(\w+)\s*$", code[:open_paren]) if open_paren > 0 else None
        if not function or function.group(1) in CONTROL_WORDS:
            continue
        for index, parameter in enumerate(split_arguments(code, open_paren)):
            named = PARAMETER_NAME.search(parameter.split("=")[0].strip())
            if named and named.group(1) == name:
                return function.group(1), index, function.start(1)
    return None


def array_bytes(code, name, position):
    """The size of the char array `name` declared before `position` with a
    number for its size ("char label[64];"), or infinity."""
    declared = None
    for declared in re.finditer(r"\bchar\s+" + re.escape(name) + r"\s*\[\s*(\d+)\s*\]", code[:position]):
        pass
    return int(declared.group(1)) if declared else float("inf")


def parameter_kind(code, name, position, tree, depth):
    """The kind of parameter `name` of the function around `position` when
    that function is the file's own (not named in a header, not in one) and
    every call of it in the file hands it an accepted text; else None."""
    found = enclosing_parameter(code, name, position)
    if found is None or tree.in_header:
        return None
    function, index, defined_at = found
    if function in tree.header_words:
        return None
    kinds = []
    for call in re.finditer(r"(?<![\w.>:~])" + re.escape(function) + r"\s*\(", code):
        if call.start() == defined_at or not CALLER_BEFORE.search(code[:call.start()]):
            continue  # the definition, or a declaration
        arguments = split_arguments(code, call.end() - 1)
        if index >= len(arguments):
            return None
        kinds.append(text_kind(code, arguments[index], call.start(), tree, depth + 1))
    if not kinds or None in kinds:
        return None
    return VIEW if VIEW in kinds else CSTR


def text_kind(code, expression, position, tree, depth=0):
    """CSTR or VIEW when the expression is an accepted text, else None."""
    expression = unwrap(expression)
    if depth > 8:
        return None
    branches = conditional_branches(expression)
    if branches:
        kinds = [text_kind(code, branch, position, tree, depth + 1) for branch in branches]
        if None in kinds:
            return None
        return VIEW if VIEW in kinds else CSTR
    if expression in ("nullptr", "NULL") or LITERAL.match(expression) or RAW_LITERAL.match(expression):
        return CSTR
    if CONSTANT.match(expression) or ICON_TEXT.match(expression) or WINDOW_NAME.match(expression):
        return CSTR
    if ICON_BYTES.match(expression):
        return VIEW
    if HIDDEN_LABEL.match(expression):
        return CSTR
    joined = joined_parts(expression)
    if joined:
        # A translation joined with literals (a widget's "##id", a colon)
        # stays as short as the catalogue's texts; a bounded text joined to
        # anything could pass the bound.
        return CSTR if all(fixed_text(part) for part in joined) else None
    call = CALL.match(expression)
    if call:
        name = call.group(1)
        close = matching_paren(expression, call.end() - 1)
        if close < 0 or not SUFFIX.match(expression[close + 1:].strip()):
            return None
        if name in TRANSLATIONS:
            return CSTR
        if name in ("string", "string_view") and expression.startswith("std::"):
            inner = text_kind(code, expression[call.end():close], position, tree, depth + 1)
            return CSTR if inner and name == "string" else inner
        return tree.bounds.get(name)
    variable = VARIABLE.match(expression)
    if variable:
        found = initializer(code, variable.group(1), position)
        if found is None and array_bytes(code, variable.group(1), position) <= tree.max_bytes:
            return CSTR  # a char array no larger than the bound
        if found is None:
            kind = parameter_kind(code, variable.group(1), position, tree, depth)
            if kind is None or not variable.group(2):
                return kind
            return CSTR if ".c_str()" in variable.group(2) or "->c_str()" in variable.group(2) else kind
        value, start, owns = found
        appended = re.compile(r"(?<![\w.>:])" + re.escape(variable.group(1)) + r"\s*" + APPENDS)
        if appended.search(code, start + 1, position):
            return None
        kind = text_kind(code, value, start, tree, depth + 1)
        if kind is None:
            return None
        return CSTR if owns else kind
    return None


def joined_parts(expression):
    """The parts of `(a + b).c_str()`, `a + b` or `a.append(b).c_str()`, or
    None when the expression is none of these."""
    suffix = re.search(r"(?:\.c_str\(\)|\.data\(\))$", expression)
    inner = unwrap(expression[:suffix.start()]) if suffix else expression
    parts = []
    starts = [0]

    def stop(i, c, depth):
        if depth == 0 and c == "+" and inner[i + 1:i + 2] not in ("+", "=") and inner[i - 1:i] != "+":
            parts.append(inner[starts[-1]:i].strip())
            starts.append(i + 1)
        return False

    scan(inner, 0, stop)
    if parts:
        return parts + [inner[starts[-1]:].strip()]
    appended = re.match(r"^(.*?)((?:\.append\((?:(?:u8|[uUL])?\"(?:\\.|[^\"\\])*\")\))+)$", inner, re.DOTALL)
    if appended and CALL.match(appended.group(1).strip()):
        literals = re.findall(r'\.append\(((?:u8|[uUL])?"(?:\\.|[^"\\])*")\)', appended.group(2))
        return [appended.group(1).strip()] + literals
    return None


def fixed_text(expression):
    """Whether the expression is a literal, a constant or a translation."""
    expression = unwrap(expression)
    if LITERAL.match(expression) or RAW_LITERAL.match(expression) or CONSTANT.match(expression):
        return True
    call = CALL.match(expression)
    if not call or call.group(1) not in TRANSLATIONS:
        return False
    close = matching_paren(expression, call.end() - 1)
    return close >= 0 and SUFFIX.match(expression[close + 1:].strip()) is not None


def printf_texts(arguments, format_index):
    """The (index, needs NUL) of the "%s" arguments of a printf-style call."""
    if format_index >= len(arguments):
        return []
    literal = unwrap(arguments[format_index])
    if not LITERAL.match(literal):
        return [(format_index, True)]
    texts = []
    next_argument = format_index + 1
    for match in PRINTF_CONVERSION.finditer(literal):
        width, precision, conversion = match.groups()
        if conversion == "%":
            continue
        next_argument += (width == "*") + (precision == "*")
        if conversion == "s":
            texts.append((next_argument, precision is None))
        next_argument += 1
    return texts


def unbounded_calls(relative, text, tree):
    code = strip_comments(text)
    found = []
    for match in TOOLKIT_CALL.finditer(code):
        name = match.group(1) or match.group(2)
        line = code.count("\n", 0, match.start()) + 1
        shown = "ImGui::" + name if match.group(1) else name
        if name in TEXT_FIELDS:
            found.append(f"{relative}:{line}: {shown}: a text field draws the text it edits; "
                         "use a bounded field (text_bound.h)")
            continue
        if name == "AddText":
            arguments = split_arguments(code, match.end() - 1)
            texts = [(4, 5)] if len(arguments) >= 5 else [(2, 3)]
            format_index = None
        elif name in TEXT_CALLS:
            arguments = split_arguments(code, match.end() - 1)
            texts, format_index = TEXT_CALLS[name]
        elif name in ("TreeNode", "TreeNodeEx"):
            arguments = split_arguments(code, match.end() - 1)
            printf_at = 1 if name == "TreeNode" else 2
            texts, format_index = ([], printf_at) if len(arguments) > printf_at else ([(0, None)], None)
        else:
            continue
        checks = [(index, end is None or end >= len(arguments) or unwrap(arguments[end]) == "nullptr")
                  for index, end in texts]
        if format_index is not None:
            checks += printf_texts(arguments, format_index)
        for index, needs_nul in checks:
            if index >= len(arguments):
                continue
            kind = text_kind(code, arguments[index], match.start(), tree)
            if kind is None or (needs_nul and kind == VIEW):
                what = "is not bounded" if kind is None else "is a view without an end"
                argument = " ".join(arguments[index].split())
                found.append(f"{relative}:{line}: {shown}: text argument {index + 1} `{argument}` {what}")
    return found


def source_files(root):
    for folder, subfolders, files in os.walk(os.path.join(root, "editor")):
        subfolders[:] = sorted(s for s in subfolders if s not in TEST_FOLDERS)
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def read_bound(root):
    """What the bound's header declares: its functions that give a text, by
    name (VIEW for those that give a view, CSTR for those that give a
    string), and its kMaxDrawnTextBytes (0 when missing)."""
    try:
        with open(os.path.join(root, BOUND_HEADER), encoding="utf-8") as header:
            text = strip_comments(header.read())
    except OSError:
        return {}, 0
    functions = {match.group(2): VIEW if match.group(1) == "std::string_view" else CSTR
                 for match in BOUND_DECLARATION.finditer(text)}
    size = BOUND_SIZE.search(text)
    return functions, int(size.group(1).replace("'", "")) if size else 0


def main(arguments):
    root = os.path.abspath(arguments[0] if arguments else os.path.join(os.path.dirname(__file__), ".."))
    bounds, max_bytes = read_bound(root)
    texts = {}
    for relative in source_files(root):
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
            texts[relative] = source.read()
    header_words = set()
    for relative, text in texts.items():
        if not relative.endswith(".cpp"):
            header_words.update(re.findall(r"\w+", strip_comments(text)))
    failures = []
    for relative, text in texts.items():
        if relative in BOUND_FILES:
            continue
        tree = Tree(bounds, header_words, not relative.endswith(".cpp"), max_bytes)
        failures.extend(unbounded_calls(relative, text, tree))
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("toolkit texts: every text the editor draws is a literal, a translation or bounded")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
