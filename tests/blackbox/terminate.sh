#!/usr/bin/env bash
# zelnor-headless asked to end during its claim (SIGTERM, as a service manager
# sends at its time limit): the claim's process ends at once and its memory is
# given back, and the run still writes its record (result=stopped
# reason=terminated) and its metrics file, and ends with status 5 (asked to end:
# a success to its unit).
set -u
. "$(dirname "$0")/record.sh"
. "$(dirname "$0")/procs.sh"
: "${ZELNOR_HEADLESS:?path of the built headless program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime" "$tmp/textfile"
env XDG_RUNTIME_DIR="$tmp/runtime" XDG_STATE_HOME="$tmp/state" \
    "$ZELNOR_HEADLESS" /AUTO=1 --textfile-dir="$tmp/textfile" >"$tmp/out" 2>"$tmp/err" &
run=$!
# The claim under way: its process there, and a gigabyte of it resident.
worker=
for _ in $(seq 300); do
    for p in $(pgrep -P "$run" 2>/dev/null); do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = zelnor-claim ] && worker=$p
    done
    if [ -n "$worker" ] && [ "$(awk '/^VmRSS:/{print $2}' "/proc/$worker/status" 2>/dev/null || echo 0)" -gt 1048576 ]; then
        break
    fi
    kill -0 "$run" 2>/dev/null || break
    sleep 0.05
done
[ -n "$worker" ] && kill -0 "$worker" 2>/dev/null || { wait "$run"; skip "the release ended before it could be interrupted: $(tail -n 1 "$tmp/out")"; }
kill -TERM "$run"
started=$(date +%s%N)
wait "$run"
status=$?
took=$((($(date +%s%N) - started) / 1000000))
record=$(tail -n 1 "$tmp/out" | compact_record)
echo "SIGTERM during the claim: status $status after $took ms; $record"
[ "$status" -eq 5 ] || fail "status $status, not 5: $(cat "$tmp/err")"
[[ "$record" =~ ^result=stopped\ reason=terminated\ usage_before=[0-9]+\ usage_after=[0-9]+\  ]] || fail "record: $record"
grep -qx "Zelnor: 終了を求められたため、メモリ開放を中止しました。確保したメモリはすべて解放しました。" "$tmp/err" \
    || fail "standard error: $(cat "$tmp/err")"
grep -q '^zelnor_last_run_info{result="stopped",reason="terminated"} 1$' "$tmp/textfile/zelnor.prom" \
    || fail "metrics file: $(cat "$tmp/textfile/zelnor.prom" 2>&1)"
[ "$took" -lt 5000 ] || fail "it took $took ms to end"
kill -0 "$worker" 2>/dev/null && fail "the claim's process outlived the run"
echo ok
