#!/usr/bin/env bash
# A threshold release where it can gain, for real: a swap file of its own
# (mkswap, swapon; swapoff after) and a helper holding anonymous memory push the
# usage over 80 %; "zelnor-headless /ABOVE=70 /AUTO=1" is sized to bring it to
# 60 %, completes (not no-room-memory), moves about what it expected to swap and
# leaves the usage below 70 %. Its end is kept in the state folder, privately,
# and the next threshold run within ten minutes is skipped and says why.
# Needs root (swapon); skipped where a swap file cannot be used.
set -u
. "$(dirname "$0")/record.sh"
: "${ZELNOR_HEADLESS:?path of the built headless program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "making a swap file needs root"
command -v python3 >/dev/null || skip "python3 is not installed"
[ "$(awk '/^SwapTotal:/{print $2}' /proc/meminfo)" -eq 0 ] || skip "this machine has swap already: the figures would not be this test's"
meminfo() { awk -v k="$1:" '$1 == k {print int($2 / 1024)}' /proc/meminfo; } # MB
total=$(meminfo MemTotal)
[ "$total" -ge 4096 ] || skip "a machine of $total MB is too small to hold 80 % of it aside"

tmp=$(mktemp -d /var/tmp/zelnor-swap.XXXXXX)
swapfile=$tmp/swapfile
helper=
cleanup() {
    [ -n "$helper" ] && kill "$helper" 2>/dev/null && wait "$helper" 2>/dev/null
    swapoff "$swapfile" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -m 700 "$tmp/runtime"

# Swap of half of memory: above the reserve (a tenth of memory) it holds what the
# release needs to move out.
swap_mb=$((total / 2))
{ fallocate -l "${swap_mb}M" "$swapfile" && chmod 600 "$swapfile" && mkswap "$swapfile" >/dev/null; } 2>/dev/null \
    || skip "no swap file can be made in $tmp"
swapon "$swapfile" 2>/dev/null || skip "swapon is not allowed here"
[ "$(cat /sys/module/zswap/parameters/enabled 2>/dev/null)" = Y ] && echo "(zswap is on)"

# The helper writes every page of its memory (not zeroes, which a kernel may
# drop), tells the kernel it is cold (as a program's memory left untouched for a
# while is), says how much it holds, and keeps it until it is ended.
available=$(meminfo MemAvailable)
hold=$((available - total * 15 / 100)) # the usage at 85 %
python3 -c '
import mmap, sys, time
size = int(sys.argv[1]) << 20
chunk = bytes(range(256)) * (256 * 1024)  # 64 MiB of varied bytes
held = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | mmap.MAP_POPULATE)
for offset in range(0, size, len(chunk)):
    piece = min(len(chunk), size - offset)
    held[offset:offset + piece] = chunk[:piece]
held.madvise(20)  # MADV_COLD: as a program'"'"'s memory left untouched for a while
print("holding", flush=True)
time.sleep(3600)' "$hold" >"$tmp/helper.out" &
helper=$!
for _ in $(seq 1800); do
    grep -q holding "$tmp/helper.out" 2>/dev/null && break
    kill -0 "$helper" 2>/dev/null || fail "the helper could not hold $hold MB"
    sleep 0.1
done
grep -q holding "$tmp/helper.out" || fail "the helper did not get $hold MB in three minutes"
usage_before=$((100 - $(meminfo MemAvailable) * 100 / total))
echo "swap ${swap_mb} MB; a helper holds $hold MB: usage about ${usage_before} %"
[ "$usage_before" -ge 80 ] || fail "the helper brought the usage to $usage_before %, not over 80 %"

