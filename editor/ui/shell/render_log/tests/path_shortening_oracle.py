"""An independent shortener of paths in render-log texts, written from the
description of the render log window, checked against the editor's results.

Reads a JSON file of cases {"text", "home" (or null), "shown"} and prints
one line per case whose shown text differs; exits 1 when any does."""

import json
import sys

PATH_BYTES = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%+-./\\_~")


def alnum(b):
    return chr(b).isascii() and chr(b).isalnum()


def letter(b):
    return chr(b).isascii() and chr(b).isalpha()


def starts_path(text, i):
    """The number of bytes the start of a path takes at i, or 0."""
    b = text[i]
    if b == ord("~"):
        ok = i + 1 < len(text) and text[i + 1] == ord("/") and (i == 0 or not alnum(text[i - 1]))
        return 1 if ok else 0
    if b == ord("/"):
        ok = i == 0 or not (alnum(text[i - 1]) or text[i - 1] in (ord("_"), ord(".")))
        return 1 if ok else 0
    if letter(b) and len(text) - i - 1 >= 2 and text[i + 1] == ord(":") and text[i + 2] in (ord("\\"), ord("/")):
        return 2
    return 0


def shortened(path, home):
    if home:
        if path == home:
            return b"~"
        for sep in (b"/", b"\\"):
            if path.startswith(home + sep):
                path = b"~/" + path[len(home) + 1:]
                break
    sep = b"\\" if (b"\\" in path and b"/" not in path) else b"/"
    parts = [p for p in path.split(sep) if p]
    if len(parts) >= 4:
        lead = b"~/..." if parts[0] == b"~" else b"..."
        return lead + sep + parts[-2] + sep + parts[-1]
    return path


def shorten(text, home):
    out = bytearray()
    i = 0
    while i < len(text):
        start = starts_path(text, i)
        if not start:
            out.append(text[i])
            i += 1
            continue
        j = i + start
        while j < len(text) and text[j] in PATH_BYTES:
            j += 1
        path = text[i:j]
        seps = path.count(b"/") + path.count(b"\\")
        if not (seps > 1 or path.startswith(b"~/") or (len(path) >= 4 and path[1:2] == b":")):
            out.append(text[i])
            i += 1
            continue
        out += shortened(path, home)
        i = j
    return bytes(out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    wrong = 0
    for case in cases:
        home = case["home"].encode() if case["home"] is not None else None
        expected = shorten(case["text"].encode(), home).decode()
        if expected != case["shown"]:
            wrong += 1
            print(json.dumps({"text": case["text"], "home": case["home"], "editor": case["shown"], "oracle": expected}))
    print(f"{len(cases)} cases, {wrong} differ")
    sys.exit(1 if wrong else 0)


main()
