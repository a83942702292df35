#!/usr/bin/env bash
# The resident copy (/TRAY=1) on a private session bus with a notification area
# and a notification server of the test's own, on a real X server (Xvfb) that
# Qt's platform plugin needs. Runs the scenario given (tray_dbus.py unless told).
# usage: tray_dbus.sh [SCENARIO.py]
set -u
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
for tool in Xvfb xdotool dbus-daemon; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
# Debian's own Python, where python3-dbus and python3-gi install.
py=/usr/bin/python3
"$py" -c 'import dbus, gi' 2>/dev/null || skip "python3-dbus and python3-gi are not installed"
. "$(dirname "$0")/xserver.sh"
start_xvfb 800x600
# A bus of the test's own: nothing of the machine's session answers on it, and
# it starts nothing by activation (no service folders: a notification daemon
# installed here must not answer in the place of the test's own, or of none).
cat >"$runtime/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$runtime/bus.conf" --nofork --nosyslog --print-address=3 --print-pid=4 \
    3>"$runtime/bus" 4>"$runtime/bus.pid" &
pids+=($!)
for _ in $(seq 100); do [ -s "$runtime/bus" ] && break; sleep 0.1; done
[ -s "$runtime/bus" ] || skip "dbus-daemon did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$runtime/bus")
export DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$runtime/state"
export XDG_STATE_HOME=$runtime/state # the back-off's file, the test's own
"$py" "$(dirname "$0")/${1:-tray_dbus.py}"
