#!/bin/bash
# A Qt platform that cannot give a screen (an unknown plug-in, linuxfb without a
# framebuffer): the window's start ends with the program's own message naming
# the platform and status 2, never a signal or Qt's advice to reinstall; "/AUTO=1"
# runs without a window instead (in a small memory cgroup, so its release is
# refused quickly: a safe stop, status 3, with the report on standard output).
# usage: ZELNOR=… no_screen.sh
set -u
: "${ZELNOR:?the zelnor program}"
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/cgroup.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; remove_cgroup' EXIT
export XDG_RUNTIME_DIR=$tmp
platforms=(garbage "linuxfb:fb=/dev/null" "wayland;garbage")
[ -e /dev/fb0 ] || platforms+=(linuxfb)
for platform in "${platforms[@]}"; do
    QT_QPA_PLATFORM=$platform timeout 30 "$ZELNOR" >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 2 ] || fail "window start with $platform: status $status, not 2 ($(cat "$tmp/err"))"
    grep -qF "QT_QPA_PLATFORM=$platform の画面を開けませんでした" "$tmp/err" \
        || fail "window start with $platform: not told which platform failed: $(cat "$tmp/err")"
    ! grep -qiF -e reinstall -e "qt.qpa." -e "Failed to initialize" "$tmp/err" || fail "Qt's own words reached the user: $(cat "$tmp/err")"
    echo "window start with $platform: status 2, $(head -1 "$tmp/err")"
done
make_cgroup "zelnor-noscreen-$$" $((256 << 20))
for platform in "${platforms[@]}"; do
    (QT_QPA_PLATFORM=$platform in_cgroup timeout 60 "$ZELNOR" /AUTO=1) >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 3 ] || fail "/AUTO=1 with $platform: status $status, not 3 ($(cat "$tmp/err"))"
    head -1 "$tmp/out" | grep -q "^総物理メモリ = " || fail "/AUTO=1 with $platform: no report: $(cat "$tmp/out" "$tmp/err")"
    grep -q "メモリ開放を中止しました" "$tmp/err" || fail "/AUTO=1 with $platform: no stop told: $(cat "$tmp/err")"
    echo "/AUTO=1 with $platform: the report without a window, refused in 256 MiB (status 3)"
done

# An X server that takes the connection but never answers (stopped, or a
# forwarding whose far end is gone): "/AUTO=1" waits a bounded time for it, then
# runs without a window.
number=$((5000 + $$ % 1000))
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind("\0/tmp/.X11-unix/X" + sys.argv[1])
s.listen(16)
print("listening", flush=True)
held = []
while True:
    held.append(s.accept()[0])
' "$number" >"$tmp/listener" &
listener=$!
for _ in $(seq 100); do grep -q listening "$tmp/listener" 2>/dev/null && break; sleep 0.1; done
grep -q listening "$tmp/listener" || fail "the silent X server did not start"
start=$(date +%s%N)
(DISPLAY=:$number in_cgroup env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$ZELNOR" /AUTO=1) \
    >"$tmp/out" 2>"$tmp/err"
status=$?
ms=$((($(date +%s%N) - start) / 1000000))
kill "$listener" 2>/dev/null
[ "$status" -eq 3 ] || fail "/AUTO=1 with a silent X server: status $status, not 3 ($(cat "$tmp/err"))"
head -1 "$tmp/out" | grep -q "^総物理メモリ = " || fail "/AUTO=1 with a silent X server: no report: $(cat "$tmp/out")"
[ "$ms" -ge 2500 ] || fail "/AUTO=1 with a silent X server: the server was not asked ($ms ms)"
[ "$ms" -lt 8000 ] || fail "/AUTO=1 with a silent X server: took $ms ms"
echo "/AUTO=1 with a silent X server: the report without a window after $ms ms (status 3)"
