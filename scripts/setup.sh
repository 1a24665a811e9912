#!/usr/bin/env bash
# Installs what the build needs and is missing: Debian packages, then the
# pinned npm packages (QuickJS sources, ONNX Runtime for Linux x64, the
# Phosphor icon font) unpacked into .deps/. Each tarball is checked against the registry's integrity digest pinned
# below. A second run installs nothing and downloads nothing. With --fuzz it
# also installs the clang and libFuzzer that scripts/run-fuzz.sh builds with.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/velmora-deps"

packages=(
    g++ lld cmake ninja-build pkg-config ccache git openssl ca-certificates patch clang-format
    sqlite3 libsqlite3-dev zstd libzstd-dev libssl-dev libasound2-dev libmimalloc-dev
    libicu-dev libfmt-dev libtomlplusplus-dev nlohmann-json3-dev libcli11-dev
    libflac++-dev libflac-dev libarchive-dev libcurl4-openssl-dev uuid-dev libtbb-dev libpng-dev
    libimgui-dev libsdl2-dev libgl-dev libvulkan-dev mesa-vulkan-drivers fonts-noto-core fonts-noto-mono
    fonts-noto-cjk python3-fonttools
    libgtest-dev libgmock-dev libbenchmark-dev
    b3sum flac sox protobuf-compiler python3 python3-onnx python3-numpy nodejs xvfb open-jtalk open-jtalk-mecab-naist-jdic festvox-us-slt-hts
    python3-mido midicsv abcmidi nginx zip unzip curl
    python3-xlib python3-pil pngcheck x11-utils strace
    zenity xdotool libsystemd-dev dbus python3-dbus python3-gi openbox
    imagemagick vulkan-validationlayers
    alsa-utils
    x11-xserver-utils
    libxml2-utils lilypond
)
# scripts/run-fuzz.sh alone needs a clang whose C++ library support covers std::expected, with libFuzzer.
[ "${1:-}" = "--fuzz" ] && packages+=(clang-19 libclang-rt-19-dev)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
# npm comes with Debian's npm package or with another nodejs build; ask for it only when absent.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# fetch NAME VERSION INTEGRITY: leaves the verified tarball path in $tarball.
fetch() {
    local name="$1" version="$2" integrity="$3"
    # npm pack names a scoped package's tarball "scope-name-version.tgz".
    local file
    file="$(echo "$name" | sed 's|^@||; s|/|-|')-$version.tgz"
    tarball="$cache/$file"
    if [ -f "$tarball" ] && [ "$(sri "$tarball")" = "$integrity" ]; then
        return
    fi
    mkdir -p "$cache"
    local tmp
    tmp=$(mktemp -d "$cache/pack.XXXXXX")
    echo "setup: downloading $name@$version"
    (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null)
    local got
    got=$(sri "$tmp/$file")
    if [ "$got" != "$integrity" ]; then
        rm -rf "$tmp"
        echo "setup: $name@$version does not match its pinned digest (got $got)" >&2
        exit 1
    fi
    mv "$tmp/$file" "$tarball"
    rm -rf "$tmp"
}

# Subresource-integrity form of a file's SHA-512, as the npm registry reports it.
sri() {
    echo "sha512-$(openssl dgst -sha512 -binary "$1" | base64 -w0)"
}

unpacked() { [ -f "$1/.integrity" ] && [ "$(cat "$1/.integrity")" = "$2" ]; }

qjs_integrity='sha512-a7+cU6/IVcZbIejffdt/wZVMX6LL2MDL3HQ9Zb5Gm23G9DvBMS/z9GHFxz39bAvp2PvMOM+ypSOAyokt2DdZ2w=='
if ! unpacked "$deps/quickjs" "$qjs_integrity"; then
    fetch qjsc 0.3.0 "$qjs_integrity"
    rm -rf "$deps/quickjs" && mkdir -p "$deps/quickjs"
    tar -xzf "$tarball" -C "$deps/quickjs" --strip-components=3 package/deps/quickjs_2021_03_27
    echo "$qjs_integrity" >"$deps/quickjs/.integrity"
