#!/usr/bin/env bash
# Builds the Debian packages (zelnor, zelnor-headless) from the build tree and
# checks their fields and files; with "lintian", runs lintian --pedantic on them
# instead and fails on any error or warning. The headless package is installed
# into a root of its own (dpkg --root): nothing in it links a display or toolkit
# library, and its system service runs a release there as an unprivileged user.
set -u
: "${BUILD_DIR:?build tree}"
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb missing"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$BUILD_DIR" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$out/cpack.log")"
deb=$out/zelnor_3.00_amd64.deb
headless=$out/zelnor-headless_3.00_amd64.deb
[ -f "$deb" ] && [ -f "$headless" ] || fail "packages made: $(ls "$out")"
if [ "${1:-}" = lintian ]; then
    command -v lintian >/dev/null || { echo "SKIP: lintian missing"; exit 77; }
    report=$(lintian --pedantic --info "$deb" "$headless" 2>&1)
    echo "$report"
    grep -qE "^[EW]: " <<<"$report" && fail "lintian reports errors or warnings"
    echo ok
    exit 0
fi
if [ "${1:-}" = lifecycle ]; then
    # The headless package's life on this machine, as an administrator sees it:
    # installed (timer off), enabled, removed (stopped; the link leads nowhere),
    # installed again (a removal keeps the choice: enabled), purged (no link, no
    # state, no record of either), installed again (off). Root only; never on a
    # machine where the package is installed already.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
    command -v deb-systemd-helper >/dev/null && command -v systemctl >/dev/null \
        || { echo "SKIP: init-system-helpers or systemctl missing"; exit 77; }
    if dpkg-query -W -f='${Status}' zelnor-headless 2>/dev/null | grep -q installed; then
        echo "SKIP: zelnor-headless is installed on this machine"
        exit 77
    fi
    trap 'dpkg -P zelnor-headless >/dev/null 2>&1; rm -rf "$out"' EXIT
    wants=/etc/systemd/system/timers.target.wants/zelnor-release.timer
    step() { # what, dpkg arguments...
        local what=$1
        shift
        dpkg "$@" >"$out/dpkg.log" 2>&1 || fail "$what: $(cat "$out/dpkg.log")"
    }
    enabled() { [ "$(systemctl is-enabled zelnor-release.timer 2>/dev/null)" = enabled ]; }
    step install -i "$headless"
    enabled && fail "installed: the timer is enabled"
    grep -qx "ZELNOR_ABOVE=80" /etc/default/zelnor || fail "installed: no settings in /etc/default/zelnor"
    [ -e "$wants" ] && fail "installed: $wants"
    systemctl enable zelnor-release.timer >/dev/null 2>&1 || fail "systemctl enable"
    [ -L "$wants" ] || fail "enabled: no link $wants"
    # The service's state, as a run of it leaves it.
    mkdir -p /var/lib/private/zelnor/zelnor
    echo "format=2" >/var/lib/private/zelnor/zelnor/last-release
    ln -sfn private/zelnor /var/lib/zelnor
    step remove -r zelnor-headless
    [ "$(readlink /etc/systemd/system/zelnor-release.timer)" = /dev/null ] || fail "removed: the timer is not masked"
    [ -d /var/lib/private/zelnor ] || fail "removed: the state went with a removal"
    step "install after a removal" -i "$headless"
    enabled || fail "installed after a removal: the administrator's choice was lost"
    [ -e /etc/systemd/system/zelnor-release.timer ] && fail "installed after a removal: still masked"
    step purge -P zelnor-headless
    for path in "$wants" /etc/systemd/system/zelnor-release.timer /var/lib/private/zelnor /var/lib/zelnor \
        /etc/default/zelnor; do
        [ -e "$path" ] || [ -L "$path" ] && fail "purged: $path is left"
    done
    find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
        -name '*zelnor*' 2>/dev/null | grep -q . && fail "purged: deb-systemd-helper still records the timer"
    step "install after a purge" -i "$headless"
    enabled && fail "installed after a purge: the timer is enabled"
    [ -e "$wants" ] && fail "installed after a purge: $wants"
    echo "installed (off), enabled, removed (masked, state kept), installed (enabled), purged (nothing left), installed (off)"
    exit 0
