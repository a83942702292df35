#!/bin/bash
# A Qt platform that cannot give a screen (an unknown plug-in, linuxfb without a
# framebuffer): the window's start ends with the program's own message naming
# the platform and status 2, never a signal or Qt's advice to reinstall; "/AUTO=1"
# runs without a window instead (in a small memory cgroup, so its release is
# refused quickly: status 1 with the report on standard output).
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
    [ "$status" -eq 1 ] || fail "/AUTO=1 with $platform: status $status, not 1 ($(cat "$tmp/err"))"
    head -1 "$tmp/out" | grep -q "^総物理メモリ = " || fail "/AUTO=1 with $platform: no report: $(cat "$tmp/out" "$tmp/err")"
    grep -q "メモリ開放を中止しました" "$tmp/err" || fail "/AUTO=1 with $platform: no stop told: $(cat "$tmp/err")"
    echo "/AUTO=1 with $platform: the report without a window, refused in 256 MiB (status 1)"
done
