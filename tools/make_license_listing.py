#!/usr/bin/python3
"""Writes the editor's licence listing: JSON of the packages the program is
built from, with their licence texts, compressed with the zstd program.

    /usr/bin/python3 tools/make_license_listing.py LIST DEPS_DIR OUTPUT.json.zst

LIST (tools/license_dependencies.json) names the Debian packages the program
links or carries, with each one's licence expression and authors, and the
packages unpacked into DEPS_DIR (.deps) with their licence files. A Debian
package is listed under its source package and source version as dpkg knows
them; its licence text is its copyright file, followed by every text of
/usr/share/common-licenses that file points to. The expression's licence
names and the authors are checked against the copyright file (or the bundled
licence file). Anything missing fails the run.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

COMMON = "/usr/share/common-licenses"
EXPRESSION_WORDS = {"AND", "OR", "WITH"}


def fail(message):
    sys.stderr.write("make_license_listing: " + message + "\n")
    sys.exit(1)


def read_text(path):
    try:
        with open(path, encoding="utf-8", newline="") as f:  # the bytes as they are
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        fail(f"cannot read {path}: {e}")
    if not text.strip():
        fail(f"{path} is empty")
    return text


def source_of(package):
    done = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package} ${source:Version}", package],
                          capture_output=True, text=True)
    if done.returncode != 0 or len(done.stdout.split()) != 2:
        fail(f"Debian package {package} is not installed")
    name, version = done.stdout.split()
    return name, version


def dep5_license_names(copyright_text):
    names = set()
    for line in copyright_text.splitlines():
        if line.startswith("License:"):
            for word in re.split(r"[\s,()]+", line[len("License:"):]):
                if word and word.lower() not in {"or", "and", "with"}:
                    names.add(word.lower())
    return names


def check_authors(authors, text, where, as_written):
    if not isinstance(authors, list) or not all(isinstance(a, str) and a for a in authors):
        fail(f"{where}: authors must be a list of texts")
    for author in authors:
        if as_written.get(author, author).lower() not in text.lower():
            fail(f"{where}: author {author!r} is not named in its licence text")


def main():
    if len(sys.argv) != 4:
        fail("usage: make_license_listing.py LIST DEPS_DIR OUTPUT.json.zst")
    list_path, deps_dir, output = sys.argv[1:]
    with open(list_path, encoding="utf-8") as f:
        wanted = json.load(f)

    licenses = []  # in listing order; several entries may share an id
    packages = []
    common_users = {}  # common-licenses file name -> users

    def add_package(name, version, license_expression, authors):
        packages.append({"package": {"name": name, "version": version, "authors": authors},
                         "license": license_expression})
        return {"package": {"name": name, "version": version}}

    for entry in wanted["debian"]:
        binary = entry["package"]
        name, version = source_of(binary)
        copyright_path = f"/usr/share/doc/{binary}/copyright"
        copyright_text = read_text(copyright_path)
        names = dep5_license_names(copyright_text)
        # Names the copyright file spells its own way.
        aliases = entry.get("as_written", {})
        for word in re.split(r"[\s()]+", entry["license"]):
            if word and word not in EXPRESSION_WORDS and aliases.get(word, word).lower() not in names:
                fail(f"{binary}: licence {word} is not a License of {copyright_path}")
        check_authors(entry["authors"], copyright_text, binary, aliases)
        user = add_package(name, version, entry["license"], entry["authors"])
        licenses.append({"id": f"LicenseRef-Debian-{name}", "name": f"Debian copyright file of {name}",
                         "text": copyright_text, "used_by": [user], "source": copyright_path})
        for common in sorted(set(re.findall(COMMON + r"/([A-Za-z0-9.+-]+[A-Za-z0-9+])", copyright_text))):
            common_users.setdefault(common, []).append(user)

    for entry in wanted["bundled"]:
        version = entry["version"]
        if "version_file" in entry:
            found = read_text(os.path.join(deps_dir, entry["version_file"])).strip()
            if found != version:
                fail(f"{entry['name']}: {entry['version_file']} says {found}, the list {version}")
        texts = [(t["id"], read_text(os.path.join(deps_dir, t["file"])), t["file"]) for t in entry["texts"]]
        check_authors(entry["authors"], "\n".join(text for _, text, _ in texts), entry["name"], {})
        user = add_package(entry["name"], version, entry["license"], entry["authors"])
        for license_id, text, file in texts:
            licenses.append({"id": license_id, "text": text, "used_by": [user], "source": file})

    for common, users in sorted(common_users.items()):
        path = os.path.join(COMMON, common)
        licenses.append({"id": common, "text": read_text(path), "used_by": users, "source": path})

    document = json.dumps({"licenses": licenses, "packages": packages}, ensure_ascii=False, indent=1)
    folder = os.path.dirname(os.path.abspath(output))
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=folder, suffix=".json", delete=False) as f:
        f.write(document)
        plain = f.name
    try:
        done = subprocess.run(["zstd", "-q", "-19", "--check", "-f", plain, "-o", output])
        if done.returncode != 0:
            fail("zstd failed")
    finally:
        os.unlink(plain)


if __name__ == "__main__":
    main()
