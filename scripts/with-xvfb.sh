#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 1600x1000, 24-bit) and stops
# the server afterwards; the command's exit status is this script's.
#
#   bash scripts/with-xvfb.sh build-test/tests/gui_tests --gtest_filter=AppWindow.*
#
# The server picks a free display number itself and reports it (-displayfd),
# so commands started at the same moment each get their own; "xvfb-run -a"
# looks for a free number first and starts the server after, and two of them
# started at once can pick the same one. The server does not reset when its
# last client leaves (-noreset): a test that starts the editor again right
# after it quit would otherwise find the display refusing connections.
#
# The command gets no session bus either: its address names a socket that
# does not exist. Where none is named, SDL's start (through libdbus) forks to
# launch one; a child forked while another thread of a sanitized program
# allocates can stop for good in the sanitizer's allocator, and the window's
# start would then wait for it without end.
set -uo pipefail

dir="$(mktemp -d)"
server=0
stop() {
    if [ "$server" -gt 0 ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap stop EXIT

: >"$dir/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1600x1000x24 3>"$dir/display" 2>"$dir/server.log" &
server=$!
# The number arrives as a line once the server accepts connections.
for _ in $(seq 400); do
    if [ "$(tail -c 1 "$dir/display" | od -An -tx1 | tr -d ' ')" = "0a" ]; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "with-xvfb: the X server did not start:" >&2
        cat "$dir/server.log" >&2
        exit 1
    fi
    sleep 0.05
done
number="$(head -n 1 "$dir/display")"
if [ -z "$number" ]; then
    echo "with-xvfb: the X server reported no display number" >&2
    exit 1
fi

DISPLAY=":$number" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" "$@"
