#!/usr/bin/env bash
# The English catalog against the texts in the code: po/en.po is well formed
# (msgfmt --check), has an English entry for every text the build extracted
# into zelnor.pot and no entry that is no longer used, none of them fuzzy; and
# no text goes on with a second u"…" literal, which the extraction would cut
# short (a text goes on with plain "…" literals).
# usage: catalog.sh SOURCE_DIR POT
set -u
src=$1
pot=$2
fail() { echo "FAIL: $*"; exit 1; }
glued=$(cd "$src" && find windows memory shell platform main.cpp WinMain.cpp claim -name '*.cpp' -o -name '*.h' \
    | xargs perl -0777 -ne 'print "$ARGV: $&\n" while /"[ \t]*\n?[ \t]*u"/g')
[ -z "$glued" ] || fail "a text going on with a u\"…\" literal (go on with plain \"…\"): $glued"
po=$src/po/en.po
msgfmt --check --output-file=/dev/null "$po" || fail "msgfmt --check $po"
out=$(msgcmp "$po" "$pot" 2>&1) || fail "texts without an English entry:
$out"
out=$(msgcmp --use-untranslated "$pot" "$po" 2>&1) || fail "entries no longer used in the code:
$out"
fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po")
[ -z "$fuzzy" ] || fail "fuzzy entries: $fuzzy"
obsolete=$(msgattrib --only-obsolete "$po")
[ -z "$obsolete" ] || fail "obsolete entries kept: $obsolete"
echo "$(grep -c '^msgid "' "$po") entries, every text of the code has one"
