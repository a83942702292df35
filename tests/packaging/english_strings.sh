#!/bin/bash
# Where Windows shows English, no Japanese: the English block of the version
# resource and the installer's English strings. (The program's own English texts
# are checked by the English tests.)
# usage: english_strings.sh GENERATED_RC GENERATED_NSI
set -u
export LC_ALL=C.UTF-8 # characters, not bytes, for the Japanese ranges
rc=$1
nsi=$2
status=0
cjk='[\x{3000}-\x{30ff}\x{3400}-\x{9fff}\x{ff00}-\x{ffef}]'
block=$(sed -n '/BLOCK "040904B0"/,/END/p' "$rc")
[ -n "$block" ] || { echo "FAIL: no English block in $rc"; exit 1; }
if hits=$(grep -P "$cjk" <<<"$block"); then
    echo "FAIL: Japanese in the version resource's English block: $hits"
    status=1
fi
english=$(grep -E '^LangString [A-Za-z]+ \$\{LANG_ENGLISH\}' "$nsi")
[ "$(wc -l <<<"$english")" -ge 10 ] || { echo "FAIL: the installer's English strings were not found"; exit 1; }
if hits=$(grep -P "$cjk" <<<"$english"); then
    echo "FAIL: Japanese in the installer's English strings: $hits"
    status=1
fi
# Every string has both languages.
for name in $(grep -oE '^LangString [A-Za-z]+ \$\{LANG_JAPANESE\}' "$nsi" | awk '{print $2}'); do
    grep -qE "^LangString $name \\\$\{LANG_ENGLISH\}" "$nsi" || { echo "FAIL: $name has no English twin"; status=1; }
done
[ $status -eq 0 ] && echo "the English resource block and the installer's $(wc -l <<<"$english") English strings are free of Japanese"
exit $status
