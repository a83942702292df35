#!/usr/bin/env bash
# Runs "/AUTO=1" inside a memory cgroup limited to 1 GiB, both without a display and
# with its window (offscreen). Half of this machine's memory does not fit there, so
# the release must stop by itself: exit status 1, never a signal, no OOM kill.
set -u
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "making a memory cgroup needs root"
name="zelnor-test-$$"
if [ -w /sys/fs/cgroup/memory ]; then
    cg=/sys/fs/cgroup/memory/$name
    mkdir "$cg" || skip "cannot make a v1 memory cgroup"
    echo $((1 << 30)) >"$cg/memory.limit_in_bytes" || skip "cannot limit the cgroup"
    oom_kills() { awk '/^oom_kill /{print $2}' "$cg/memory.oom_control"; }
elif grep -qw memory /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
    cg=/sys/fs/cgroup/$name
    mkdir "$cg" || skip "cannot make a v2 cgroup"
    echo $((1 << 30)) >"$cg/memory.max" || skip "cannot limit the cgroup"
    oom_kills() { awk '/^oom_kill /{print $2}' "$cg/memory.events"; }
else
    skip "no writable memory cgroup controller"
fi
runtime=$(mktemp -d)
out=$(mktemp)
err=$(mktemp)
trap 'rmdir "$cg" 2>/dev/null; rm -rf "$runtime" "$out" "$err"' EXIT
export XDG_RUNTIME_DIR=$runtime

limit=$(($(awk '/^MemTotal:/{print $2}' /proc/meminfo) * 1024 / 2))
[ "$limit" -gt $((1 << 30)) ] || skip "half of this machine's memory fits in 1 GiB"

run_in_cgroup() { # env assignments and arguments for env
    timeout 120 sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec env "$@"' sh "$cg" "$@" >"$out" 2>"$err"
}

# Without a display: the report on standard output, the reason on standard error.
run_in_cgroup -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ZELNOR" /AUTO=1
status=$?
[ "$status" -eq 1 ] || fail "headless run ended with status $status (stderr: $(cat "$err"))"
grep -q "^総物理メモリ = " "$out" || fail "no report on standard output: $(cat "$out")"
grep -q "^空物理メモリ = " "$out" || fail "no free line: $(cat "$out")"
grep -q "^メモリ使用量 = " "$out" || fail "no usage line: $(cat "$out")"
grep -q "中止" "$err" || fail "no reason on standard error: $(cat "$err")"

# With the automatic window.
run_in_cgroup QT_QPA_PLATFORM=offscreen "$ZELNOR" /AUTO=1
status=$?
[ "$status" -eq 1 ] || fail "windowed run ended with status $status (stderr: $(cat "$err"))"
grep -q "中止" "$err" || fail "no reason on standard error: $(cat "$err")"

[ "$(oom_kills)" = "0" ] || fail "the kernel killed something in the cgroup"
echo "ok"