fi
f() { dpkg-deb -f "$deb" "$1"; }
[ "$(f Package)" = zelnor ] || fail "Package: $(f Package)"
[ "$(f Version)" = 3.00 ] || fail "Version: $(f Version)"
[ "$(dpkg-deb -f "$headless" Version)" = 3.00 ] || fail "headless Version: $(dpkg-deb -f "$headless" Version)"
[ "$(f Recommends)" = qt6-wayland ] || fail "Recommends: $(f Recommends)"
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libxcb1 fonts-ipafont-gothic xdg-utils \
    "zelnor-headless (= 3.00)"; do
    f Depends | grep -qF "$dep" || fail "Depends lacks $dep: $(f Depends)"
done
f Maintainer | grep -q "@" || fail "Maintainer: $(f Maintainer)"
list=$(dpkg-deb -c "$deb")
for path in ./usr/lib/zelnor/zelnor ./usr/lib/zelnor/Zelnor.hlp ./usr/lib/zelnor/Zelnor.html \
            "./usr/bin/zelnor -> ../lib/zelnor/zelnor" ./usr/share/applications/org.example.Zelnor.desktop \
            ./usr/share/applications/org.example.Zelnor.Tray.desktop \
            ./usr/share/metainfo/org.example.Zelnor.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/org.example.Zelnor.svg ./usr/share/doc/zelnor/copyright \
            ./usr/share/doc/zelnor/changelog.gz ./usr/lib/zelnor/Zelnor.en.html ./usr/share/man/man1/zelnor.1.gz \
            ./usr/share/man/ja/man1/zelnor.1.gz; do
    grep -qF -- "$path" <<<"$list" || fail "package lacks $path"
done
hlist=$(dpkg-deb -c "$headless")
for path in ./usr/lib/zelnor/zelnor-headless ./usr/lib/zelnor/zelnor-claim \
            "./usr/bin/zelnor-headless -> ../lib/zelnor/zelnor-headless" ./usr/share/doc/zelnor-headless/copyright \
            ./usr/share/doc/zelnor-headless/changelog.gz ./usr/share/man/man1/zelnor-headless.1.gz \
            ./usr/share/man/ja/man1/zelnor-headless.1.gz \
            ./usr/lib/systemd/user/zelnor-release.service ./usr/lib/systemd/user/zelnor-release.timer \
            ./usr/lib/systemd/system/zelnor-release.service ./usr/lib/systemd/system/zelnor-release.timer \
            ./usr/share/zelnor-headless/prometheus/zelnor.rules.yml; do
    grep -qF -- "$path" <<<"$hlist" || fail "headless package lacks $path"
done
# Nothing of a display or a toolkit in the headless package's dependencies.
hdepends=$(dpkg-deb -f "$headless" Depends)
grep -qiE "qt|xcb|x11|font|xdg|gl" <<<"$hdepends" && fail "zelnor-headless depends on $hdepends"
[ "$(dpkg-deb -f "$headless" Package)" = zelnor-headless ] || fail "Package: $(dpkg-deb -f "$headless" Package)"
for size in 16 32 48 64 128 256; do
    grep -qF "./usr/share/icons/hicolor/${size}x${size}/apps/org.example.Zelnor.png" <<<"$list" || fail "no ${size}px icon"
done
grep -q -- "-rwxr-xr-x .* ./usr/lib/zelnor/zelnor$" <<<"$list" || fail "the program is not executable"
# The services name the packaged program; nothing enables the timers.
dpkg-deb -x "$deb" "$out/root"
dpkg-deb -x "$headless" "$out/root"
grep -qx "ExecStart=/usr/bin/zelnor-headless /ABOVE=80 /AUTO=1" "$out/root/usr/lib/systemd/user/zelnor-release.service" \
    || fail "user service: $(grep ExecStart "$out/root/usr/lib/systemd/user/zelnor-release.service")"
# The machine's service reads its settings from a conffile of the package.
grep -qx 'ExecStart=/usr/bin/zelnor-headless /ABOVE=${ZELNOR_ABOVE} /AUTO=1 $ZELNOR_OPTIONS' \
    "$out/root/usr/lib/systemd/system/zelnor-release.service" && grep -qx "EnvironmentFile=-/etc/default/zelnor" \
    "$out/root/usr/lib/systemd/system/zelnor-release.service" \
    || fail "system service: $(grep -E 'ExecStart|EnvironmentFile' "$out/root/usr/lib/systemd/system/zelnor-release.service")"
grep -qx "ZELNOR_ABOVE=80" "$out/root/etc/default/zelnor" || fail "/etc/default/zelnor: $(cat "$out/root/etc/default/zelnor")"
[ "$(dpkg-deb --ctrl-tarfile "$headless" | tar -xO ./conffiles)" = /etc/default/zelnor ] \
    || fail "conffiles: $(dpkg-deb --ctrl-tarfile "$headless" | tar -xO ./conffiles 2>&1)"
