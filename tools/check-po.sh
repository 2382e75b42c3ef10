#!/usr/bin/env bash
# The catalogue check: po/orvion.pot holds every text the sources show in the user's language,
# po/en.po translates every one of them (none left out, untranslated or fuzzy), and msgfmt
# accepts each catalogue with its checks of formats, headers and menu mnemonics ('&').
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tools/update-po.sh -o "$tmp/sources.pot"
status=0
if ! msgcmp --use-untranslated po/orvion.pot "$tmp/sources.pot"; then
  echo "po/orvion.pot misses texts of the sources: run tools/update-po.sh" >&2
  status=1
fi
if ! msgcmp po/en.po "$tmp/sources.pot"; then
  echo "po/en.po leaves texts untranslated (or fuzzy)" >&2
  status=1
fi
for po in po/*.po; do
  if ! msgfmt -c --check-accelerators='&' -o /dev/null "$po"; then
    echo "$po: msgfmt -c refuses it" >&2
    status=1
  fi
done
exit $status
