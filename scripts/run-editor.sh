#!/usr/bin/env bash
# Installs what is missing, builds both programs in build/ and starts the editor.
#
# The editor needs an ONNX Runtime library, a voice model and a language package in its data folder before it can
# sing, and this build's catalogues publish no downloads: before the editor starts, scripts/make-ready-to-sing.sh
# puts the set-up's runtime, the project's test voice and its Vietnamese test language package into the data folder,
# each only where that folder has none of its kind, and says what it placed.
# That folder is build/bin/data. When VELMORA_PORTABLE_DIR is set and not empty, the editor uses that folder as it
# is and nothing is placed: naming an empty folder shows the setup wizard as on a fresh installation. The option
# --empty-data does that with a new empty folder. Every other argument goes to the editor.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

place=1
[ -z "${VELMORA_PORTABLE_DIR:-}" ] || place=0
editor_args=()
for arg in "$@"; do
    case "$arg" in
    --empty-data)
        export VELMORA_PORTABLE_DIR="$(mktemp -d -t velmora-empty.XXXXXX)"
        echo "run-editor: starting on the empty data folder $VELMORA_PORTABLE_DIR"
        place=0
        ;;
    *) editor_args+=("$arg") ;;
    esac
done

bash scripts/setup.sh
export CCACHE_BASEDIR="$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
cmake --build build --target velmora quillstone

if [ "$place" = 1 ]; then
    bash scripts/make-ready-to-sing.sh "$root/build/bin/data"
fi
exec build/bin/velmora "${editor_args[@]}"
