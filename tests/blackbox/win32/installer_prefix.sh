# Sourced by the installers' black boxes: a fresh Wine prefix of the test's own,
# without a display (a silent install needs none), in an English session unless
# told (the installers name the task in Windows' language), gone when the test
# ends; where an install puts the program and the machine's task.
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
programs="$WINEPREFIX/drive_c/Program Files/Zelnor"
tasks="$WINEPREFIX/drive_c/windows/system32/tasks"
task="$tasks/Zelnor hourly memory release"
