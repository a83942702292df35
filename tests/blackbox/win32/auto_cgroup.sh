#!/bin/bash
# Zelnor.exe "/AUTO=1" under Wine in a session limited to 1 GiB by a memory
# cgroup (Wine's server and the program inside it): half of this machine's
# memory does not fit there, so the release must be refused, a safe stop with status 3, the
# stop shown in the automatic window and told on standard error, and the kernel
# must kill nothing. Needs the Wine set up by the test command.
# usage: auto_cgroup.sh ZELNOR_EXE
set -u
exe=$1
: "${WINEPREFIX:?set up Wine first}" "${DISPLAY:?a display for Wine}"
export WINEDEBUG=-all
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../cgroup.sh"

limit=$(($(awk '/^MemTotal:/{print $2}' /proc/meminfo) * 1024 / 2))
[ "$limit" -gt $((1 << 30)) ] || skip "half of this machine's memory fits in 1 GiB"
make_cgroup "zelnor-wine-$$" $((1 << 30))
err=$(mktemp)
# Wine's server moves into the cgroup for the run and out again after it.
restart_server() { wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; }
# Afterwards Wine's services start again here, with no test's output as theirs: a
# service that inherited the next test's output would keep that test from ending.
trap 'restart_server; remove_cgroup; wineserver -p >/dev/null 2>&1 </dev/null; wineboot >/dev/null 2>&1 </dev/null; rm -f "$err"' EXIT
restart_server
(in_cgroup wineserver -p >/dev/null 2>&1 </dev/null) || fail "Wine's server did not start in the cgroup"

# A Japanese user's Windows, then an English one (Wine's user-interface language
# follows the locale; C is English).
refused() { # locale, the stop's line as a pattern
    (in_cgroup timeout 120 env LANG="$1" LC_ALL="$1" wine "$exe" /AUTO=1) >/dev/null 2>"$err" &
    run=$!
    stop_told() { grep -q "^Zelnor: " "$err"; }
    for _ in $(seq 600); do
        stop_told && break
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    stop_told || { wait "$run"; fail "$1: no stop on standard error (status $?): $(cat "$err")"; }
    grep -q "$2" "$err" || fail "$1: the stop without its figures: $(cat "$err")"
    # The automatic window stays up with the stop for a while.
    sleep 0.5
    shown=$(xdotool search --onlyvisible --class 'zelnor.exe' getwindowgeometry %@ 2>/dev/null | grep -c 'Geometry: 18[57]x15[57]')
    [ "$shown" -ge 1 ] || fail "$1: the automatic window is not showing the stop"
    wait "$run"
    status=$?
    [ "$status" -eq 3 ] || fail "$1: ended with status $status, not 3"
    echo "refused in a 1 GiB cgroup under Wine ($1): status 3, $(sed 's/^Zelnor: //' "$err")"
}
refused ja_JP.UTF-8 "^Zelnor: メモリ開放を中止しました: 必要 [0-9]* MB に対し、予備を除く空き [0-9]* MB（cgroup の上限）。"
refused C.UTF-8 "^Zelnor: Memory release stopped: it needs [0-9]* MB, but only [0-9]* MB is free above the reserve (cgroup limit)\."
[ "$(cg_oom_kills)" = "0" ] || fail "the kernel killed something in the cgroup"
