#!/usr/bin/env bash
# Time from start to a visible window, for Zelnor and for a bare Qt window, side
# by side in one run. Needs a display (Xvfb is fine) and xdotool.
#   bench/startup.sh <build dir> [rounds]
set -euo pipefail
build=${1:?build directory}
rounds=${2:-10}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

time_to_window() { # title, program...
    local title=$1
    shift
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$errors" &
    local pid=$!
    # xdotool's own --sync polls only twice a second; poll finer.
    until xdotool search --pid "$pid" --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$* ended before its window showed:" >&2
            cat "$errors" >&2
            exit 1
        fi
        sleep 0.005
    done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $(((end - start) / 1000))
}

. "$(dirname "$0")/compare_starts.sh"
compare_starts BareQtWindow "$build/bench/bare_window" "$build/zelnor/zelnor" "bare Qt window"
