#!/bin/bash
# /proc/meminfo replaced, in a private mount namespace, by what no kernel file
# is: an endless device or a FIFO with no writer. "/AUTO=1" must tell
# that the memory figures cannot be read and end with status 1 within a second,
# never hang or grow without end. Needs root and unshare; skipped otherwise.
# usage: ZELNOR=… hostile_meminfo.sh
set -u
: "${ZELNOR:?the zelnor program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || skip "needs root for a private mount namespace"
unshare -m true 2>/dev/null || skip "unshare -m is not allowed here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkfifo "$tmp/fifo"

for source in /dev/zero /dev/urandom "$tmp/fifo"; do
    start=$(date +%s%N)
    # Without a display: the report goes to standard output, the failure to standard error.
    unshare -m bash -c 'mount --bind "$1" /proc/meminfo && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$2" /AUTO=1' \
        _ "$source" "$ZELNOR" >"$tmp/out" 2>"$tmp/err"
    status=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 1 ] || fail "$source over /proc/meminfo: status $status, not 1 ($(cat "$tmp/err"))"
    grep -q "メモリ情報を取得できませんでした" "$tmp/err" || fail "$source over /proc/meminfo: no message: $(cat "$tmp/err")"
    [ "$ms" -lt 1000 ] || fail "$source over /proc/meminfo: took $ms ms"
    echo "$source over /proc/meminfo: status 1 in $ms ms: $(head -1 "$tmp/err")"
done
