#!/usr/bin/env bash
# Builds the terminal in Release, runs every benchmark under bench/ and prints one table of the
# figures, which it also writes, with the machine it ran on, to docs/PERFORMANCE.md.
#   bench/run.sh           the full run (about 15 minutes: 10-minute soaks in parallel)
#   bench/run.sh --quick   a short run (about 5 minutes: 1-minute soaks, fewer trials); it writes
#                          build-bench/PERFORMANCE-quick.md, so that the full figures stay
#   --output FILE          write the report there instead
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=build-bench

mode=full
output=
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) mode=quick ;;
    --full) mode=full ;;
    --output) output=${2:?--output needs a file}; shift ;;
    -h | --help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
if [ -z "$output" ]; then
    [ "$mode" = full ] && output=docs/PERFORMANCE.md || output=$build/PERFORMANCE-quick.md
fi

say() { printf '%s\n' "$*" >&2; }

# What the build and the start-up figure need beyond a C++ compiler, installed when missing.
# The side-by-side benchmark runs pymodbus (with its serial transport's asyncio part) and the
# goburrow Go library, built offline against Debian's Go packages; perf and heaptrack profile.
packages=(cmake ninja-build qt6-base-dev libgl-dev libmicrohttpd-dev libsqlite3-dev xvfb xauth
          python3-pymodbus python3-serial-asyncio golang-go golang-github-goburrow-modbus-dev
          linux-perf heaptrack)
. "$top/tools/install-missing.sh"
install_missing "${packages[@]}"

if [ "$mode" = full ]; then
    replies=500 gap_trials=50 ticks_fast=1000 ticks_slow=40 cycles=2 confirm=3 soak=600 starts=20
    flood=60 peer_seconds=60 peer_rounds=3 lost=30 history_seconds=60 history_rounds=3
    history_trials=20 share_scrapes=10
else
    replies=100 gap_trials=10 ticks_fast=100 ticks_slow=5 cycles=1 confirm=1 soak=60 starts=5
    flood=20 peer_seconds=30 peer_rounds=1 lost=10 history_seconds=20 history_rounds=1
    history_trials=5 share_scrapes=4
fi

