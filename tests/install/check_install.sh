#!/bin/sh
# Installs the build into a temporary prefix and checks what lands where: the
# binary, both data files and a man page that renders.
set -eu
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/tolvane share/tolvane/TASM80.TAB share/tolvane/USGARD.H share/man/man1/tolvane.1; do
    if [ -f "$prefix/$f" ]; then echo "ok   $f"; else echo "FAIL $f missing"; fail=1; fi
done
"$prefix/bin/tolvane" | head -1 | grep -q '^Tolvane, the TI-85/Usgard disassembler' || { echo "FAIL installed binary"; fail=1; }
# The man page must render: formatted without a warning, with its title line,
# a NAME section naming the tool and the sections a user looks for as headings,
# and no request left unformatted. groff and man come from tools/install-test-deps.
man1="$prefix/share/man/man1/tolvane.1"
if ! command -v groff >/dev/null 2>&1 || ! command -v man >/dev/null 2>&1; then
    echo "FAIL man page cannot be rendered here: groff and man are needed (tools/install-test-deps)"
    fail=1
else
    rendered=1
    warnings=$(groff -man -Tutf8 -ww -z "$man1" 2>&1)
    [ -z "$warnings" ] || { echo "FAIL man page renders with warnings: $warnings"; rendered=0; }
    page=$(groff -man -Tutf8 -P-cbou "$man1" 2>/dev/null)
    echo "$page" | head -1 | grep -q '^TOLVANE(1) .* TOLVANE(1)$' || { echo "FAIL man page has no title line"; rendered=0; }
    echo "$page" | grep -A1 -x 'NAME' | grep -q '^  *tolvane - disassembler' ||
        { echo "FAIL man page has no NAME section naming tolvane"; rendered=0; }
    for word in SYNOPSIS OPTIONS "EXIT STATUS" WORKFLOW FILES; do
        echo "$page" | grep -qx "$word" || { echo "FAIL man page lacks the heading $word"; rendered=0; }
    done
    if echo "$page" | grep -q '^\.[A-Za-z]'; then echo "FAIL man page shows unformatted requests"; rendered=0; fi
    # The way a user reads it gives the same NAME section.
    MANWIDTH=80 man -l "$man1" 2>/dev/null | col -b | grep -A1 -x 'NAME' | grep -q '^  *tolvane - disassembler' ||
        { echo "FAIL man -l shows no NAME section"; rendered=0; }
    if [ "$rendered" = 1 ]; then echo "ok   man page renders"; else fail=1; fi
fi
exit $fail
