#!/usr/bin/env bash
# The package for another architecture, cross-built on this machine through the same
# packaging/debian/, and tried under qemu-user. Run as root: ./run.sh package [--check] --arch arm64
#
# The cross toolchain and the arm64 build dependencies live in a build root of their own
# (tools/cross-root.sh, kept in /var/cache/corvane-cross between runs), so that nothing of the
# machine's own amd64 packages changes. The package is built there with dpkg-buildpackage
# -aarm64 and the cross and nocheck build profiles, and lands in build-package/ beside the
# amd64 one.
#
# --check, after the build:
#  1. lintian accepts the arm64 package, as it does the amd64 one.
#  2. The package's arm64 corvane runs offscreen under qemu-aarch64-static against its arm64
#     ctrlsim on a pseudo-terminal until every request of the cycle has had its reply, which
#     the terminal decoded: none rejected, and the room, the event, the clock and all sixteen
#     units served on its metrics endpoint.
#  3. The test programs that need no display and start no program of their own (the
#     libraries'), cross-built in the same root, pass under qemu.
# Nothing is installed on the machine itself: the programs run from the unpacked package in
# the build root, with the arm64 libraries found there.
set -Eeuo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

check=
if [ "${1:-}" = --check ]; then
    check=yes
    shift
fi
arch=${1:?usage: packaging/cross-package.sh [--check] ARCH}
[ "$arch" = arm64 ] || { echo "cross-package: only arm64 is cross-built" >&2; exit 2; }
triplet=aarch64-linux-gnu
qemu=qemu-aarch64-static
root=${CORVANE_CROSS_ROOT:-/var/cache/corvane-cross/bookworm}
jobs=${CORVANE_JOBS:-$(nproc)}

say() { printf 'cross-package: %s\n' "$*" >&2; }
fail() {
    say "FAIL: $*"
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the build root is entered with chroot"
elapsed() { echo "$((SECONDS - $1)) s"; }

# in_root COMMAND...: runs a shell command in the build root, with /proc, /sys and pseudo-terminals
# of a mount namespace of its own, which goes with it.
in_root() {
    unshare --mount --propagation private sh -c '
        root=$1; shift
        # The root a mount point of its own, as / is: what a test does to its mounts stays there.
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        # The link tells a terminal device and a serial driver by their entries in /sys.
        mount --rbind /sys "$root/sys"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        ln -sf pts/ptmx "$root/dev/ptmx" 2>/dev/null || true
        exec chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
            HOME=/root LANG=C.UTF-8 sh -ec "$1"' in_root "$root" "$*"
}

started=$SECONDS
say "the build root $root"
"$top/tools/cross-root.sh" "$root"
say "the build root is ready ($(elapsed "$started"))"
# One build at a time in the root: each starts from a clean /build/corvane there.
exec 8>"$root.build.lock"
flock 8

# The tree as ./run.sh package copies it: no build trees, no repository.
work=/build/corvane
rm -rf "${root:?}$work"
mkdir -p "$root$work/src"
tar -C "$top" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root$work/src" -xf -
cp -a "$top/packaging/debian" "$root$work/src/debian"

mkdir -p "$top/build-package"
rm -f "$top"/build-package/corvane_*_"$arch".* "$top/build-package/build-$arch.log"
built=$SECONDS
say "building the $arch package"
in_root "cd $work/src && DEB_BUILD_OPTIONS='parallel=$jobs noautodbgsym nocheck' \
    DEB_BUILD_PROFILES='cross nocheck' dpkg-buildpackage -a$arch -Pcross,nocheck -b -uc -us" \
    >"$top/build-package/build-$arch.log" 2>&1 || {
    tail -n 40 "$top/build-package/build-$arch.log" >&2
    fail "dpkg-buildpackage -a$arch failed"
}
cp "$root$work"/corvane_*_"$arch".deb "$root$work"/corvane_*_"$arch".buildinfo \
    "$root$work"/corvane_*_"$arch".changes "$top/build-package/"
debs=("$top"/build-package/corvane_*_"$arch".deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one corvane_*_$arch.deb: ${debs[*]}"
deb=${debs[0]}
say "built $(basename "$deb") ($(elapsed "$built"))"
[ -n "$check" ] || { ls "$deb"; exit 0; }

say "lintian on $(basename "$deb")"
lintian --fail-on error,warning "$deb" >"$top/build-package/lintian-$arch.log" 2>&1 || {
    cat "$top/build-package/lintian-$arch.log" >&2
    fail "lintian rejects the package"
}

# The user-mode emulator, a static program, runs the arm64 programs inside the root.
cmp -s "$(command -v "$qemu")" "$root/usr/local/bin/$qemu" \
    || cp "$(command -v "$qemu")" "$root/usr/local/bin/$qemu"

say "the package's $arch terminal against its simulator, under qemu"
rm -rf "$root$work/unpacked"
dpkg-deb -x "$deb" "$root$work/unpacked"
file -L "$root$work/unpacked/opt/corvane/bin/corvane" | grep -q 'ARM aarch64' \
    || fail "the packaged corvane is not an arm64 program: $(file -L "$root$work/unpacked/opt/corvane/bin/corvane")"
ran=$SECONDS
port=$((19000 + $$ % 1000))
cat >"$root$work/run-cycle.sh" <<EOF
set -eu
bin=$work/unpacked/opt/corvane/bin
run=$work/cycle
rm -rf "\$run"; mkdir -p "\$run"
$qemu "\$bin/ctrlsim" --link "\$run/line" --address 1 --log >"\$run/ctrlsim.log" 2>&1 &
echo \$! >"\$run/pids"
i=0; until [ -e "\$run/line" ]; do i=\$((i + 1)); [ \$i -lt 300 ] || exit 3; sleep 0.1; done
# The terminal keeps its Config.ini beside its executable: a copy of the program's folder.
cp -a "\$bin" "\$run/bin"
rm -f "\$run/bin/Config.ini"
printf '[Main]\nAddr=1\nInterval=300\n\n[Ports]\nCOM1=%s\n\n[Metrics]\nListen=127.0.0.1:$port\n' \
    "\$run/line" >"\$run/bin/Config.ini"
# Run as root, the terminal opens a pseudo-terminal only with the test-only variable (a serial
# driver's device otherwise); the simulator's line is one.
CORVANE_TEST_ROOT_PTY=1 QT_QPA_PLATFORM=offscreen QEMU_LD_PREFIX=/ $qemu "\$run/bin/corvane" >"\$run/terminal.log" 2>&1 &
echo \$! >>"\$run/pids"
EOF
cycle=$root$work/cycle
# The two programs started for the cycle, by their process ids.
stop_cycle() {
    local pid
    [ -f "$cycle/pids" ] || return 0
    for pid in $(cat "$cycle/pids"); do kill -TERM "$pid" 2>/dev/null || true; done
    rm -f "$cycle/pids"
}
trap stop_cycle EXIT
in_root "sh $work/run-cycle.sh" || fail "the programs did not start: $(cat "$cycle/ctrlsim.log" 2>/dev/null)"
scrape() { curl -fsS --max-time 5 "http://127.0.0.1:$port/metrics" 2>/dev/null || true; }
sample() { scrape | awk -v name="$1" '$1 == name { print $2 }'; }
# Every request of the cycle asked and answered twice over, so that a whole cycle lies behind.
cycle_done() {
    local decoded
    decoded=$(sample corvane_replies_decoded_total)
    [ -n "$decoded" ] && [ "$decoded" -ge 38 ]
}
deadline=$((SECONDS + 300))
until cycle_done; do
    [ "$SECONDS" -lt "$deadline" ] || {
        tail -n 20 "$cycle/terminal.log" "$cycle/ctrlsim.log" >&2
        fail "no two whole cycles decoded in 300 s: $(scrape | grep -E '^corvane_(replies|requests)')"
    }
    sleep 1
done
metrics=$(scrape)
printf '%s\n' "$metrics" >"$top/build-package/metrics-$arch.txt"
grep -E '^corvane_replies_rejected' <<<"$metrics" | awk '$2 != 0 { bad = 1 } END { exit bad }' \
    || fail "replies rejected: $(grep -E '^corvane_replies_rejected' <<<"$metrics")"
for family in corvane_room_temperature_celsius corvane_room_humidity_percent corvane_event_id \
    corvane_controller_hour; do
    grep -q "^$family " <<<"$metrics" || fail "the terminal serves no $family"
done
for unit in $(seq 1 16); do
    grep -q "^corvane_unit_[a-z_]*{.*unit=\"$unit\"" <<<"$metrics" \
        || fail "the terminal serves no value of unit $unit"
done
answered=$(grep -cE '^REQ .* -> reply [0-9]+' "$cycle/ctrlsim.log" || true)
steps=$(grep -oE '^REQ :[0-9A-F]+' "$cycle/ctrlsim.log" | sort -u | wc -l)
stop_cycle
say "the $arch terminal decoded $(awk '$1 == "corvane_replies_decoded_total" { print $2 }' <<<"$metrics") replies of $steps distinct requests ($answered answered) in $(elapsed "$ran")"
[ "$steps" -ge 19 ] || fail "the simulator saw $steps distinct requests, not the cycle's 19"

say "the $arch test programs that need no display, under qemu"
tests_built=$SECONDS
in_root "cmake -S $work/src -B $work/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
    -DCMAKE_C_COMPILER=$triplet-gcc -DCMAKE_CXX_COMPILER=$triplet-g++ \
    -DPKG_CONFIG_EXECUTABLE=/usr/bin/$triplet-pkg-config \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/local/bin/$qemu" >"$top/build-package/tests-$arch.log" 2>&1 \
    || { tail -n 30 "$top/build-package/tests-$arch.log" >&2; fail "the $arch test build does not configure"; }
# The libraries' tests, as tests/CMakeLists.txt groups them, but for those that start a program:
# QProcess in a program under qemu-user (7.2) fails to start any other program, so
# the simulator's test, the configuration file's (setfacl) and the history's (sqlite3, the
# exporting terminal) cannot run here.
starts_programs='profilefile|historycsv|historystore'
names=$(awk '/^set\((platform|link|metrics|history)_tests/ { on = 1; sub(/^set\([a-z]*_tests/, "") }
    on { line = $0; sub(/\).*/, "", line); printf "%s ", line } /\)/ { on = 0 }' \
    "$top/tests/CMakeLists.txt" | tr -s ' ' '\n' | grep -vxE "$starts_programs|" | tr '\n' ' ')
targets=$(for name in $names; do printf 'tst_%s ' "$name"; done)
in_root "cmake --build $work/tests -j$jobs --target $targets" >>"$top/build-package/tests-$arch.log" 2>&1 \
    || { tail -n 30 "$top/build-package/tests-$arch.log" >&2; fail "the $arch tests do not build"; }
say "built the $arch tests ($(elapsed "$tests_built"))"
tests_ran=$SECONDS
regex="^($(tr ' ' '|' <<<"$names" | sed 's/^|//; s/|$//'))\$"
in_root "cd $work/tests && QEMU_LD_PREFIX=/ ctest --output-on-failure -j$jobs -R '$regex'" \
    >"$top/build-package/ctest-$arch.log" 2>&1 || {
    tail -n 60 "$top/build-package/ctest-$arch.log" >&2
    fail "the $arch tests fail under qemu"
}
grep -E 'tests passed|Total Test time' "$top/build-package/ctest-$arch.log" >&2
say "ran the $arch tests under qemu ($(elapsed "$tests_ran")): $names"
say "the $arch package passes its check ($(elapsed "$started") in all)"