say "Building $build (Release)..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "${CORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
say "Building the Go peer..."
mkdir -p "$build/go"
GO111MODULE=off GOPATH=/usr/share/gocode GOCACHE=$top/$build/go/cache \
    go build -o "$build/go/goburrow_master" ./bench/peers/goburrow_master

logs=$build/bench-logs
rm -rf "$logs"
mkdir -p "$logs"
# Qt wants a private runtime folder; without one it warns on every start.
export XDG_RUNTIME_DIR=$top/$logs/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Every figure: its key (the log's name), what it is, and the command that makes it.
keys=()
declare -A figure command
add() {
    keys+=("$1")
    figure[$1]=$2
    command[$1]=$3
}

b=$build/bench
add receive "Receive-event delay after a reply's last byte" \
    "$b/bench_receive_delay --replies $replies"
add gap "Gap classification: pauses of 97 to 103 ms inside a reply, trials judged right" \
    "$b/bench_gap --trials $gap_trials"
add gappaced "Gap classification at the line's pace: pauses of 97 to 103 ms, trials judged right" \
    "$b/bench_gap --trials $gap_trials --writer exact"
add gapsteps "Gap classification on whole-millisecond steps (as ctrlsim): pauses of 97 to 103 ms, trials judged right" \
    "$b/bench_gap --trials $gap_trials --writer steps"
add gapusb1 "Gap classification in 1 ms USB frames: pauses of 97 to 103 ms, trials judged right" \
    "$b/bench_gap --trials $gap_trials --writer usb1"
add gapusb16 "Gap classification in 16 ms USB frames: pauses of 97 to 103 ms, trials judged right" \
    "$b/bench_gap --trials $gap_trials --writer usb16"
add jitter100 "Poll-tick jitter at 100 ms (Timer2 of a shown TMainForm, link closed)" \
    "$b/bench_jitter --interval 100 --ticks $ticks_fast"
add jitter3000 "Poll-tick jitter at 3000 ms (Timer2 of a shown TMainForm, link closed)" \
    "$b/bench_jitter --interval 3000 --ticks $ticks_slow"
add bare100 "Poll-tick jitter at 100 ms (MessageTimer alone)" \
    "$b/bench_jitter --interval 100 --ticks $ticks_fast --bare"
add bare3000 "Poll-tick jitter at 3000 ms (MessageTimer alone)" \
    "$b/bench_jitter --interval 3000 --ticks $ticks_slow --bare"
add minpaced "Shortest poll interval with every reply decoded, ctrlsim paced at 9600 bit/s" \
    "$b/bench_min_interval --cycles $cycles --confirm $confirm"
add minfree "Shortest poll interval with every reply decoded, ctrlsim unpaced" \
    "$b/bench_min_interval --no-pace --cycles $cycles --confirm $confirm"
add soak100 "CPU and memory of corvane on Xvfb over $((soak / 60)) min at 100 ms (ctrlsim unpaced)" \
    "bench/soak.sh $build 100 $soak unpaced xvfb"
add soak3000 "CPU and memory of corvane on Xvfb over $((soak / 60)) min at 3000 ms (ctrlsim paced)" \
    "bench/soak.sh $build 3000 $soak paced xvfb"
add startup "Start-up to the first painted window (Xvfb)" \
    "xvfb-run -a -s '-screen 0 1024x768x24' $b/bench_startup --trials $starts"
add flood "A 1 MB/s flood for $flood s into a shown window polling at 110 ms" \
    "$b/bench_flood --seconds $flood"
add peers "Side by side, on Xvfb (terminal + X server) and offscreen, with pymodbus, goburrow, a bare Qt floor and the display floor: CPU per request, the reader's wake-ups per request, memory, start-up" \
    "/usr/bin/python3 bench/bench_peers.py $build --seconds $peer_seconds --rounds $peer_rounds"
add display "CPU share and memory on a display (Xvfb 1024x768) over $((soak / 60)) min at 3000 ms (paced) and 110 ms (unpaced)" \
    "/usr/bin/python3 bench/display_load.py $build --seconds $soak --runs 2"
add history "The history view painted after Ctrl+H with a year of history in a real history file (SQLite, 37 MB), 24-hour and 30-day spans (Xvfb)" \
    "xvfb-run -a -s '-screen 0 1024x768x24' $b/bench_history --trials $history_trials"
add poll "Main-thread cost of a poll tick and of decoding a 203-character reply" \
    "$b/bench_poll"
add lostdevice "CPU of a shown window polling at 400 ms while its device is gone" \
    "$b/bench_lost_device --seconds $lost"
add metrics "Metrics endpoint: tick jitter and CPU per scrape at 50 scrapes/s, with and without idle connections, beside no endpoint" \
    "$b/bench_metrics"
add scrapeshare "Metrics endpoint: scrapes every 15 s answered against 32 kept-alive connections from 4 addresses scraping every 3 s" \
    "$b/bench_scrape_share --scrapes $share_scrapes"
add historysize "History: a year of every series (file size)" \
    "$b/bench_history_size"
add historycsv "History: the CSV export of a year (corvane --history-csv)" \
    "$b/bench_history_csv"
add historycpu "History: the CPU it adds to polling at 110 ms, side by side with history off" \
    "$b/bench_history_cpu --seconds $history_seconds --rounds $history_rounds"
# A benchmark added to bench/ without a line above still runs, with no arguments.
for source in bench/bench_*.cpp; do
    name=$(basename "$source" .cpp)
    known=
    for key in "${keys[@]}"; do
        [[ " ${command[$key]} " == *" $b/$name "* ]] && known=1
    done
    [ -n "$known" ] || add "$name" "$name" "$b/$name"
done

# run KEY: the command's output goes to its log, its exit status beside it.
run() {
    local key=$1
    ( set +e; bash -c "${command[$key]}" >"$logs/$key.log" 2>&1; echo $? >"$logs/$key.rc" )
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)
say "Running the $mode benchmark; logs in $logs/"
# The long, light runs go on in the background while the others run one after another.
background=(soak100 soak3000 jitter3000 bare3000 display)
pids=()
for key in "${background[@]}"; do
    run "$key" &
    pids+=($!)
done
for key in "${keys[@]}"; do
    [[ " ${background[*]} minfree " == *" $key "* ]] && continue
    if [ "$key" = minpaced ]; then
        # The two line speeds at once, each against its own simulator.
        say "  ${figure[minfree]}"
        run minfree &
        pids+=($!)
    fi
    say "  ${figure[$key]}"
    run "$key"
done
say "  waiting for the background runs (${background[*]})..."
wait "${pids[@]}"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
minutes=$(( ($(date +%s) - started + 59) / 60 ))

field() { sed -n "s/^$1: //p" "$logs/$2.log" | tail -n 1; }

# bench_poll prints a table of its own; its tick and 203-character rows make the figure.
poll_result() {
    awk '/^tick/ { t = sprintf("tick median %s us, p99 %s us", $(NF-3), $(NF-2)) }
         /^decode 203/ { d = sprintf("decode 203 median %s us, p99 %s us", $(NF-3), $(NF-2)) }
         END { if (t != "" || d != "") print t (t != "" && d != "" ? "; " : "") d }' "$logs/$1.log"
}

table() {
    echo "| Figure | Result | Aim | Command |"
    echo "| --- | --- | --- | --- |"
    local key result aim verdict
    for key in "${keys[@]}"; do
        result=$(field result "$key")
        aim=$(field aim "$key")
        verdict=$(field verdict "$key")
        if [ "$(cat "$logs/$key.rc")" != 0 ]; then
            result="failed (exit $(cat "$logs/$key.rc")), see $logs/$key.log"
            verdict=
        elif [ -z "$result" ]; then
            result=$(poll_result "$key")
            [ -n "$result" ] || result="see $logs/$key.log"
        fi
        [ -n "$aim" ] || aim="none set"
        case "$verdict" in
        met) aim="$aim: met" ;;
        missed) aim="$aim: **missed**" ;;
        esac
        printf '| %s | %s | %s | `%s` |\n' "${figure[$key]}" "$result" "$aim" "${command[$key]}"
    done
}

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
hypervisor=$(lscpu | sed -n 's/^Hypervisor vendor: *//p' | head -n 1)
qt=$(qtpaths6 --qt-query QT_VERSION 2>/dev/null || qmake6 -query QT_VERSION 2>/dev/null || echo unknown)
compiler=$(c++ --version 2>/dev/null | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

the_table=$(table)
users_table=$(grep '^| ' "$logs/display.log" 2>/dev/null || true)
if [ "$soak" -ge 120 ]; then
    display_windows="each minute after the first of two runs of $((soak / 60)) minutes"
else
    display_windows="the second half of two runs of $soak s"
fi
[ -n "$users_table" ] || users_table="(not measured: the display run failed, see $logs/display.log)"
mkdir -p "$(dirname "$output")"
{
    cat <<EOF
# Performance

## On the operator's screen

What the terminal takes while it polls, shown full screen on an X server at 1024 x 768 (Xvfb,
whose own CPU time is counted in: on a panel PC the display server works for the terminal
too), against the controller simulator:

$users_table

CPU time is a share of one core, as \`top\` shows it: the median over $display_windows,
the lowest and highest in brackets (each column on its own, so the parts need not add up to
the whole); the first minute, with start-up and the first poll cycle, is left out, and the system counts CPU time in 10 ms ticks (0.02 % of a core over a minute).
Memory is the terminal's proportional set size (Pss) from the first minute on: what it owns,
and its share of the libraries and fonts it maps with other programs. The resident set counts
every shared page whole; its peak comes at start-up, before the memory the start-up alone
needed is given back. The table's Pss is from four terminals running at once (two per
interval), so each holds about a quarter of Qt's, fontconfig's and the fonts' pages. A terminal
alone on a panel PC holds them whole: its Pss is then about its resident set, 42 MiB at 110 ms
(a 30-minute soak on Xvfb with nothing else of Qt running), of which 8 MiB is its own
anonymous memory (heap, stacks, images) and the rest the pages of the libraries and fonts that
any other Qt program on the machine would share. At 3000 ms, the default poll interval, the
simulator answers at the pace of a real controller's 9600 bit/s line; at 110 ms it answers at
once (at 9600 bit/s the poll cycle's replies need about 145 ms a request on average). Measured
on the machine below, which is shared with other work ($mode run, $(date -u '+%Y-%m-%d')).

## For developers

Figures measured by \`bench/run.sh\` ($mode run, $(date -u '+%Y-%m-%d %H:%M UTC'), about
$minutes minutes). Re-run them with \`./run.sh bench\` or \`bench/run.sh\` (the full run, about
15 minutes) or \`bench/run.sh --quick\` (shorter soaks and fewer trials, about 5 minutes). Each
command below runs alone as well, from the top of the repository after a Release build into
\`$build\`.

$the_table

## Machine

- CPU: ${cpu:-unknown}${hypervisor:+ (virtual machine, $hypervisor)}, $(nproc) cores, $memory of memory
- Kernel: $(uname -sr)
- Qt: $qt; compiler: $compiler
- Date: $(date -u '+%Y-%m-%d')
- Load average (1, 5, 15 min) before the run: $load_before; after it: $load_after. The machine
  is shared: other work may have run beside the benchmark.

## How to read the rows

- **Receive-event delay.** A reply of 79 characters is written into a pseudo-terminal at once;
  the figure is the time from its last byte to the receive handler on the main thread. The link
  waits out the 100 ms gap before it hands a chunk over, so 100 ms is the floor and only what lies
  beyond it is the link's own delay (the reader's wake-up, the queued call, the event loop).
- **Gap classification.** The two halves of a reply with a pause of 97 to 103 ms between them,
  kept on the monotonic clock: a pause of more than 100 ms must cut the reply in two chunks, a
  shorter one must not, in every trial, and no chunk may come sooner than 99 ms after its last
  byte (the time to its receive event is in the log). A thread of its own writes, so the event
  runs at once. The log gives the pauses as the writer kept them; a trial in which the writer's
  own sleeps strayed more than 0.5 ms from the pause or its schedule is redone and counted
  apart. The log also gives the link's reader's wake-ups (the voluntary context switches of the
  thread corvane-read) and CPU time a trial.
- **Poll-tick jitter.** Each tick is due one interval after the tick before it (the first one
  interval after the timer was started): a tick that comes late does not bring the next one
  closer; the figure is the spread of |actual - due| over all ticks, with the shortest spacing
  of two ticks in the log. The window rows run Timer2 in a shown TMainForm (offscreen)
  whose link is closed, so each tick does its full work and the window repaints; the tick is taken
  before the window's handler runs. The MessageTimer rows show the timer alone, for comparison:
  what the window adds is the difference. The timer rounds each wait up to whole milliseconds, so
  ticks come up to about 1 ms late by design, never early. On top of that the kernel lets the
  event loop's poll() of a task that is not real-time end late by up to 0.1 % of its timeout
  (the timer slack of that call, at most 100 ms): about 3 ms for a single 3000 ms wait, unless
  something else wakes the loop earlier.
- **Shortest poll interval.** A trial runs whole poll cycles at one interval against ctrlsim and
  succeeds when every one of the 19 replies per cycle was received as one chunk and every one of
  the 18 read replies was decoded; bisection finds the shortest such interval, which is then
  tried again. The limit beside it: paced, the 17-character request and the longest reply of 203
  characters at 0.9375 ms per character plus the 100 ms gap; unpaced, the gap alone. Over a
  pseudo-terminal the request takes no line time, so the paced figure may come out below the
  line's limit by up to the request's 16 ms.
- **CPU and memory.** The real \`corvane\` (offscreen) against ctrlsim for the whole soak,
  sampled every 10 s from /proc: CPU time (utime + stime) as a share of one core, peak resident
  memory (VmHWM), and resident memory (VmRSS) and its anonymous part (RssAnon: heap, stacks,
  the window's image) at the first minute against the end. The anonymous part, where a leak
  would show, should be flat; the file pages that the terminal returns after start-up
  (libraries' code and constants) come back, up to the size of those files, as the poll cycle
  and the log run code they had not run since start-up. At 100 ms the simulator answers unpaced: paced at 9600 bit/s the poll cycle's replies
  need about 145 ms per request on average, so a 100 ms interval would only pile up replies in
  the simulator. At 3000 ms the simulator keeps the line's pace, as a real controller does.
- **Start-up.** A child process does what \`corvane\` does at start (application object,
  TMainForm on a Config.ini whose port is a pseudo-terminal, show) and an event filter notes the
  window's first paint event; the figure is the time from just before the process was started to
  the return to the event loop after that first paint, when the painted window has been handed
  to the X server (Xvfb). The first trial is reported apart (the first start after a build may
  find the file cache cold); the log splits each time into process start to main() (loading the
  libraries), window constructed, first paint event and painted.
- **Gap classification at the line's pace, on millisecond steps, in USB frames.** As above, but
  each half of the reply is written as a real sender writes it: a byte at a time, 0.9375 ms
  apart (a controller's UART at 9600 bit/s); on whole-millisecond steps, each step writing what
  the line's pace has made due (the simulator, or a UART under its controller's scheduler); or
  in a USB adapter's frames, every 16 ms (its default) or 1 ms (low latency). The reader then
  sleeps through most characters and dates them by the pace, and the pause counts from the last
  byte written.
- **Flood.** 1 MB/s of random bytes into the port of a shown window (offscreen) that polls at
  110 ms; the longest wait of a 20 ms probe timer on the window's thread, resident memory from
  just before the flood to its peak, the spacing of the requests the window sent meanwhile, the
  bytes counted in chunks against those written, and whether the first reply after the flood is
  decoded.
- **Side by side.** The real \`corvane\` with its window shown, pymodbus's serial client with
  its ASCII framer, goburrow's ASCII client, \`qtfloor\` (bench/qtfloor.cpp: a bare Qt
  program doing the same wire work, a timer, a reader thread that judges the gap by poll()
  timeouts and one queued hand-over a chunk, no window) and the display floor
  (bench/displayfloor.cpp: a bare full-screen window on the terminal's own link that repaints
  per request what the terminal's screen repaints at 1024 x 768, the counters and the step's
  read-outs and cells in view, emptied at the tick and filled at the reply, where the terminal
  shows them and in its faces, each changed rectangle alone and changes within 20 ms in one
  paint, on an X server of its own counted with it) each drive the same 19-request poll cycle
  against their own ctrlsim, at once: 300 ms against a simulator paced at 9600 bit/s, 110 ms
  against an unpaced one (8 data bits for the peers: pseudo-terminals keep 8). The terminal runs
  twice: on an X server of its own (Xvfb at 1024 x 768 x 24, the xcb platform), whose CPU time
  is counted beside the terminal's, and offscreen. CPU per request counts all threads, user and
  system, from 5 s after the start to the end; ratios are taken within each round, where the
  programs ran at the same time; RSS is VmRSS at the end, peak VmHWM; start-up runs to the first
  request the simulator logged (the terminal sends its first request one poll interval after
  start, by design). The terminal's reader's wake-ups per request are its thread's voluntary
  context switches; offscreen at 300 ms they are measured also against replies that
  bench/pace_relay.py puts on the line exactly at its pace and in USB frames of 16 and 1 ms.
- **On a display.** \`corvane\` on Xvfb at 1024 x 768 against ctrlsim for the whole soak, two
  runs per interval at once, each with an X server of its own: CPU time of the terminal and of
  its X server as a share of one core per minute after the first, VmRSS from the first minute
  on, VmHWM at the end. Its table heads this page.
- **History view.** A shown, full-screen TMainForm on Xvfb with a year of made-up history in
  memory (the room's and one unit's series, a row a minute over the last 31 days and an hour
  before, an event every three hours): the time from Ctrl+H's handler to the return to the
  event loop after the view's chart was painted, each trial with the view closed before.
- **Poll tick and decode cost.** Main-thread time of one poll tick and of decoding a reply on a
  shown window (bench_poll; its whole table is in its log).

Each benchmark's whole output (its trials, their spread, the profile figures) is in
\`$logs/KEY.log\` after a run. Where the time and the memory go, and how each figure came to be
what it is (the profiles and the rounds of work behind them): [\`bench/PROFILE.md\`](../bench/PROFILE.md)
and the git history of this page.
EOF
} >"$output"

printf '%s\n' "$the_table"
say "Wrote $output"
