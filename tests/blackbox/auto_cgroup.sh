#!/usr/bin/env bash
# Runs "/AUTO=1" inside a memory cgroup limited to 1 GiB, without a display (also
# with display settings that name displays that are gone) and with its window
# (offscreen). Half of this machine's memory does not fit there, so the release
# must be refused: a safe stop (exit status 3), never a signal, no OOM kill, the
# figures told.
set -u
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/cgroup.sh"
. "$(dirname "$0")/record.sh"

limit=$(($(awk '/^MemTotal:/{print $2}' /proc/meminfo) * 1024 / 2))
[ "$limit" -gt $((1 << 30)) ] || skip "half of this machine's memory fits in 1 GiB"
make_cgroup "zelnor-test-$$" $((1 << 30))
runtime=$(mktemp -d)
out=$(mktemp)
err=$(mktemp)
trap 'remove_cgroup; rm -rf "$runtime" "$out" "$err"' EXIT
export XDG_RUNTIME_DIR=$runtime XDG_STATE_HOME=$runtime/state

run_in_cgroup() { # env arguments
    (in_cgroup timeout 120 env "$@") >"$out" 2>"$err"
}

# A threshold above the usage: nothing is claimed (the cgroup's peak stays near
# its start), the report and the reason on standard output, status 0.
run_in_cgroup -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ZELNOR" /ABOVE=99 /AUTO=1
status=$?
[ "$status" -eq 0 ] || fail "/ABOVE=99 /AUTO=1: status $status (stderr: $(cat "$err"))"
grep -q "^総物理メモリ = " "$out" || fail "/ABOVE=99 /AUTO=1: no report: $(cat "$out")"
grep -q "^メモリ使用量 [0-9]* % が /ABOVE=99 に届かないため、メモリを開放しませんでした。$" "$out" \
    || fail "/ABOVE=99 /AUTO=1: no reason: $(cat "$out")"
tail -n 1 "$out" | compact_record | grep -qE "^result=skipped reason=below-threshold usage_before=[0-9]+ free_before_mb=[0-9]+ threshold=99$" \
    || fail "/ABOVE=99 /AUTO=1: no skipped record last: $(cat "$out")"
peak=$(cg_peak)
if [ -n "$peak" ]; then
    [ "$peak" -lt $((64 << 20)) ] || fail "/ABOVE=99 /AUTO=1: the cgroup's peak reached $((peak >> 20)) MiB"
    echo "/ABOVE=99 /AUTO=1: nothing claimed (peak $((peak >> 20)) MiB), status 0"
fi
# A malformed threshold: told, status 2, nothing claimed.
run_in_cgroup -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ZELNOR" /ABOVE=abc /AUTO=1
status=$?
[ "$status" -eq 2 ] || fail "/ABOVE=abc /AUTO=1: status $status"
grep -q "^Zelnor: /ABOVE= の値「abc」が正しくありません。" "$err" || fail "/ABOVE=abc /AUTO=1: $(cat "$err")"

# Without a display, whatever the settings say: the report on standard output,
# the reason with its figures on standard error.
while read -r label settings; do
    # shellcheck disable=SC2086
    run_in_cgroup -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $settings "$ZELNOR" /AUTO=1
    status=$?
    [ "$status" -eq 3 ] || fail "$label: ended with status $status, not 3 (stderr: $(cat "$err"))"
    grep -q "^総物理メモリ = " "$out" || fail "$label: no report on standard output: $(cat "$out")"
    grep -q "^空物理メモリ = " "$out" || fail "$label: no free line: $(cat "$out")"
    grep -q "^メモリ使用量 = " "$out" || fail "$label: no usage line: $(cat "$out")"
    grep -q "^Zelnor: メモリ開放を中止しました: 必要 [0-9]* MB に対し、予備を除く空き [0-9]* MB（cgroup の上限）。$" "$err" \
        || fail "$label: no reason with figures on standard error: $(cat "$err")"
    grep -q "reinstalling" "$err" && fail "$label: Qt's abort message: $(cat "$err")"
    tail -n 1 "$out" | compact_record | grep -qE "^result=stopped reason=no-room-cgroup usage_before=[0-9]+ usage_after=[0-9]+ .* claimed_mb=0 seconds=[0-9]+\.[0-9]$effect_keys\$" \
        || fail "$label: no stopped record last: $(cat "$out")"
done <<'CASES'
no-display
stale-wayland WAYLAND_DISPLAY=wayland-gone
qt-told-xcb QT_QPA_PLATFORM=xcb
qt-told-wayland QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-gone
stale-x DISPLAY=:12345
CASES

# With the automatic window.
run_in_cgroup QT_QPA_PLATFORM=offscreen "$ZELNOR" /AUTO=1
status=$?
[ "$status" -eq 3 ] || fail "windowed run ended with status $status, not 3 (stderr: $(cat "$err"))"
grep -q "中止しました: 必要" "$err" || fail "no reason on standard error: $(cat "$err")"

[ "$(cg_oom_kills)" = "0" ] || fail "the kernel killed something in the cgroup"
echo "ok"
