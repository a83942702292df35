#!/usr/bin/env bash
# A claim's process stopped part-way (SIGSTOP, as one stuck in the kernel would
# be): "/AUTO=1" without a display ends it once 30 seconds have passed without
# news, tells the stop on standard error and in its record line, ends with
# status 1, and leaves no claim's process or memory behind.
set -u
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/cgroup.sh"
. "$(dirname "$0")/procs.sh"
. "$(dirname "$0")/record.sh"

total=$(memory_total)
skip_unless_a_release_fits
make_cgroup "zelnor-stall-$$" "$total" 20 # throttled, so the claim is caught part-way
runtime=$(mktemp -d)
out=$runtime/out
err=$runtime/err
worker=
trap '[ -n "$worker" ] && kill -9 "$worker" 2>/dev/null; wait; remove_cgroup; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime XDG_STATE_HOME=$runtime/state LC_ALL=C.UTF-8

base=$(cg_usage)
(in_cgroup env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$ZELNOR" /AUTO=1) >"$out" 2>"$err" &
z=$!
for _ in $(seq 1200); do
    worker=$(descendant_named $z zelnor-claim) && [ $(($(cg_usage) - base)) -gt $((256 << 20)) ] && break
    worker=
    sleep 0.02
done
[ -n "$worker" ] || skip "the claim was over before it could be stopped"
kill -STOP "$worker"
held=$((($(cg_usage) - base) >> 20))
t0=$(date +%s%N)
wait $z
status=$?
seconds=$((($(date +%s%N) - t0) / 1000000))
[ "$status" -eq 1 ] || fail "status $status, not 1: $(cat "$err")"
grep -q "^Zelnor: メモリ開放を中止しました: 確保が進まなくなりました、" "$err" || fail "no stop told: $(cat "$err")"
tail -n 1 "$out" | compact_record | grep -q "^result=stopped reason=claim-stalled " \
    || fail "no record of the stop: $(tail -n 1 "$out")"
# The 30 seconds count from the last amount told, which may come a little
# before the stop on a throttled, busy machine.
[ "$seconds" -ge 20000 ] && [ "$seconds" -le 35000 ] || fail "ended $seconds ms after the claim stopped, not 30 to 35 s"
! alive "$worker" || fail "the stopped claim's process was left behind"
for _ in $(seq 100); do
    [ "$(cg_usage)" -lt $((base + (64 << 20))) ] && break
    sleep 0.05
done
[ "$(cg_usage)" -lt $((base + (64 << 20))) ] || fail "memory not given back ($(cg_usage) bytes in use)"
worker=
echo "stopped with $held MiB held: ended after $seconds ms with status 1; $(sed 's/^Zelnor: //' "$err"); $(tail -n 1 "$out")"
