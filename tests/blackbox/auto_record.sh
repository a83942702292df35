#!/usr/bin/env bash
# A threshold release without a display, on a machine without swap: file cache
# is available already and programs' memory has nowhere to go, so
# "/ABOVE=1 /AUTO=1" claims nothing: the report, the reason in words, the skipped
# record last, status 0, and no back-off kept. (release_swap.sh runs one that can
# gain, with a swap file of its own.)
set -u
. "$(dirname "$0")/record.sh"
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(awk '/^SwapTotal:/{print $2}' /proc/meminfo)" -eq 0 ] || skip "this machine has swap"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
run() { # arguments
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$tmp/runtime" XDG_STATE_HOME="$tmp/state" \
        timeout 60 "$ZELNOR" "$@" >"$tmp/out" 2>"$tmp/err"
}

for args in "/ABOVE=1 /AUTO=1" "/AUTO=1/ABOVE=1"; do
    # shellcheck disable=SC2086 # two switches, or one word
    run $args
    status=$?
    record=$(tail -n 1 "$tmp/out" | compact_record)
    echo "$args: $record"
    [ "$status" -eq 0 ] || fail "$args: status $status: $(cat "$tmp/out" "$tmp/err")"
    grep -q "^総物理メモリ = " "$tmp/out" || fail "$args: no report: $(cat "$tmp/out")"
    [ "$(wc -l <"$tmp/out")" -eq 5 ] || fail "$args: not the report, the reason and one record: $(cat "$tmp/out")"
    sed -n 4p "$tmp/out" | grep -qx "開放で増やせる使用可能メモリは 0 MB で、開放に値する [0-9]* MB に届かないため、メモリを開放しませんでした。キャッシュはもともと使用可能に数えられており、プログラムのメモリはスワップの空き（予備を除く）へしか移せません。" \
        || fail "$args: the reason: $(cat "$tmp/out")"
    [[ "$record" =~ ^result=skipped\ reason=nothing-to-gain\ usage_before=([0-9]+)\ free_before_mb=[0-9]+\ threshold=1$ ]] \
        || fail "$args: record: $record"
    grep -q "メモリ使用量 = *${BASH_REMATCH[1]} %" "$tmp/out" || fail "$args: usage_before is not the report's: $(cat "$tmp/out")"
    [ -s "$tmp/err" ] && fail "$args: standard error: $(cat "$tmp/err")"
    [ -e "$tmp/state/zelnor/last-release" ] && fail "$args: a skip kept a back-off: $(cat "$tmp/state/zelnor/last-release")"
done
echo ok
