#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its fields and files;
# with "lintian", runs lintian --pedantic on it instead and fails on any error or warning.
set -u
: "${BUILD_DIR:?build tree}"
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb missing"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$BUILD_DIR" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$out/cpack.log")"
deb=$(ls "$out"/*.deb) || fail "no package made"
if [ "${1:-}" = lintian ]; then
    command -v lintian >/dev/null || { echo "SKIP: lintian missing"; exit 77; }
    report=$(lintian --pedantic --info "$deb" 2>&1)
    echo "$report"
    grep -qE "^[EW]: " <<<"$report" && fail "lintian reports errors or warnings"
    echo ok
    exit 0
fi
f() { dpkg-deb -f "$deb" "$1"; }
[ "$(f Package)" = zelnor ] || fail "Package: $(f Package)"
[ "$(f Version)" = 3.00 ] || fail "Version: $(f Version)"
[ "$(f Recommends)" = qt6-wayland ] || fail "Recommends: $(f Recommends)"
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libxcb1 fonts-ipafont-gothic xdg-utils; do
    f Depends | grep -q "$dep" || fail "Depends lacks $dep: $(f Depends)"
done
f Maintainer | grep -q "@" || fail "Maintainer: $(f Maintainer)"
list=$(dpkg-deb -c "$deb")
for path in ./usr/lib/zelnor/zelnor ./usr/lib/zelnor/zelnor-claim ./usr/lib/zelnor/Zelnor.hlp ./usr/lib/zelnor/Zelnor.html \
            "./usr/bin/zelnor -> ../lib/zelnor/zelnor" ./usr/share/applications/org.example.Zelnor.desktop \
            ./usr/share/metainfo/org.example.Zelnor.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/org.example.Zelnor.svg ./usr/share/doc/zelnor/copyright \
            ./usr/share/doc/zelnor/changelog.gz ./usr/share/man/man1/zelnor.1.gz ./usr/share/man/ja/man1/zelnor.1.gz \
            ./usr/lib/zelnor/Zelnor.en.html ./usr/lib/systemd/user/zelnor-release.service \
            ./usr/lib/systemd/user/zelnor-release.timer; do
    grep -qF -- "$path" <<<"$list" || fail "package lacks $path"
done
for size in 16 32 48 64 128 256; do
    grep -qF "./usr/share/icons/hicolor/${size}x${size}/apps/org.example.Zelnor.png" <<<"$list" || fail "no ${size}px icon"
done
grep -q -- "-rwxr-xr-x .* ./usr/lib/zelnor/zelnor$" <<<"$list" || fail "the program is not executable"
# The service names the packaged program; nothing enables the timer.
dpkg-deb -x "$deb" "$out/root"
grep -qx "ExecStart=/usr/bin/zelnor /ABOVE=80 /AUTO=1" "$out/root/usr/lib/systemd/user/zelnor-release.service" \
    || fail "service: $(grep ExecStart "$out/root/usr/lib/systemd/user/zelnor-release.service")"
dpkg-deb -e "$deb" "$out/control"
if grep -rqs "systemctl\|deb-systemd" "$out/control"; then fail "the package enables a unit"; fi
# Unpacked, the program starts through its link and, without a display, says so.
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$out" "$out/root/usr/bin/zelnor" 2>&1)
[ $? -eq 2 ] && grep -q DISPLAY <<<"$err" || fail "unpacked program did not start: $err"
echo ok