run() { # arguments
    env XDG_RUNTIME_DIR="$tmp/runtime" XDG_STATE_HOME="$tmp/state" \
        timeout 600 "$ZELNOR_HEADLESS" "$@" >"$tmp/out" 2>"$tmp/err"
}
swap_used() { echo $(($(meminfo SwapTotal) - $(meminfo SwapFree))); }
swapped_before=$(swap_used)
run /ABOVE=70 /AUTO=1
status=$?
record=$(tail -n 1 "$tmp/out" | compact_record)
echo "$record"
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/out" "$tmp/err")"
[[ "$record" =~ ^result=completed\ usage_before=([0-9]+)\ usage_after=([0-9]+)\ free_before_mb=([0-9]+)\ free_after_mb=[0-9]+\ claimed_mb=([0-9]+)\ seconds=[0-9]+\.[0-9]\ threshold=70\ available_gain_mb=(-?[0-9]+)\ cache_dropped_mb=[0-9]+\ swapped_mb=([0-9]+)$ ]] \
    || fail "record: $record"
usage=${BASH_REMATCH[1]} usage_after=${BASH_REMATCH[2]} free_before=${BASH_REMATCH[3]}
claimed=${BASH_REMATCH[4]} gain=${BASH_REMATCH[5]} swapped=${BASH_REMATCH[6]}
# Sized, not half of memory: what is available and what brings the usage to 60 %.
wanted=$((total * 40 / 100 - free_before))
[ "$claimed" -lt $((total / 2 - 64)) ] || [ "$wanted" -gt $((total / 2 - free_before)) ] \
    || fail "claimed $claimed MB: half of memory, not sized to the need ($wanted MB more available)"
[ "$claimed" -ge $((free_before + wanted * 9 / 10)) ] || fail "claimed $claimed MB, less than available $free_before MB and the need $wanted MB"
[ "$usage_after" -lt 70 ] || fail "the usage after is $usage_after %, not below 70 %"
# What moved to swap is about what the helper had to give up for the need.
moved=$(($(swap_used) - swapped_before))
[ "$swapped" -ge $((wanted * 8 / 10)) ] || fail "swapped_mb=$swapped for a need of $wanted MB"
[ "$swapped" -le $((moved + moved / 10 + 64)) ] || fail "swapped_mb=$swapped, but swap grew by $moved MB"
[ "$gain" -ge $((wanted * 8 / 10)) ] || fail "available_gain_mb=$gain for a need of $wanted MB"
echo "usage $usage % → $usage_after %: claimed $claimed MB, +$gain MB available, $swapped MB to swap (swap grew by $moved MB)"
[ -s "$tmp/err" ] && fail "standard error: $(cat "$tmp/err")"

# Its end is kept privately: it helped, with its estimate and its gain.
state=$tmp/state/zelnor/last-release
[ -f "$state" ] || fail "no state file"
[ "$(stat -c %a "$tmp/state/zelnor")" = 700 ] || fail "state folder mode $(stat -c %a "$tmp/state/zelnor")"
[ "$(stat -c %a "$state")" = 600 ] || fail "state file mode $(stat -c %a "$state")"
grep -qx "usage_after=$usage_after" "$state" && grep -qx "threshold=70" "$state" && grep -qx "gain_mb=$gain" "$state" \
    && grep -qx "stopped=0" "$state" || fail "state: $(cat "$state")"

# Within ten minutes another threshold run is skipped, and says until when.
run /AUTO=1/ABOVE=1
status=$?
[ "$status" -eq 0 ] || fail "second run: status $status: $(cat "$tmp/err")"
grep -q "^前回の開放（.*）から 10 分たっていないため、.* まで開放しません。$" "$tmp/out" \
    || fail "second run: no reason: $(cat "$tmp/out")"
tail -n 1 "$tmp/out" | compact_record \
    | grep -qE "^result=skipped reason=released-recently usage_before=[0-9]+ free_before_mb=[0-9]+ threshold=1 last_ended=[0-9-]+T[0-9:]+Z last_usage=${usage_after}$" \
    || fail "second run: record: $(tail -n 1 "$tmp/out")"
tail -n 1 "$tmp/out"
echo ok
