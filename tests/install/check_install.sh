#!/bin/sh
# Installs the build into a temporary prefix and checks what lands where: the
# binary, the rebuild and round-trip commands with their Python package, the
# data files and a man page that renders; then that the installed
# tool runs the man page's example as written, in a folder that holds nothing
# but the program, reading the data files installed beside it, while the
# binary of the build tree, which has no such files beside it, still looks in
# the current folder alone; and that the installed tolvane-roundtrip and
# tolvane-rebuild take the installed tool's --infer listing back to the program
# file byte for byte, with the installed header and package.
#     check_install.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/tolvane bin/tolvane-rebuild bin/tolvane-roundtrip share/tolvane/python/tolvanekit/__init__.py \
         share/tolvane/python/tolvanekit/tasm.py share/tolvane/TASM80.TAB share/tolvane/USGARD.H \
         share/tolvane/ZSHELL.H share/man/man1/tolvane.1 bin/tolvane-run share/man/man1/tolvane-run.1; do
    if [ -f "$prefix/$f" ]; then echo "ok   $f"; else echo "FAIL $f missing"; fail=1; fi
done
"$prefix/bin/tolvane" | head -1 | grep -q '^Tolvane, the TI-85/Usgard disassembler' || { echo "FAIL installed binary"; fail=1; }
# tolvane-run beside it runs a shipped example back to the shell, and its man page renders.
if "$prefix/bin/tolvane-run" "$source_dir/examples/tiny.85s" --quiet 2>&1 | grep -qx 'end: returned to the shell'; then
    echo "ok   installed tolvane-run"
else
    echo "FAIL installed tolvane-run does not run examples/tiny.85s to the shell"; fail=1
fi
if command -v groff >/dev/null 2>&1; then
    w=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/tolvane-run.1" 2>&1)
    [ -z "$w" ] || { echo "FAIL tolvane-run man page renders with warnings: $w"; fail=1; }
fi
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
    for word in SYNOPSIS OPTIONS "EXIT STATUS" WORKFLOW "REBUILDING A PROGRAM FILE" FILES DIAGNOSTICS; do
        echo "$page" | grep -qx "$word" || { echo "FAIL man page lacks the heading $word"; rendered=0; }
    done
    if echo "$page" | grep -q '^\.[A-Za-z]'; then echo "FAIL man page shows unformatted requests"; rendered=0; fi
    # The way a user reads it gives the same NAME section.
    MANWIDTH=80 man -l "$man1" 2>/dev/null | col -b | grep -A1 -x 'NAME' | grep -q '^  *tolvane - disassembler' ||
        { echo "FAIL man -l shows no NAME section"; rendered=0; }
    if [ "$rendered" = 1 ]; then echo "ok   man page renders"; else fail=1; fi
fi

# The man page's example, in a folder holding only the program.
work="$prefix/work"
mkdir "$work"
cp "$source_dir/examples/demo.85s" "$work/GAME.85S"
man_example=$(sed -n 's/^tolvane \(GAME\.85S.*\)$/\1/p' "$source_dir/man/tolvane.1")
[ "$(echo "$man_example" | wc -l)" -eq 5 ] || { echo "FAIL man page example not found"; fail=1; }
echo "$man_example" | while read -r args; do
    # shellcheck disable=SC2086
    if (cd "$work" && "$prefix/bin/tolvane" $args >"$prefix/stdout" 2>"$prefix/stderr"); then
        if [ -s "$prefix/stderr" ]; then echo "FAIL tolvane $args: standard error: $(cat "$prefix/stderr")"; exit 1; fi
        echo "ok   installed: tolvane $args"
    else
        echo "FAIL installed: tolvane $args: status $?: $(cat "$prefix/stdout" "$prefix/stderr")"; exit 1
    fi
done || fail=1
# The default run reads the installed table and header: the same listing as
# with copies of both in the current folder.
(cd "$work" && "$prefix/bin/tolvane" GAME.85S >"$prefix/installed.asm")
cp "$source_dir/data/TASM80.TAB" "$source_dir/data/USGARD.H" "$prefix/"
(cd "$prefix" && "$build/tolvane" work/GAME.85S >"$prefix/here.asm")
if cmp -s "$prefix/installed.asm" "$prefix/here.asm" && grep -q 'ROM_CALL(CLEARLCD)' "$prefix/here.asm"; then
    echo "ok   installed data files give the listing of copies in the current folder"