dpkg-deb -e "$deb" "$out/control"
dpkg-deb -e "$headless" "$out/hcontrol"
# The desktop package has no maintainer scripts; the headless package's never
# enable a unit that was not enabled before (package_lifecycle runs them).
[ -z "$(ls "$out/control" | grep -v '^control$\|^md5sums$')" ] || fail "the desktop package has scripts: $(ls "$out/control")"
grep -qsE "systemctl .*(enable|start)|deb-systemd-invoke (start|enable)" "$out/hcontrol"/p* \
    && fail "a script enables or starts a unit"

# The headless package alone, installed by dpkg into a root of its own (its
# scripts run outside it, told where it is by DPKG_ROOT): its
# programs link no Qt, X, GL or font library.
root=$out/headless-root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null -i "$headless" >"$out/dpkg.log" 2>&1 \
    || fail "dpkg --root: $(cat "$out/dpkg.log")"
dpkg --root="$root" -s zelnor-headless 2>/dev/null | grep -q "^Status: install ok installed" || fail "not installed"
for program in zelnor-headless zelnor-claim; do
    libs=$(ldd "$root/usr/lib/zelnor/$program") || fail "ldd $program"
    grep -qiE "libQt|libxcb|libX|libGL|libEGL|libfontconfig|libfreetype|libdbus" <<<"$libs" && fail "$program links: $libs"
done
"$root/usr/bin/zelnor-headless" --version | grep -q "^Zelnor 3.00$" || fail "--version"
# Its system service's command, as an unprivileged user with the unit's
# environment, releases for real (any usage is at least 1 %).
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    . "$(dirname "$0")/service.sh"
    unit=$root/usr/lib/systemd/system/zelnor-release.service
    # The service's own command with the package's settings and with an
    # administrator's (a threshold no usage reaches): skipped, status 0, the record
    # with that threshold.
    mapfile -t argv < <(service_argv "$unit" "$root/etc/default/zelnor")
    [ "${argv[*]}" = "/usr/bin/zelnor-headless /ABOVE=80 /AUTO=1" ] || fail "the service's command: ${argv[*]}"
    sed 's/^ZELNOR_ABOVE=80$/ZELNOR_ABOVE=99/' "$root/etc/default/zelnor" >"$out/default"
    mapfile -t argv < <(service_argv "$unit" "$out/default")
    run=$(as_service "$unit" "$out" 61998 "$root${argv[0]}" "${argv[@]:1}" 2>"$out/err")
    status=$?
    [ "$status" -eq 0 ] && grep -q " result=skipped reason=below-threshold .* threshold=99 " <<<"$(tail -n 1 <<<"$run")" \
        || fail "the service with ZELNOR_ABOVE=99: status $status: $run $(cat "$out/err")"
    echo "with ZELNOR_ABOVE=99 in its settings: $(tail -n 1 <<<"$run")"
    # A release, then a threshold run: released where swap lets it gain (its
    # back-off kept in the service's state folder), else skipped with status 0.
    for switches in "/AUTO=1" "/ABOVE=1 /AUTO=1"; do
        # shellcheck disable=SC2086 # one or two switches
        run=$(as_service "$unit" "$out" 61998 "$root/usr/bin/zelnor-headless" $switches 2>"$out/err")
        status=$?
        record=$(tail -n 1 <<<"$run")
        echo "$switches: $record"
        if [ "$status" -eq 1 ] && grep -qE "result=stopped reason=(no-room|room-ran-out)" <<<"$record"; then
            echo "(no room for the release now: the run stopped in time, as it should)"
        elif [ "$status" -eq 0 ] && [ "$switches" != /AUTO=1 ] && grep -q " result=skipped reason=nothing-to-gain " <<<"$record"; then
            echo "(no swap here: a threshold release would gain nothing)"
        else
            [ "$status" -eq 0 ] && grep -q " result=completed " <<<"$record" || fail "system service run $switches: $run $(cat "$out/err")"
            if [ "$switches" != /AUTO=1 ]; then
                [ -f "$out/var/lib/zelnor/zelnor/last-release" ] || fail "no back-off state in the service's state folder"
            fi
        fi
    done
fi
# Unpacked, the program starts through its link and, without a display, says so.
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$out" "$out/root/usr/bin/zelnor" 2>&1)
[ $? -eq 2 ] && grep -q DISPLAY <<<"$err" || fail "unpacked program did not start: $err"
echo ok
