#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each of them for SECONDS (default 60), all at once. Each target works on
# its own corpus under build-fuzz/corpus, seeded from fuzz/corpus, so the committed seeds never
# grow. Prints per target its executions, coverage and findings; exits 1 on any finding.
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: fuzz/run.sh [SECONDS]" >&2; exit 2; }

compiler=clang++-14
packages=(clang-14 libclang-rt-14-dev cmake ninja-build qt6-base-dev libsqlite3-dev)
. "$top/tools/install-missing.sh"
install_missing "${packages[@]}"

build=$top/build-fuzz
cmake -S "$top/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=$compiler >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# Longest input per target: the decoder gets chunks past the 4096 bytes the window reads of one;
# the cutter's events are 3 bytes each, a few hundred of them are plenty.
declare -A max_len=([reply_decoder]=4200 [intconv]=64 [profile_reader]=2048 [chunk_cutter]=300
                    [history_rows]=700)
targets=(reply_decoder intconv profile_reader chunk_cutter history_rows)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

mkdir -p "$build/findings"
touch "$build/findings/.started"
pids=()
# An interrupted run stops the fuzzers it started, and only those.
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    findings=$build/findings/$t
    mkdir -p "$corpus" "$findings"
    cp -f "$top/fuzz/corpus/$t/"* "$corpus/"
    "$build/fuzz_$t" "$corpus" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$build/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    log=$build/$t.log
    rc=0
    wait "${pids[$i]}" || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -oE '(cov|ft|corp): [0-9]+[^ ]*' "$log" | tail -3 | tr '\n' ' ' || true)
    printf '%-15s %s executions (%s/s), %s\n' "$t" "${runs:-?}" "${rate:-?}" "$cov"
    artifacts=$(find "$build/findings/$t" -type f -newer "$build/findings/.started" 2>/dev/null || true)
    if [ "$rc" -ne 0 ] || [ -n "$artifacts" ]; then
        status=1
        echo "  FINDING (exit $rc), log: $log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|reply decoder:|toInt32|profile file:|chunk cutter:)' \
            "$log" | head -5 | sed 's/^/    /' || true
        for a in $artifacts; do
            echo "    reproduce: $build/fuzz_$t $a"
        done
    fi
done
exit $status
