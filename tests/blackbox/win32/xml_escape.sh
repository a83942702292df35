#!/bin/bash
# The installer's XML escaping for the task's definition: folder and user names
# holding each of & < > " ' go through it into a UTF-16 document that a real XML
# parser reads back to the very same texts.
# usage: xml_escape.sh SOURCE_DIR
set -u
src=$1
. "$(dirname "$0")/wait.sh"
command -v makensis >/dev/null || { echo "SKIP: makensis missing"; exit 77; }
tmp=$(mktemp -d)
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$tmp"' EXIT
cp "$src/tests/blackbox/win32/xml_escape.nsi" "$tmp/"
(cd "$tmp" && makensis -V2 -INPUTCHARSET UTF8 -DXMLESCAPE="$src/resources/windows/XmlEscape.nsh" xml_escape.nsi) \
    || fail "makensis"
wine "$tmp/xml_escape.exe" </dev/null >/dev/null 2>&1
wait_for 30 test -s "$tmp/escaped.xml" || fail "nothing written"
python3 - "$tmp/escaped.xml" <<'PY' || fail "the escaped texts did not come back"
import sys
import xml.etree.ElementTree as ET
expected = ["C:\\Zelnor & Co\\テスト", "C:\\Program Files\\<Zelnor>", "DOMAIN\\o'brien", 'say "hi" & go',
            "&amp; already", "&<>\"'"]
with open(sys.argv[1], "rb") as f:
    root = ET.fromstring(f.read())
got = [v.text for v in root.findall("v")]
for g, e in zip(got, expected):
    print(("ok   " if g == e else "FAIL ") + repr(g))
sys.exit(0 if got == expected else 1)
PY
echo "every text came back whole through a real XML parser"
