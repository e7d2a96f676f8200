#!/usr/bin/env bash
# CPU time and memory of the real terminal over a long run against the simulator.
#   bench/soak.sh BUILD_DIR INTERVAL_MS SECONDS paced|unpaced [offscreen|xvfb] [SAMPLE_SECONDS]
# Runs corvane from a folder of its own (its Config.ini maps COM1 to ctrlsim), offscreen or on an
# Xvfb of its own at 1024 x 768, samples /proc/<pid>/stat (utime + stime), /proc/<pid>/status
# (VmRSS, VmHWM, RssAnon) and /proc/<pid>/smaps_rollup (Pss) every SAMPLE_SECONDS (default 10),
# and ends with the lines "result:", "aim:" and "verdict:" that bench/run.sh puts into its table.
# A run of an hour or more also reports the growth of the second half against the first.
# Growth is judged on the anonymous memory (heap, stacks, images), where a leak shows; Pss, the
# process's share of all it maps, is what it costs the machine. The resident set also counts
# whole every library page it touches, so it is reported but not judged.
set -euo pipefail

build=$(cd "$1" && pwd)
interval=$2
seconds=$3
pace=$4
screen=${5:-offscreen}
sample_every=${6:-10}
# Anonymous memory may move by allocator noise; more than this after the first minute is growth.
flat_tolerance_kb=1024
# The sample that memory is held against: the first minute, or half of a shorter run.
reference=$(( seconds / 2 < 60 ? seconds / 2 : 60 ))

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-soak.XXXXXX")
sim_pid=
term_pid=
xvfb_pid=
cleanup() {
    [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

sim_args=(--link "$work/ctrlsim.tty" --static --log)
[ "$pace" = unpaced ] && sim_args+=(--no-pace)
"$build/ctrlsim" "${sim_args[@]}" >"$work/ctrlsim.log" 2>"$work/ctrlsim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$work/ctrlsim.tty" ] && break
    sleep 0.05
done
[ -e "$work/ctrlsim.tty" ] || { cat "$work/ctrlsim.err" >&2; exit 1; }

cp "$build/corvane" "$work/corvane"
cat >"$work/Config.ini" <<INI
[Main]
ComPort=1
Addr=1
Interval=$interval

[Ports]
COM1=$work/ctrlsim.tty
INI

tick=$(getconf CLK_TCK)
case "$screen" in
offscreen) export QT_QPA_PLATFORM=offscreen ;;
xvfb)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
        grep -q . "$work/display" 2>/dev/null && break
        sleep 0.05
    done
    grep -q . "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=:$(head -n 1 "$work/display")
    unset QT_QPA_PLATFORM
    ;;
*) echo "soak: screen must be offscreen or xvfb, not $screen" >&2; exit 2 ;;
esac
"$work/corvane" >"$work/corvane.log" 2>&1 &
term_pid=$!
start=$(date +%s.%N)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$term_pid/stat"; }
status_kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$term_pid/status"; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' "/proc/$term_pid/smaps_rollup"; }

printf 'soak: corvane at %s ms against ctrlsim (%s, %s), %s s, sampled every %s s\n' \
    "$interval" "$pace" "$screen" "$seconds" "$sample_every"
printf '  %6s %10s %10s %10s %10s %10s\n' "t/s" "cpu/ticks" "VmRSS/kB" "VmHWM/kB" "RssAnon/kB" "Pss/kB"
rss_1min=
anon_1min=
first_anon=
ticks_1min=
t_1min=
first_rss=
first_ticks=
first_t=
elapsed=0
for ((t = sample_every; t <= seconds; t += sample_every)); do
    # Sleep to the sample's own time from the start, so that samples do not drift.
    now=$(date +%s.%N)
    pause=$(awk -v s="$start" -v t="$t" -v n="$now" 'BEGIN { d = s + t - n; print (d > 0 ? d : 0) }')
    sleep "$pause"
    kill -0 "$term_pid" 2>/dev/null || { echo "corvane ended early" >&2; cat "$work/corvane.log" >&2; exit 1; }
    ticks=$(cpu_ticks)
    rss=$(status_kb VmRSS)
    hwm=$(status_kb VmHWM)
    anon=$(status_kb RssAnon)
    pss=$(pss_kb)
    elapsed=$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
    printf '  %6s %10s %10s %10s %10s %10s\n' "$elapsed" "$ticks" "$rss" "$hwm" "$anon" "$pss"
    # The middle of the run, for the second half's growth.
    if [ -z "${anon_half:-}" ] && [ "$t" -ge $((seconds / 2)) ]; then
        anon_half=$anon
        pss_half=$pss
    fi
    if [ -z "$first_rss" ]; then
        first_rss=$rss
        first_anon=$anon
        first_ticks=$ticks
        first_t=$elapsed
    fi
    if [ -z "$rss_1min" ] && [ "$t" -ge "$reference" ]; then
        rss_1min=$rss
        anon_1min=$anon
        pss_1min=$pss
        ticks_1min=$ticks
        t_1min=$elapsed
    fi
done
# A run too short for a second sample compares its only sample with itself.
if [ -z "$rss_1min" ]; then
    rss_1min=$first_rss
    anon_1min=$first_anon
    pss_1min=$pss
    ticks_1min=$first_ticks
    t_1min=$first_t
fi
requests=$(grep -c '^REQ ' "$work/ctrlsim.log" || true)

awk -v ticks="$ticks" -v tick="$tick" -v elapsed="$elapsed" \
    -v t1="$t_1min" -v ticks1="$ticks_1min" -v rss1="$rss_1min" -v rss="$rss" -v hwm="$hwm" \
    -v anon1="$anon_1min" -v anon="$anon" -v anonh="${anon_half:-$anon}" \
    -v pss="$pss" -v pss1="$pss_1min" -v pssh="${pss_half:-$pss}" -v seconds="$seconds" \
    -v tol="$flat_tolerance_kb" -v requests="$requests" -v interval="$interval" -v pace="$pace" '
BEGIN {
    cpu = 100 * ticks / tick / elapsed
    steady = (elapsed > t1) ? 100 * (ticks - ticks1) / tick / (elapsed - t1) : cpu
    growth = anon - anon1
    printf "  requests served by ctrlsim: %d (%.1f a second)\n", requests, requests / elapsed
    printf "  CPU %.2f %% of one core over the run, %.2f %% after %s s\n", cpu, steady, t1
    printf "  RSS %.1f MiB at %s s, %.1f MiB at the end (%+d kB); peak (VmHWM) %.1f MiB\n", \
        rss1 / 1024, t1, rss / 1024, rss - rss1, hwm / 1024
    printf "  anonymous %.1f MiB at %s s, %.1f MiB at the end (%+d kB)\n", \
        anon1 / 1024, t1, anon / 1024, growth
    printf "  Pss %.1f MiB at the end\n", pss / 1024
    if (seconds >= 3600)
        printf "  second half: anonymous %+d kB, Pss %+d kB\n", anon - anonh, pss - pssh
    printf "result: CPU %.2f %% of one core, Pss %.1f MiB at %.0f s -> %.1f MiB at %.0f s, anonymous %.1f -> %.1f MiB, peak RSS %.1f MiB\n", \
        cpu, pss1 / 1024, t1, pss / 1024, elapsed, anon1 / 1024, anon / 1024, hwm / 1024
    printf "aim: anonymous memory flat after %s (within %d kB)\n", (t1 >= 60 ? "the first minute" : sprintf("%.0f s", t1)), tol
    printf "verdict: %s\n", (growth <= tol) ? "met" : "missed"
}'
