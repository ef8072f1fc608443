#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the saved regressions, seeds the corpora
# and runs every target for the given time. Exits non-zero on any finding.
#
#   fuzz/run.sh SECONDS_PER_TARGET [BUILD_DIR]
#
# BUILD_DIR defaults to build/fuzz in the repository. The seven targets run at
# the same time, so the whole run takes about SECONDS_PER_TARGET plus the build.
# fuzz_python is no libFuzzer target: fuzz/fuzz_python.py, a seeded mutation
# driver of the Python tools (listings to the rebuild and the round trip, and
# the listings tolvane writes for fuzzed control files), with the tool built
# here; each of its cases is bounded by 10 s.
# Environment:
#   TOLVANE_FUZZ_FORK=N     run each target with -fork=N (N worker processes)
#   TOLVANE_FUZZ_TARGETS    the targets to run (default: all seven)
#   TOLVANE_FUZZ_CORPUS     corpus folder to use and grow (default BUILD_DIR/corpus)
#   CMAKE_BUILD_PARALLEL_LEVEL  jobs of the build (default: every core)
# Findings are written to BUILD_DIR/artifacts/TARGET/ (crash-*, leak-*, timeout-*,
# oom-*); minimize one with `BUILD_DIR/fuzz/TARGET -minimize_crash=1 FILE` and
# keep it under fuzz/regressions/TARGET/.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: fuzz/run.sh SECONDS_PER_TARGET [BUILD_DIR]" >&2
    exit 2
fi
build="${2:-$root/build/fuzz}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
targets="${TOLVANE_FUZZ_TARGETS:-fuzz_image fuzz_table fuzz_header fuzz_control fuzz_run fuzz_trace fuzz_python}"
# What cmake builds: the libFuzzer targets, and the tool for fuzz_python.
build_targets=""
for t in $targets; do
    if [ "$t" = fuzz_python ]; then build_targets="$build_targets tolvane"; else build_targets="$build_targets $t"; fi
done
corpus="${TOLVANE_FUZZ_CORPUS:-$build/corpus}"
fork="${TOLVANE_FUZZ_FORK:-0}"

cc="$(command -v clang || true)"
cxx="$(command -v clang++ || true)"
if [ -z "$cc" ] || [ -z "$cxx" ]; then
    echo "fuzz: clang and clang++ are needed (apt-get install -y clang)" >&2
    exit 2
fi
if ! grep -q 'add_subdirectory(fuzz)' "$root/CMakeLists.txt"; then
    echo "fuzz: the top-level CMakeLists.txt does not add fuzz/ under TOLVANE_FUZZ" >&2
    exit 2
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

echo "== configure and build in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF >"$build/configure.log" 2>&1 \
        || { cat "$build/configure.log" >&2; echo "fuzz: configure failed" >&2; exit 2; }
fi
# shellcheck disable=SC2086
cmake --build "$build" --target $build_targets -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$build/build.log" 2>&1 \
    || { tail -50 "$build/build.log" >&2; echo "fuzz: build failed" >&2; exit 2; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TOLVANE_FUZZ_TABLE="${TOLVANE_FUZZ_TABLE:-$root/data/TASM80.TAB}"
export TOLVANE_FUZZ_HEADER="${TOLVANE_FUZZ_HEADER:-$root/data/USGARD.H}"

max_len() {
    case "$1" in
        fuzz_image) echo 70000 ;;   # room for an oversized 64 KB program part
        fuzz_table) echo 40000 ;;
        *) echo 16384 ;;
    esac
}
common_flags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -detect_leaks=1 -print_final_stats=1)

status=0
passed=0
failed=0

echo "== regressions"
for t in $targets; do
    dir="$here/regressions/$t"
    [ -d "$dir" ] || continue
    files=("$dir"/*)
    [ -e "${files[0]}" ] || continue
    if "$build/fuzz/$t" "${common_flags[@]}" "${files[@]}" >"$build/$t.regressions.log" 2>&1; then
        echo "$t: ${#files[@]} saved inputs pass"
        passed=$((passed + 1))
    else
        echo "$t: a saved input fails; see $build/$t.regressions.log" >&2
        tail -30 "$build/$t.regressions.log" >&2
        failed=$((failed + 1))
        status=1
    fi
done

echo "== seeds"
seeds="$build/seeds"
rm -rf "$seeds"
python3 "$here/make_seeds.py" "$seeds" --root "$root" || { echo "fuzz: seed maker failed" >&2; exit 2; }

echo "== fuzzing, $seconds s per target"
pids=()
for t in $targets; do
    rm -rf "$build/artifacts/$t"
    mkdir -p "$corpus/$t" "$build/artifacts/$t"
    if [ "$t" = fuzz_python ]; then
        python3 "$here/fuzz_python.py" "$seconds" --tolvane "$build/tolvane" --root "$root" \
            --out "$build/artifacts/$t" >"$build/$t.log" 2>&1 &
        pids+=("$!:$t")
        continue
    fi
    flags=("${common_flags[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")"
           -artifact_prefix="$build/artifacts/$t/")
    [ -f "$here/$t.dict" ] && flags+=(-dict="$here/$t.dict")
    [ "$fork" -gt 0 ] && flags+=(-fork="$fork")
    "$build/fuzz/$t" "${flags[@]}" "$corpus/$t" "$seeds/$t" >"$build/$t.log" 2>&1 &
    pids+=("$!:$t")
done
for entry in "${pids[@]}"; do
    pid="${entry%%:*}"
    t="${entry#*:}"
    wait "$pid"
    rc=$?
    stats="$(grep -E '^stat::number_of_executed_units' "$build/$t.log" | tail -1 | awk '{print $2}')"
    [ -n "$stats" ] || stats="$(grep -oE '^#[0-9]+' "$build/$t.log" | tail -1 | tr -d '#')"
    [ -n "$stats" ] || stats="$(grep -oE '^fuzz_python: [0-9]+ case' "$build/$t.log" | tail -1 | grep -oE '[0-9]+')"
    found="$(find "$build/artifacts/$t" -type f | wc -l)"
    if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
        echo "$t: FINDING (exit $rc, $found artifact(s) in $build/artifacts/$t); log: $build/$t.log" >&2
        grep -E 'ERROR|SUMMARY|fuzz:|fuzz_python:|runtime error|Test unit written' "$build/$t.log" | head -20 >&2
        failed=$((failed + 1))
        status=1
    else
        echo "$t: ${stats:-?} executions, no finding"
        passed=$((passed + 1))
    fi
done
# One count for each replay of saved inputs and each fuzzing run.
echo "fuzz: $passed passed, $failed failed"
exit "$status"