else
    echo "FAIL installed data files do not give the listing of copies in the current folder"; fail=1
fi
# The ZShell header, given with -h from where it is installed, names a ZShell
# program's calls.
cp "$source_dir/examples/zsdemo.85s" "$work/ZS.85S"
if (cd "$work" && "$prefix/bin/tolvane" ZS.85S -n -f "-h$prefix/share/tolvane/ZSHELL.H" >"$prefix/zs.asm" 2>"$prefix/stderr") &&
    [ ! -s "$prefix/stderr" ] && grep -q '^#include ".*/share/tolvane/ZSHELL.H"$' "$prefix/zs.asm" &&
    grep -q 'ROM_CALL(D_ZT_STR)' "$prefix/zs.asm"; then
    echo "ok   installed ZSHELL.H given with -h"
else
    echo "FAIL installed ZSHELL.H given with -h: $(cat "$prefix/stderr")"; fail=1
fi
# Named without a folder, -hZSHELL.H is found among the installed data files
# from a folder that holds only the program, as USGARD.H is; the listing
# includes it by that name, and the installed rebuild finds it so too.
zsdir="$prefix/zsonly"
mkdir "$zsdir"
cp "$work/ZS.85S" "$zsdir/ZS.85S"
if (cd "$zsdir" && "$prefix/bin/tolvane" ZS.85S ZS.ASM -n -f -hZSHELL.H 2>"$prefix/stderr" &&
    "$prefix/bin/tolvane-rebuild" ZS.ASM NEW.85S --like ZS.85S 2>>"$prefix/stderr" && cmp -s NEW.85S ZS.85S) &&
    [ ! -s "$prefix/stderr" ] && grep -q '^#include "ZSHELL.H"$' "$zsdir/ZS.ASM" &&
    grep -q 'ROM_CALL(D_ZT_STR)' "$zsdir/ZS.ASM"; then
    echo "ok   -hZSHELL.H from an empty folder: the installed header, and the rebuild finds it"
else
    echo "FAIL -hZSHELL.H from an empty folder: $(cat "$prefix/stderr")"; fail=1
fi
rm "$work/ZS.85S"
[ -f "$work/GAME.ASM" ] && tail -1 "$work/GAME.ASM" | grep -q '^\.END$' || { echo "FAIL GAME.ASM not written"; fail=1; }
# The loop with the installed commands, in a folder holding only the program:
# disassemble with --infer, check the round trip, rebuild like the original.
# The listing includes USGARD.H, which only the installation holds.
loop="$prefix/loop"
mkdir "$loop"
cp "$source_dir/examples/demo.85s" "$loop/GAME.85S"
if (cd "$loop" && "$prefix/bin/tolvane" GAME.85S GAME.ASM -f --infer &&
    "$prefix/bin/tolvane-roundtrip" GAME.ASM GAME.85S --whole-table >"$prefix/roundtrip.out" 2>&1 &&
    "$prefix/bin/tolvane-rebuild" GAME.ASM NEW.85S --like GAME.85S 2>"$prefix/rebuild.err" &&
    cmp -s NEW.85S GAME.85S) && [ "$(cat "$prefix/roundtrip.out")" = "OK GAME.ASM" ] && [ ! -s "$prefix/rebuild.err" ]; then
    echo "ok   installed tolvane-roundtrip and tolvane-rebuild give the program back"
else
    echo "FAIL installed loop: $(cat "$prefix/roundtrip.out" "$prefix/rebuild.err" 2>/dev/null)"; fail=1
fi
if [ -e "$prefix/share/tolvane/python/tolvanekit/__pycache__" ]; then
    echo "FAIL the installed commands wrote a __pycache__ into the installation"; fail=1
fi
# The build tree's binary has no data files beside it: as always.
status=0
(cd "$work" && "$build/tolvane" GAME.85S >"$prefix/stdout" 2>/dev/null) || status=$?
if [ "$status" -eq 1 ] && [ "$(cat "$prefix/stdout")" = "Table file not found." ]; then
    echo "ok   build-tree binary reads the current folder only"
else
    echo "FAIL build-tree binary: status $status: $(cat "$prefix/stdout")"; fail=1
fi
exit $fail
