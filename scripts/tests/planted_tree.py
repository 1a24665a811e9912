"""A check script of scripts/ run on a small tree planted in a temporary
folder, for the checks' own tests:

  status, out = run_on_tree("check-namespaces.py", {"editor/paths.h": "namespace editor {}\n"})
"""

import os
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def plant(root, files):
    """Writes `files` (a path below `root` to its text) under `root`."""
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_on_tree(check, files, arguments=()):
    """The exit status and the output (standard output, then error) of
    scripts/`check` run with `arguments` on a tree of `files`."""
    with tempfile.TemporaryDirectory() as root:
        plant(root, files)
        result = subprocess.run([sys.executable, os.path.join(SCRIPTS, check), *arguments, root],
                                capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr
