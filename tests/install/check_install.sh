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
if command -v man >/dev/null 2>&1; then
    page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/tolvane.1" 2>/dev/null | col -b)
    for word in SYNOPSIS OPTIONS "EXIT STATUS" WORKFLOW FILES; do
        echo "$page" | grep -q "$word" || { echo "FAIL man page lacks $word"; fail=1; }
    done
    echo "ok   man page renders"
fi
exit $fail
