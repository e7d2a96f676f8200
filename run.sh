#!/usr/bin/env bash
# The project's commands. Each one installs what is missing, builds, then does its job.
#   ./run.sh demo        the terminal against the built-in controller simulator
#   ./run.sh test        build and run the whole test suite (offscreen, and on an Xvfb of its own)
#   ./run.sh test --sanitize   the same under AddressSanitizer, LeakSanitizer and UBSan
#   ./run.sh bench [--quick]   run the benchmarks, write docs/PERFORMANCE.md
#   ./run.sh fuzz [SECONDS]    run each fuzz target for SECONDS (default 60)
#   ./run.sh package     build the Debian package (build-package/corvane_*.deb)
#   ./run.sh package --check   build it, install it, use it as an operator, purge it (root)
#   ./run.sh package [--check] --arch arm64   the same package cross-built for arm64, tried
#                        under qemu (root)
#   ./run.sh screenshot  remake docs/screenshot.png, -log, -history and -en.png under Xvfb
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev acl
          libmicrohttpd-dev libsqlite3-dev sqlite3 qt6-l10n-tools fonts-arphic-uming fonts-arphic-ukai
          fonts-wqy-zenhei fonts-liberation2 fonts-dejavu-core xvfb xauth xdotool openbox x11-utils)

say() { printf '%s\n' "$*" >&2; }

. "$top/tools/install-missing.sh"

# setup [extra packages...]
setup() { install_missing "${packages[@]}" "$@"; }

# CORVANE_JOBS caps the parallel jobs of builds and test runs (several trees built at once).
build_jobs() { echo "${CORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# build DIR [cmake args...] [-- targets...]: every target unless some are named
build() {
    local dir=$1; shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && { shift; targets=(--target "$@"); }
    cmake -S "$top" -B "$dir" -G Ninja "${args[@]}" >/dev/null
    cmake --build "$dir" -j "$(build_jobs)" "${targets[@]}"
}

# The demo builds into a tree of its own (an optimised build; the tests' tree is a debug build,
# so switching between the two rebuilds neither), and runs in a folder of its own with a copy
# of the terminal and a Config.ini that maps COM1 to the simulator, so that a user's Config.ini
# is never touched.
demo_build=$top/build-demo
demo_dir=$demo_build/demo
sim_pid=

# The terminal and the simulator alone: the tests and benchmarks are the test command's.
build_demo() { build "$demo_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- corvane ctrlsim; }

start_simulator() {
    mkdir -p "$demo_dir"
    cp -f "$demo_build/corvane" "$demo_dir/corvane"
    rm -f "$demo_dir/ctrlsim.tty"
    "$demo_build/ctrlsim" --link "$demo_dir/ctrlsim.tty" "$@" >"$demo_dir/ctrlsim.log" 2>&1 &
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -e "$demo_dir/ctrlsim.tty" ] && break
        kill -0 "$sim_pid" 2>/dev/null || { cat "$demo_dir/ctrlsim.log" >&2; exit 1; }
        sleep 0.05
    done
    cat >"$demo_dir/Config.ini" <<INI
[Main]
ComPort=1
Addr=1
Interval=400

[Ports]
COM1=$demo_dir/ctrlsim.tty

[History]
Path=$demo_dir/history.sqlite
INI
}

# The demo, the screenshots and the benchmarks poll the simulator over a pseudo-terminal, which
# the terminal, run as root, opens only when its environment says so (docs/SECURITY.md).
[ "$(id -u)" -ne 0 ] || export CORVANE_TEST_ROOT_PTY=1

have_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
demo)
    setup
    build_demo
    if ! have_display; then
        say "No display: the terminal needs one. Under Xvfb run:  xvfb-run -a ./run.sh demo"
        say "(and look at it with a VNC server such as x11vnc, or see ./run.sh screenshot)"
        exit 1
    fi
    start_simulator
    say "Simulator on $demo_dir/ctrlsim.tty; the terminal polls it every 400 ms."
    say "Ctrl+K shows the log, Ctrl+H the history, Ctrl+Q acknowledges an alarm, Ctrl+X exits."
    "$demo_dir/corvane"
    ;;
test)
    # The metrics test scrapes the terminal with the real Prometheus and checks with promtool.
    setup prometheus
    dir=$top/build
    options=(-DCMAKE_BUILD_TYPE=Debug)
    if [ "${1:-}" = --sanitize ]; then
        shift
        dir=$top/build-sanitize
        options+=(-DCORVANE_SANITIZE=ON)
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        [ -f "$top/tests/lsan.supp" ] && export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
    fi
    build "$dir" "${options[@]}"
    export QT_QPA_PLATFORM=offscreen
    cd "$dir"
    exec ctest --output-on-failure -j "$(build_jobs)" "$@"
    ;;
bench)
    # The peer Modbus masters of the side-by-side benchmark, and the profilers.
    setup python3-pymodbus python3-serial-asyncio golang-go golang-github-goburrow-modbus-dev \
        linux-perf heaptrack
    exec "$top/bench/run.sh" "$@"
    ;;
fuzz)
    setup clang-14 libclang-rt-14-dev
    exec "$top/fuzz/run.sh" "$@"
    ;;
package)
    # --arch ARCH (arm64): cross-built on this machine and tried under qemu.
    cross=()
    for arg in "$@"; do
        [ "${prev:-}" = --arch ] && [ "$arg" != "$(dpkg --print-architecture)" ] && cross=("$arg")
        prev=$arg
    done
    if [ ${#cross[@]} -gt 0 ]; then
        [ "${1:-}" = --check ] && cross=(--check "${cross[@]}") && setup lintian curl file
        setup debootstrap qemu-user-static
        exec "$top/packaging/cross-package.sh" "${cross[@]}"
    fi
    if [ "${1:-}" = --check ]; then
        setup xdotool x11-xserver-utils systemd strace lintian devscripts iproute2 curl \
            debootstrap systemd-container
        # One check at a time on a machine: it installs and purges the system's package.
        exec flock /run/lock/corvane-package-check "$top/packaging/check-package.sh"
    fi
    # debhelper builds from a copy of the tree, into build-package/, with the distribution's
    # hardening flags; the copy leaves out the build trees and the repository.
    setup debhelper dpkg-dev
    rm -rf "$top/build-package"
    mkdir -p "$top/build-package/src"
    tar -C "$top" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$top/build-package/src" -xf -
    cp -a "$top/packaging/debian" "$top/build-package/src/debian"
    (cd "$top/build-package/src" && DEB_BUILD_OPTIONS="parallel=$(build_jobs) noautodbgsym" \
        dpkg-buildpackage -b -uc -us >"$top/build-package/build.log" 2>&1) || {
        tail -n 40 "$top/build-package/build.log" >&2
        exit 1
    }
    ls "$top"/build-package/corvane_*.deb
    ;;
screenshot)
    # The real executable against the simulator under Xvfb: one picture after full-screen mode
    # and a full poll cycle, one with the log shown (Ctrl+K).
    setup imagemagick xdotool
    build_demo
    start_simulator
    display=:$((100 + $$ % 400))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    term_pid=
    trap 'kill $term_pid $sim_pid $xvfb_pid 2>/dev/null || true' EXIT
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    export DISPLAY=$display
    "$demo_dir/corvane" --demo-history &
    term_pid=$!
    sleep 12 # one second to full-screen mode, then a whole poll cycle of 19 x 400 ms
    mkdir -p "$top/docs"
    import -window root "$top/docs/screenshot.png"
    window=$(xdotool search --pid "$term_pid" | tail -n 1)
    xdotool windowfocus --sync "$window" key --window "$window" ctrl+k
    sleep 1
    import -window root "$top/docs/screenshot-log.png"
    # The history of the made-up year over 7 days, the fourth event chosen.
    xdotool key --window "$window" ctrl+k ctrl+h 3 Down Down Down
    sleep 1
    import -window root "$top/docs/screenshot-history.png"
    # The English screen, after a poll cycle too.
    kill "$term_pid"
    wait "$term_pid" 2>/dev/null || true
    printf '\n[Display]\nLanguage=en\n' >>"$demo_dir/Config.ini"
    "$demo_dir/corvane" &
    term_pid=$!
    sleep 12
    import -window root "$top/docs/screenshot-en.png"
    say "Wrote docs/screenshot.png, screenshot-log.png, screenshot-history.png and screenshot-en.png"
    ;;
*)
    say "usage: ./run.sh demo | test [--sanitize] | bench [--quick] | fuzz [SECONDS] | package [--check] [--arch arm64] | screenshot"
    exit 2
    ;;
esac
