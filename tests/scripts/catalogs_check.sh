#!/bin/sh
# Usage: catalogs_check.sh SOURCE WORK
#
# Checks the translators' files of the source tree SOURCE, in the scratch
# directory WORK: that po/install-launcher.pot is what the sources make of
# it now (cmake/template.cmake), so that no text a person reads is missing
# from the catalogs; and that every catalog, each po/LL.po there is and
# each language po/LINGUAS names, holds every message of the template,
# each translated, none fuzzy, and passes msgfmt --check (placeholders
# that match the English ones, a header that names its character set).
# Names each fault; exits 1 when there is one.
set -eu
source=$1
work=$2
sh "$source/tests/scripts/require_tool.sh" msgfmt gettext || exit $?
sh "$source/tests/scripts/require_tool.sh" xgettext gettext || exit $?
rm -rf "$work"
mkdir -p "$work"
template=$source/po/install-launcher.pot
status=0

cmake -DSOURCE_DIR="$source" -DWORK_DIR="$work/template" \
  -DXGETTEXT="$(command -v xgettext)" -DTEMPLATE="$work/made.pot" \
  -P "$source/cmake/template.cmake"
if ! cmp -s "$work/made.pot" "$template"; then
  echo "po/install-launcher.pot is not what the sources make of it: run" \
    "cmake --build BUILD --target template, then msgmerge each catalog"
  diff -u "$template" "$work/made.pot" || true
  status=1
fi

# Each catalog present, and each one LINGUAS names, once.
named=$(sed 's/#.*//' "$source/po/LINGUAS" | tr '\t\n' '  ')
{
  for po in "$source"/po/*.po; do
    [ -e "$po" ] && basename -- "$po" .po
  done
  # shellcheck disable=SC2086 # the names, one a word
  printf '%s\n' $named
} | sort -u >"$work/languages"
while IFS= read -r language; do
  po=$source/po/$language.po
  if [ ! -f "$po" ]; then
    echo "po/LINGUAS names $language, but po/$language.po is missing"
    status=1
    continue
  fi
  if ! msgfmt --check --output-file=/dev/null "$po"; then
    echo "po/$language.po: msgfmt --check fails"
    status=1
  fi
  # Every message of the template, and none else, as msgfmt counts them.
  if ! msgcmp "$po" "$template"; then
    echo "po/$language.po lacks messages of the template: msgmerge it"
    status=1
  fi
  counts=$(LC_ALL=C msgfmt --statistics --output-file=/dev/null "$po" 2>&1)
  case $counts in
  *fuzzy* | *untranslated*)
    echo "po/$language.po: $counts"
    status=1
    ;;
  esac
  case " $named " in
  *" $language "*) ;;
  *)
    echo "po/$language.po is not named in po/LINGUAS, so no program has it"
    status=1
    ;;
  esac
done <"$work/languages"
[ -s "$work/languages" ] || {
  echo "no catalog in po/"
  status=1
}
rm -rf "$work"
exit "$status"
