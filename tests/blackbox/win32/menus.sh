#!/bin/bash
# Two Wine prefixes with Zelnor installed share the desktop's menu files (Wine
# names them after the shortcuts, and the last install writes them). Uninstalling
# from one removes only the entries that start its own copy: the other prefix's
# entries, menu files and icons stay, and go with its own uninstall.
# usage: menus.sh INSTALLER
set -u
installer=$1
. "$(dirname "$0")/wait.sh"
: "${DISPLAY:?a display for Wine}"
root=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
export XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config
trap 'for p in "$root"/a "$root"/b; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1; done; rm -rf "$root"' EXIT
entries="$XDG_DATA_HOME/applications/wine/Programs/Zelnor"
uninstaller='C:\Program Files\Zelnor\Zelnor-uninstall.exe'
files() { find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -type f ! -name wine-Programs.directory ! -name wine-wine.directory 2>/dev/null | sort; }
install() {
    mkdir -p "$root/$1"
    WINEPREFIX=$root/$1 wineboot -i >/dev/null 2>&1 </dev/null
    WINEPREFIX=$root/$1 wine "$installer" /S >/dev/null 2>&1 </dev/null || fail "the install in prefix $1 failed"
    # Wine makes the entries in the background: all five, with their menu files and icons.
    wait_for 30 bash -c "[ \$(grep -l 'WINEPREFIX=\"$root/$1\"' '$entries'/*.desktop 2>/dev/null | wc -l) -eq 5 ]" \
        || fail "prefix $1's desktop entries were not made: $(files)"
    sleep 2
}
install a
install b
made=$(files)
[ "$(grep -c '\.menu$' <<<"$made")" -eq 5 ] && [ "$(grep -c '\.png$' <<<"$made")" -ge 4 ] \
    || fail "not every menu file and icon was made: $made"
echo "two prefixes installed: $(wc -l <<<"$made") menu files, entries and icons, the entries starting prefix b's copy"

WINEPREFIX=$root/a wine "$uninstaller" /S >/dev/null 2>&1 </dev/null
wait_for 60 test ! -e "$root/a/drive_c/Program Files/Zelnor" || fail "prefix a: not uninstalled"
sleep 2
[ "$(files)" = "$made" ] || fail "uninstalling from prefix a took prefix b's menu files: $(diff <(echo "$made") <(files))"
echo "uninstalled from prefix a: prefix b's entries, menu files and icons all stay"

WINEPREFIX=$root/b wine "$uninstaller" /S >/dev/null 2>&1 </dev/null
wait_for 60 test ! -e "$root/b/drive_c/Program Files/Zelnor" || fail "prefix b: not uninstalled"
sleep 2
[ -z "$(files)" ] && [ ! -e "$entries" ] || fail "left after the last uninstall: $(files)"
echo "uninstalled from prefix b too: nothing left in the desktop's menu"