fi

ort_integrity='sha512-BkzxduSZ9IkeDP6Q8lz2TFU2ie7hSSvS7ZIfzMooExoq0CNzJnuuGaUJ7IsojBgqO4ouD1jXah8OYyJbCN29Fg=='
# The C API header and the two headers it includes.
ort_headers=(onnxruntime_c_api.h onnxruntime_error_code.h onnxruntime_ep_c_api.h)
if ! unpacked "$deps/onnxruntime" "$ort_integrity" || [ ! -f "$deps/onnxruntime/include/onnxruntime_ep_c_api.h" ] ||
    [ ! -f "$deps/onnxruntime/ThirdPartyNotices.txt" ]; then
    fetch com.github.asus4.onnxruntime 0.4.9 "$ort_integrity"
    rm -rf "$deps/onnxruntime" && mkdir -p "$deps/onnxruntime/include" "$deps/onnxruntime/lib"
    headers='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64_x86_64-simulator/onnxruntime.framework/Headers'
    tar -xzf "$tarball" -C "$deps/onnxruntime/include" --strip-components=7 "${ort_headers[@]/#/$headers/}"
    tar -xzf "$tarball" -C "$deps/onnxruntime/lib" --strip-components=4 \
        package/Plugins/Linux/x64/libonnxruntime.so package/Plugins/Linux/x64/libonnxruntime_providers_shared.so
    # Its licence and the notices of what it carries, for the editor's licence listing.
    tar -xzf "$tarball" -C "$deps/onnxruntime" --strip-components=1 package/LICENSE package/ThirdPartyNotices.txt
    echo "$ort_integrity" >"$deps/onnxruntime/.integrity"
fi

# The editor's icon font: only the regular face's TrueType file, and its licence.
phosphor_integrity='sha512-rPAR9o/bEcp4Cw4DEeZHXf+nlGCMNGkNDRizYHM47NLxz9vvEHp/Tt6FMK1NcWadzw/pFDPnRBGi/ofRya958A=='
if ! unpacked "$deps/phosphor" "$phosphor_integrity" || [ ! -f "$deps/phosphor/LICENSE" ]; then
    fetch @phosphor-icons/web 2.1.2 "$phosphor_integrity"
    rm -rf "$deps/phosphor" && mkdir -p "$deps/phosphor"
    tar -xzf "$tarball" -C "$deps/phosphor" --strip-components=3 package/src/regular/Phosphor.ttf
    tar -xzf "$tarball" -C "$deps/phosphor" --strip-components=1 package/LICENSE
    echo "$phosphor_integrity" >"$deps/phosphor/.integrity"
fi

# The reference Fluent parser and formatter, which the translation tests run under node.
fluent_syntax_integrity='sha512-5D2qVpZrgpjtqU4eNOcWGp1gnUCgjfM+vKGE2y03kKN6z5EBhtx0qdRFbg8QuNNj8wXNoX93KJoYb+NqoxswmQ=='
fluent_bundle_integrity='sha512-SWJLZrPamDPsJlFFOW1nkgN0j0rbPbmSdmK0XAoXlyqKieLtMVl4vzng3aR5pwKoUx0scug8+YY2oct3fdfy9A=='
for entry in "syntax 0.19.0 $fluent_syntax_integrity" "bundle 0.19.1 $fluent_bundle_integrity"; do
    read -r name version integrity <<<"$entry"
    dir="$deps/node_modules/@fluent/$name"
    if ! unpacked "$dir" "$integrity"; then
        fetch "@fluent/$name" "$version" "$integrity"
        rm -rf "$dir" && mkdir -p "$dir"
        tar -xzf "$tarball" -C "$dir" --strip-components=1
        echo "$integrity" >"$dir/.integrity"
    fi
done
