"""C and C++ source text for the checks of scripts/: string and character
literals found where they start, comments blanked with the line breaks
kept, so that a check's patterns see code alone.
"""

import re

LITERAL_START = re.compile(r'(?:u8|[uUL])?(R?)"|\'')


def literal_end(code, i):
    """The index after the string or character literal that starts at i, or
    None when none starts there (digit separators are no literals)."""
    if i > 0 and (code[i - 1].isalnum() or code[i - 1] == "_"):
        return None
    match = LITERAL_START.match(code, i)
    if not match:
        return None
    if match.group(0) == "'" or not match.group(1):
        quote = code[match.end() - 1]
        j = match.end()
        while j < len(code) and code[j] != quote and code[j] != "\n":
            j += 2 if code[j] == "\\" else 1
        return min(j + 1, len(code))
    delimiter = re.match(r'[^()\\\s]{0,16}\(', code[match.end():match.end() + 18])
    if not delimiter:
        return None
    close = code.find(")" + delimiter.group(0)[:-1] + '"', match.end() + delimiter.end())
    return len(code) if close < 0 else close + len(delimiter.group(0)) + 1


def strip_comments(text):
    """The text with comments blanked (line breaks kept), literals kept."""
    out = []
    i = 0
    while i < len(text):
        end = literal_end(text, i)
        if end is not None:
            out.append(text[i:end])
            i = end
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = len(text) if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = len(text) if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)
