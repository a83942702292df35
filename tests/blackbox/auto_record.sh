#!/usr/bin/env bash
# A threshold release without a display, for real: "/ABOVE=1 /AUTO=1" releases
# and ends with the completed record, and remembers how it ended in the state
# folder, privately. Usage cannot come below 1 %, so the release did not help:
# the next threshold run within the hour releases nothing and says why.
set -u
. "$(dirname "$0")/record.sh"
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
run() { # arguments
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$tmp/runtime" XDG_STATE_HOME="$tmp/state" \
        timeout 300 "$ZELNOR" "$@" >"$tmp/out" 2>"$tmp/err"
}

run /ABOVE=1 /AUTO=1
status=$?
record=$(tail -n 1 "$tmp/out" | compact_record)
echo "$record"
if [ "$status" -eq 1 ] && [[ "$record" =~ ^result=stopped\ reason=(no-room|room-ran-out) ]]; then
    skip "this machine has not the room for half of its memory now: $record"
fi
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/out" "$tmp/err")"
grep -q "^総物理メモリ = " "$tmp/out" || fail "no report: $(cat "$tmp/out")"
[ "$(wc -l <"$tmp/out")" -eq 4 ] || fail "not the report and one record: $(cat "$tmp/out")"
[[ "$record" =~ ^result=completed\ usage_before=([0-9]+)\ usage_after=([0-9]+)\ free_before_mb=[0-9]+\ free_after_mb=[0-9]+\ claimed_mb=([0-9]+)\ seconds=[0-9]+\.[0-9]\ threshold=1$effect_keys$ ]] \
    || fail "record: $record"
usage_after=${BASH_REMATCH[2]}
claimed=${BASH_REMATCH[3]}
# Half of the machine, in ten blocks of 16-byte elements: within a megabyte of MemTotal / 2.
half=$(awk '/^MemTotal:/{print int($2 / 2048)}' /proc/meminfo)
[ $((claimed - half)) -le 1 ] && [ $((half - claimed)) -le 1 ] || fail "claimed $claimed MB, half of memory is $half MB"
grep -q "メモリ使用量 = *${usage_after} %" "$tmp/out" || fail "usage_after=$usage_after is not the report's: $(cat "$tmp/out")"
[ -s "$tmp/err" ] && fail "standard error: $(cat "$tmp/err")"

state=$tmp/state/zelnor/last-release
[ -f "$state" ] || fail "no state file"
[ "$(stat -c %a "$tmp/state/zelnor")" = 700 ] || fail "state folder mode $(stat -c %a "$tmp/state/zelnor")"
[ "$(stat -c %a "$state")" = 600 ] || fail "state file mode $(stat -c %a "$state")"
grep -qx "usage_after=$usage_after" "$state" && grep -qx "threshold=1" "$state" || fail "state: $(cat "$state")"

# Within the hour: nothing claimed, the reason, the record with the last release.
run /AUTO=1/ABOVE=1
status=$?
[ "$status" -eq 0 ] || fail "second run: status $status: $(cat "$tmp/err")"
grep -q "^前回の開放は .* にメモリ使用量 ${usage_after} % で終わり、/ABOVE=1 を下回らなかったため、.* まで開放しません。$" "$tmp/out" \
    || fail "second run: no reason: $(cat "$tmp/out")"
tail -n 1 "$tmp/out" | compact_record | grep -qE "^result=skipped reason=no-gain-recently usage_before=[0-9]+ free_before_mb=[0-9]+ threshold=1 last_ended=[0-9-]+T[0-9:]+Z last_usage=${usage_after}$" \
    || fail "second run: record: $(tail -n 1 "$tmp/out")"
echo "$(tail -n 1 "$tmp/out")"
echo ok
