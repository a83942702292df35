#!/bin/bash
# A Windows user's first run: a prefix made fresh, without the faces the test
# command names for its own prefix, in a Japanese and in an English session. The
# windows' face must still draw the interface's texts (the forms test's glyph
# check). Needs Wine and a display (the test command's).
# usage: fresh_prefix_fonts.sh TST_WIN32FORMS_EXE
set -u
test_exe=$1
: "${DISPLAY:?a display for Wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
log=$(mktemp)
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX" "$log"' EXIT
status=0
for locale in ja_JP.UTF-8 C.UTF-8; do
    wineserver -k >/dev/null 2>&1 </dev/null
    LANG=$locale LC_ALL=$locale wineboot -i >/dev/null 2>&1 </dev/null
    if LANG=$locale LC_ALL=$locale timeout 120 wine "$test_exe" -tc="the face drawn has*" -s >"$log" 2>&1 </dev/null; then
        echo "$locale: $(grep -m2 'face:' "$log" | sed 's/.*face: //' | tr '\n' ' ')drawn, no boxes"
    else
        echo "FAIL in a fresh $locale prefix:"
        grep -E 'ERROR|values|face:|CAPTURE|logged' "$log" | head -20
        status=1
    fi
done
exit $status
