#!/usr/bin/env bash
# What a resident copy (/TRAY=1) costs while nobody looks: CPU seconds used and
# resident memory after the first minute and at the end, over a run of its own
# (ten minutes unless told), docked in an XEmbed tray (trayer) on Xvfb. Prints
# figures; it passes or fails nothing. The Windows build under Wine is measured
# the same way with --wine (the program then runs in a Wine desktop's task bar).
#   bench/resident_cost.sh <program> [seconds] [--wine]
# Goals: under 0.5 CPU seconds in ten minutes on Linux; no more than 1 MiB of
# growth in resident memory after the first minute.
set -euo pipefail
program=${1:?the program (zelnor, or Zelnor.exe with --wine)}
seconds=${2:-600}
wine=${3:-}
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config XDG_STATE_HOME=$runtime/state
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$wine" ] && wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$runtime/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$runtime/display")

if [ -n "$wine" ]; then
    export WINEPREFIX=${WINEPREFIX:-$runtime/wineprefix} WINEDEBUG=-all
    # The program is found by a mark in its environment, which Wine hands on.
    . "$(dirname "$0")/../tests/blackbox/procs.sh"
    ZELNOR_TEST_RUN=resident-$$ wine explorer /desktop=resident,640x480 "$program" /TRAY=1 >/dev/null 2>&1 &
    pids+=($!)
    name=$(basename "$program")
    for _ in $(seq 300); do
        for p in $(marked "resident-$$"); do
            [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "${name:0:15}" ] && pid=$p
        done
        [ -n "${pid:-}" ] && break
        sleep 0.2
    done
else
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    "$program" /TRAY=1 >/dev/null 2>"$runtime/err" &
    pid=$!
    pids+=("$pid")
fi
[ -n "${pid:-}" ] || { echo "the program did not start" >&2; exit 1; }

# CPU seconds (user and system) and resident memory (KiB) of the process now.
ticks=$(getconf CLK_TCK)
cpu() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$pid/stat"; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

sleep 60
cpu_minute=$(cpu)
rss_minute=$(rss)
sleep $((seconds - 60))
kill -0 "$pid" 2>/dev/null || { echo "the program ended during the run" >&2; exit 1; }
cpu_end=$(cpu)
rss_end=$(rss)
echo "resident copy ($program${wine:+, under Wine}), $seconds s:"
echo "  CPU seconds: $cpu_end in all, $(awk -v a="$cpu_end" -v b="$cpu_minute" 'BEGIN { printf "%.2f", a - b }') after the first minute (goal: under 0.5 in ten minutes on Linux)"
echo "  resident memory: $rss_minute KiB after the first minute, $rss_end KiB at the end, growth $((rss_end - rss_minute)) KiB (goal: at most 1024)"
