#!/bin/bash
# What a release did, as the kernel counts it: a file cache in the way (a file
# read into memory), then zelnor-headless /AUTO=1. Its record's cache_dropped_mb
# follows the fall of Cached less Shmem, and its available_gain_mb the change of
# MemAvailable, each read just before and after the run (within 10 %, or 128 MB
# for the movement of a busy machine); the metrics file has the same figures.
# The file goes afterwards, and its cache with it.
set -u
: "${ZELNOR_HEADLESS:?path of zelnor-headless}"
. "$(dirname "$0")/record.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" "$work/textfile" && chmod 700 "$XDG_RUNTIME_DIR"
fail() {
    echo "FAIL: $*"
    exit 1
}
kb() { awk -v key="$1:" '$1 == key { print $2 }' /proc/meminfo; }
file_cache_kb() { echo $(($(kb Cached) - $(kb Shmem))); }

total_kb=$(kb MemTotal)
free_disk_kb=$(df -k --output=avail "$work" | tail -n 1)
size_kb=$((total_kb * 6 / 10))
[ "$size_kb" -gt $((16 * 1024 * 1024)) ] && size_kb=$((16 * 1024 * 1024))
if [ "$free_disk_kb" -lt $((size_kb + 2 * 1024 * 1024)) ]; then
    echo "SKIP: $((free_disk_kb / 1024)) MB free on disk, the cache needs $((size_kb / 1024)) MB and some"
    exit 77
fi
# A cache of 60 % of memory (16 GiB at most): most of it is counted as available.
fallocate -l "${size_kb}K" "$work/cache" || { echo "SKIP: fallocate failed"; exit 77; }
cat "$work/cache" >/dev/null
echo "file cache: $(($(file_cache_kb) / 1024)) MB, available $(($(kb MemAvailable) / 1024)) MB of $((total_kb / 1024)) MB"

available_before=$(kb MemAvailable)
cache_before=$(file_cache_kb)
"$ZELNOR_HEADLESS" /AUTO=1 "--textfile-dir=$work/textfile" >"$work/out" 2>"$work/err"
status=$?
available_after=$(kb MemAvailable)
cache_after=$(file_cache_kb)
record=$(tail -n 1 "$work/out" | compact_record)
case $record in
"result=stopped reason=no-room"* | "result=stopped reason=room-ran-out"*)
    echo "SKIP: this machine has not the room for half of its memory now: $record"
    exit 77 ;;
esac
[ "$status" -eq 0 ] || fail "status $status: $(cat "$work/out" "$work/err")"
[[ $record =~ available_gain_mb=(-?[0-9]+)\ cache_dropped_mb=([0-9]+) ]] || fail "no effect in the record: $record"
gain=${BASH_REMATCH[1]} dropped=${BASH_REMATCH[2]}
kernel_gain=$(((available_after - available_before) / 1024))
kernel_dropped=$(((cache_before - cache_after) / 1024))
echo "the record: available_gain_mb=$gain cache_dropped_mb=$dropped; the kernel around the run: $kernel_gain MB, $kernel_dropped MB"
near() { # figure reference
    local d=$(($1 - $2)) tolerance=$((${2#-} / 10))
    [ "$tolerance" -lt 128 ] && tolerance=128
    [ "${d#-}" -le "$tolerance" ]
}
[ "$kernel_dropped" -gt 256 ] || fail "the release gave up no cache worth measuring ($kernel_dropped MB): nothing was shown"
near "$dropped" "$kernel_dropped" || fail "cache_dropped_mb=$dropped, the kernel's Cached fell by $kernel_dropped MB"
near "$gain" "$kernel_gain" || fail "available_gain_mb=$gain, MemAvailable changed by $kernel_gain MB"
prom_dropped=$(awk '$1 == "zelnor_release_cache_dropped_bytes" { print int($2 / 1048576) }' "$work/textfile/zelnor.prom")
[ -n "$prom_dropped" ] && [ "$prom_dropped" = "$dropped" ] \
    || fail "the metrics file says '$prom_dropped' MB of cache, the record $dropped: $(cat "$work/textfile/zelnor.prom")"
echo "the record and the metrics file tell what the kernel counted"
