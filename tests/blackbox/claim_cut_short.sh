#!/usr/bin/env bash
# The release cut short by the kernel: inside a memory cgroup whose limit drops
# to what is in use plus 16 MiB while the claim runs, six times. The kernel may
# end the claim's own process (zelnor-claim, which carries the raised
# out-of-memory preference) or the release may stop by its own rule first; either
# way "/AUTO=1" must end with status 1 (killed) or 3 (a safe stop), the stop told on standard error, Zelnor
# itself is never killed, nor is a neighbour in the same cgroup. Then SIGTERM
# during a claim: no claim's process is left behind.
set -u
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/cgroup.sh"
. "$(dirname "$0")/procs.sh"
. "$(dirname "$0")/record.sh"

total=$(memory_total)
skip_unless_a_release_fits
make_cgroup "zelnor-cut-$$" "$total" 20 # throttled, so the claim takes a while
runtime=$(mktemp -d)
out=$(mktemp)
err=$(mktemp)
neighbour=
trap '[ -n "$neighbour" ] && kill "$neighbour" 2>/dev/null; remove_cgroup; rm -rf "$runtime" "$out" "$err"' EXIT
export XDG_RUNTIME_DIR=$runtime
(in_cgroup sleep 600) &
neighbour=$!

killed=0 stopped=0 late=0
run=0
while [ "$run" -lt 6 ]; do
    run=$((run + 1))
    cg_set_limit "$total"
    base=$(cg_usage)
    (in_cgroup env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$ZELNOR" /AUTO=1) >"$out" 2>"$err" &
    z=$!
    # Once the claim is under way, the limit drops to what is in use plus 16 MiB.
    for _ in $(seq 600); do
        [ $(($(cg_usage) - base)) -gt $((512 << 20)) ] && break
        sleep 0.01
    done
    cg_set_limit $(($(cg_usage) + (16 << 20))) 2>/dev/null
    wait $z
    status=$?
    # On a loaded machine the whole claim can be in before the limit drops: that
    # run cut nothing short, so it is made again (a few times at most).
    if [ "$status" -eq 0 ] && tail -n 1 "$out" | compact_record | grep -q "^result=completed " && [ "$late" -lt 3 ]; then
        late=$((late + 1))
        run=$((run - 1))
        echo "the claim was in before the limit dropped; run again"
        continue
    fi
    grep -q "^Zelnor: メモリ開放を中止しました: " "$err" || fail "run $run: no stop told: $(cat "$err")"
    kill -0 "$neighbour" 2>/dev/null || fail "run $run: the neighbour was killed"
    # The claim's process ended by the kernel is a fault (1); a stop before the
    # room ran out, a safe stop (3).
    if grep -q "システムが打ち切り（メモリの上限か不足）" "$err"; then
        killed=$((killed + 1))
        expected=1
    else
        stopped=$((stopped + 1))
        expected=3
    fi
    [ "$status" -eq "$expected" ] || fail "run $run: status $status, not $expected (Zelnor itself killed?): $(cat "$err")"
    echo "run $run: status $status, $(sed 's/^Zelnor: //' "$err")"
done
echo "six runs: $killed ended by the kernel (claim's process), $stopped stopped by the release's own rule; Zelnor and the neighbour lived"

# SIGTERM during a claim: the claim's process goes with the program.
cg_set_limit "$total"
(in_cgroup env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$ZELNOR" /AUTO=1) >"$out" 2>"$err" &
z=$!
worker=
for _ in $(seq 300); do
    worker=$(descendant_named $z zelnor-claim) && break
    sleep 0.01
done
[ -n "$worker" ] || fail "no claim's process seen"
zelnor=$(descendant_named $z zelnor) || fail "Zelnor itself not seen beside its claim's process"
kill -TERM "$zelnor"
for _ in $(seq 100); do
    alive "$worker" || break
    sleep 0.01
done
alive "$worker" && fail "the claim's process outlived the program"
wait $z
echo "SIGTERM during the claim: the claim's process ended with the program"
