#!/usr/bin/env bash
# Usage: make-ready-to-sing.sh DATA_FOLDER
#
# Puts into the editor's data folder what it needs to sing and this build cannot download, each only where the
# folder has none of its kind, and says in one line what it placed:
#   - runtimes/onnxruntime/libonnxruntime.so: the set-up's ONNX Runtime library (.deps/, made by setup.sh), unless
#     runtimes/ already holds a libonnxruntime.so, directly or in a runtime's folder;
#   - models/TONE: the project's tiny test voice, the voice catalogue's one entry, unless models/TONE exists;
#   - plugins/lang.vi.test: the project's Vietnamese test language package, unless plugins/ already holds a
#     language package.
# Nothing that is there is replaced or removed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${1:?usage: make-ready-to-sing.sh DATA_FOLDER}"

runtime="$root/.deps/onnxruntime/lib/libonnxruntime.so"
voice="$root/engine/onnx/tests/data/voice"
package="$root/editor/tests/data/plugins/lang.vi.test"

# Whether a path names anything at all, a dangling symbolic link included.
present() { [ -e "$1" ] || [ -L "$1" ]; }

has_runtime() {
    present "$data/runtimes/libonnxruntime.so" && return 0
    local library
    for library in "$data"/runtimes/*/libonnxruntime.so; do
        present "$library" && return 0
    done
    return 1
}

has_language_package() {
    local manifest
    for manifest in "$data"/plugins/*/plugin.toml; do
        [ -f "$manifest" ] && grep -Eq '^[[:space:]]*role[[:space:]]*=[[:space:]]*"language"' "$manifest" && return 0
    done
    return 1
}

if ! has_runtime; then
    [ -f "$runtime" ] || { echo "make-ready-to-sing: $runtime is missing; run scripts/setup.sh" >&2; exit 1; }
    mkdir -p "$data/runtimes/onnxruntime"
    cp "$runtime" "$data/runtimes/onnxruntime/libonnxruntime.so"
    echo "placed ONNX Runtime (CPU, from the set-up) as $data/runtimes/onnxruntime/libonnxruntime.so"
fi

if ! present "$data/models/TONE"; then
    mkdir -p "$data/models"
    cp -r "$voice" "$data/models/TONE"
    echo "placed the test voice TONE (sings a plain tone at the notes' pitches) in $data/models/TONE"
fi

if ! has_language_package && ! present "$data/plugins/lang.vi.test"; then
    mkdir -p "$data/plugins"
    cp -r "$package" "$data/plugins/lang.vi.test"
    echo "placed the Vietnamese test language package in $data/plugins/lang.vi.test"
fi
