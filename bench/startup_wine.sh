#!/usr/bin/env bash
# Time from start to a visible window under Wine, for Zelnor and for a bare Win32
# window with a Japanese label, side by side in one run. Needs a display, a Wine
# prefix that has started once (the Wine server stays up between starts) and
# xdotool; scripts/dev.sh's with_wine gives all three.
#   bench/startup_wine.sh <Windows build dir> [rounds]
set -euo pipefail
build=$(cd "${1:?Windows build directory}" && pwd)
rounds=${2:-10}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
wineserver -p >/dev/null 2>&1 </dev/null || true

time_to_window() { # title, program
    local title=$1 program=$2 start end
    start=$(date +%s%N)
    wine "$program" >/dev/null 2>"$errors" </dev/null &
    local pid=$!
    until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$program ended before its window showed:" >&2
            cat "$errors" >&2
            exit 1
        fi
        sleep 0.005
    done
    end=$(date +%s%N)
    xdotool search --onlyvisible --name "^$title\$" windowclose >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo $(((end - start) / 1000))
}

. "$(dirname "$0")/compare_starts.sh"
compare_starts BareWin32Window "$build/bench/bare_window.exe" "$build/zelnor/Zelnor.exe" "bare Win32 window" " under Wine"
