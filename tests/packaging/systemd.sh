#!/usr/bin/env bash
# The hourly release's systemd units, the user's and the whole machine's, as
# cmake --install lays them down: systemd-analyze verify has nothing to say about
# them, and each service's command line, run with the service's environment (the
# system one as an unprivileged user of its own, as DynamicUser= runs it),
# releases nothing below its threshold and ends with the record line.
set -u
: "${BUILD_DIR:?build tree}"
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../blackbox/record.sh"
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze missing (package systemd)"; exit 77; }
command -v man >/dev/null || { echo "SKIP: man missing (package man-db)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$tmp/install.log" 2>&1 || fail "install: $(tail -5 "$tmp/install.log")"
units=$prefix/lib/systemd/user
service=$units/zelnor-release.service
timer=$units/zelnor-release.timer
[ -f "$service" ] && [ -f "$timer" ] || fail "units not installed in $units"

system=$prefix/lib/systemd/system
[ -f "$system/zelnor-release.service" ] && [ -f "$system/zelnor-release.timer" ] || fail "units not installed in $system"

# Verified as user and as system units; Documentation= is looked up in the installed manual pages.
mkdir -m 700 "$tmp/runtime"
for mode in --user --system; do
    dir=$units
    [ "$mode" = --system ] && dir=$system
    report=$(cd "$dir" && MANPATH=$prefix/share/man XDG_RUNTIME_DIR=$tmp/runtime \
        systemd-analyze "$mode" verify zelnor-release.service zelnor-release.timer 2>&1)
    status=$?
    [ "$status" -eq 0 ] && [ -z "$report" ] || fail "systemd-analyze $mode verify (status $status): $report"
done

key() { sed -n "s/^$1=//p" "$2"; }
[ "$(key Type "$service")" = oneshot ] || fail "Type=$(key Type "$service")"
[ "$(key NoNewPrivileges "$service")" = yes ] || fail "NoNewPrivileges"
[ "$(key Nice "$service")" = 19 ] || fail "Nice=$(key Nice "$service")"
[ "$(key IOSchedulingClass "$service")" = idle ] || fail "IOSchedulingClass"
[ -z "$(key CPUSchedulingPolicy "$service")" ] || fail "CPUSchedulingPolicy=$(key CPUSchedulingPolicy "$service")"
[ "$(key TimeoutStartSec "$service")" = 15min ] || fail "TimeoutStartSec=$(key TimeoutStartSec "$service")"
for name in DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; do
    [[ " $(key UnsetEnvironment "$service") " == *" $name "* ]] || fail "$name is not unset"
done
# A safe stop for want of room (3) and an end asked from outside (5) are no
# failed unit: both services say so, and only those.
for unit in "$service" "$system/zelnor-release.service"; do
    [ "$(key SuccessExitStatus "$unit")" = "3 5" ] || fail "$unit: SuccessExitStatus=$(key SuccessExitStatus "$unit")"
done
[ "$(key OnCalendar "$timer")" = hourly ] || fail "OnCalendar=$(key OnCalendar "$timer")"
[ "$(key Persistent "$timer")" = true ] || fail "Persistent"
[ -n "$(key RandomizedDelaySec "$timer")" ] || fail "no randomized delay"

# The command line as the service runs it: its own words, without the variables it unsets.
exec_start=$(key ExecStart "$service")
read -r -a argv <<<"$exec_start"
[ "${argv[0]}" = "$prefix/bin/zelnor-headless" ] || fail "ExecStart names ${argv[0]}"
[ "${argv[*]:1}" = "/ABOVE=80 /AUTO=1" ] || fail "ExecStart: $exec_start"
unset_args=()
for name in $(key UnsetEnvironment "$service"); do unset_args+=(-u "$name"); done
# What a desktop session may leave in the user's manager: a display and a Qt
# platform that a run without a window must not take.
out=$(QT_QPA_PLATFORM=eglfs DISPLAY=:99 WAYLAND_DISPLAY=wayland-9 env "${unset_args[@]}" \
    XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/runtime" "${argv[@]}" 2>"$tmp/err")
status=$?
echo "$out"
usage=$(sed -n 's/^メモリ使用量 = *\([0-9]*\) %$/\1/p' <<<"$out")
[ -n "$usage" ] || fail "no report (status $status): $out $(cat "$tmp/err")"
record=$(tail -n 1 <<<"$out" | compact_record)
free_mb=$(awk '/^MemAvailable:/{print int($2 / 1024)}' /proc/meminfo)
if [ "$usage" -lt 80 ]; then
    [ "$status" -eq 0 ] || fail "status $status below the threshold"
    [[ "$record" =~ ^result=skipped\ reason=below-threshold\ usage_before=${usage}\ free_before_mb=([0-9]+)\ threshold=80$ ]] \
        || fail "record: $record"
    # The free figure is the report's, within what moved since.
    diff=$((BASH_REMATCH[1] - free_mb))
    [ "${diff#-}" -lt 1024 ] || fail "free_before_mb ${BASH_REMATCH[1]} against MemAvailable $free_mb MB"
    [ ! -e "$tmp/state/zelnor/last-release" ] || fail "a skip below the threshold left state"
else
    [[ "$record" =~ ^result=(completed|stopped\ reason=[a-z-]+)\ usage_before=[0-9]+\ .*\ threshold=80$ ]] \
        || fail "record at ${usage} %: $record"
fi

# The whole machine's service: as the user's, plus the sandbox of a system
# service, run by a user of its own with its state under /var/lib/zelnor.
service=$system/zelnor-release.service
[ "$(key Type "$service")" = oneshot ] || fail "system: Type=$(key Type "$service")"
[ "$(key TimeoutStartSec "$service")" = 15min ] || fail "system: TimeoutStartSec"
[ "$(key Nice "$service")" = 19 ] || fail "system: Nice"
for setting in DynamicUser=yes StateDirectory=zelnor NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes \
    PrivateTmp=yes PrivateDevices=yes RestrictAddressFamilies=AF_UNIX MemoryDenyWriteExecute=yes CapabilityBoundingSet=; do
    grep -qx "$setting" "$service" || fail "system: no $setting"
done
grep -q '^#   ZELNOR_OPTIONS=--textfile-dir=/var/lib/prometheus/node-exporter$' "$service" \
    && grep -q '^#   ReadWritePaths=/var/lib/prometheus/node-exporter$' "$service" \
    || fail "system: the metrics folder's settings are not documented"
# Its settings from /etc/default/zelnor: none (80 %), and an administrator's.
. "$(dirname "$0")/service.sh"
mapfile -t argv < <(service_argv "$service" "$tmp/no-such-file")
[ "${argv[0]}" = "$prefix/bin/zelnor-headless" ] && [ "${argv[*]:1}" = "/ABOVE=80 /AUTO=1" ] \
    || fail "system: ExecStart without settings: ${argv[*]}"
printf '# edited\nZELNOR_ABOVE=95\nZELNOR_OPTIONS="--textfile-dir=/srv/metrics /X=1"\n' >"$tmp/default"
mapfile -t edited < <(service_argv "$service" "$tmp/default")
[ "${edited[*]:1}" = "/ABOVE=95 /AUTO=1 --textfile-dir=/srv/metrics /X=1" ] || fail "system: ExecStart with settings: ${edited[*]}"
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "(the system service's run as a user of its own needs root and setpriv: not run)"
    echo ok
    exit 0
fi
# As systemd sets it up: an empty environment but the unit's, a state folder and
# a runtime folder owned by that user, nothing else writable.
out=$(as_service "$service" "$tmp" 61999 "${argv[@]}" 2>"$tmp/err")
status=$?
echo "$out"
record=$(tail -n 1 <<<"$out" | compact_record)
if [[ "$record" =~ ^result=skipped\ reason=below-threshold ]]; then
    [ "$status" -eq 0 ] && [ ! -s "$tmp/err" ] || fail "system: status $status: $(cat "$tmp/err")"
else
    [[ "$record" =~ ^result=(completed|stopped\ reason=[a-z-]+)\ .*\ threshold=80$ ]] || fail "system: record $record $(cat "$tmp/err")"
    [ -f "$tmp/var/lib/zelnor/zelnor/last-release" ] || fail "system: no state in its state folder"
fi
echo ok
