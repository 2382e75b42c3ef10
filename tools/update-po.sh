#!/usr/bin/env bash
# Extracts the texts the player shows in the user's language from the sources into
# po/orvion.pot, and merges it into every catalogue po/LANG.po (new texts come in untranslated,
# changed ones marked fuzzy: translate them, then run the catalogue check, ctest -R catalogue).
#   tools/update-po.sh            refresh po/orvion.pot and the catalogues
#   tools/update-po.sh -o FILE    only extract, into FILE
# The texts: menu items of the resources (ITEM, POPUP), message formats (ShowMessage,
# MessageBoxf), and texts passed to PlatTranslate (PlatTranslatePlural with its two forms) or
# marked PLAT_TEXT where they are defined.
set -euo pipefail
cd "$(dirname "$0")/.."
out=po/orvion.pot
only_extract=0
if [ "${1:-}" = "-o" ]; then
  out=$2
  only_extract=1
fi
mapfile -t sources < <(find app engine \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=C++ -k \
  --keyword=PlatTranslate:1 --keyword=PlatTranslatePlural:1,2 --keyword=PLAT_TEXT:1 \
  --keyword=ShowMessage:1 --keyword=MessageBoxf:2 --keyword=ReportSource:2 \
  --keyword=ITEM:2 --keyword=POPUP:1 \
  --flag=ShowMessage:1:c-format --flag=MessageBoxf:2:c-format --flag=ReportSource:2:c-format \
  --add-comments=TRANSLATORS: --add-location=file \
  --package-name=Orvion --package-version=1.00 --msgid-bugs-address="the Orvion developers" \
  -o "$out" "${sources[@]}"
[ "$only_extract" = 1 ] && exit 0
for po in po/*.po; do
  msgmerge --quiet --update --backup=none "$po" "$out"
done
