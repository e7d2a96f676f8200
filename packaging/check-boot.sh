#!/usr/bin/env bash
# The kiosk service on a real boot: a Debian 12 container booted with systemd as PID 1 by
# systemd-nspawn, the package installed in it, corvane-kiosk.service started with all of its
# confinement, and looked at from outside. Run as root; check-package.sh calls it with the
# package it built:  packaging/check-boot.sh build-package/corvane_*_amd64.deb
#
#  - The unit becomes active; its X server is the real Xorg with the dummy video driver.
#  - The terminal polls the package's simulator on a pseudo-terminal, named in Config.ini.
#  - Ctrl+A, an address and Return, typed with xdotool on the kiosk's display, reach
#    Config.ini; after systemctl restart the new terminal polls that address.
#  - The history file appears in the unit's StateDirectory, the kiosk user's alone (0600 in a
#    0700 folder), and holds the terminal's events (read back with corvane --history-csv as
#    the kiosk user), the earlier runs' too after a restart, a crash and the stop.
#  - A SIGSEGV of the terminal is a failure of the unit, which starts it again.
#  - The journal holds the session's lines; systemd-analyze security rates the live unit.
#  - systemctl stop ends the terminal (status 0) and its X server within the stop timeout.
#
# The container's tree is made once with debootstrap and kept in /var/cache/corvane-boot
# (CORVANE_BOOT_CACHE); each run boots an overlay of it and removes the overlay at the end,
# so the cache is never changed by a run. The figures of the run are printed at the end.
#
# A container has no virtual console: a drop-in replaces the unit's console settings (tty7 as
# standard input, the vt7 argument of the X server) and nothing else.
set -Eeuo pipefail

deb=${1:?usage: check-boot.sh PACKAGE.deb}
cache_top=${CORVANE_BOOT_CACHE:-/var/cache/corvane-boot}
cache=$cache_top/bookworm
unit=corvane-kiosk.service
bindir=/opt/corvane/bin
config=/etc/opt/corvane/Config.ini
sim_unit=corvane-boot-ctrlsim.service
sim_line=/run/corvane-boot-ctrlsim/line
address=42
# What the container has beside the package's own dependencies: the init system and logind
# (the unit's PAM session), the X server the kiosk runs, and the tools this check uses in it.
base_packages=(systemd systemd-sysv dbus libpam-systemd kbd xauth x11-xserver-utils
               xserver-xorg-core xserver-xorg-video-dummy xdotool procps)

say() { printf 'check-boot: %s\n' "$*" >&2; }
fail() {
    say "FAIL: $*"
    exit 1
}
trap 'say "FAIL: line $LINENO: $BASH_COMMAND"' ERR

[ "$(id -u)" -eq 0 ] || fail "run as root: the check boots a container"
exec </dev/null
[ -f "$deb" ] || fail "no package $deb"
for tool in debootstrap systemd-nspawn nsenter; do
    command -v "$tool" >/dev/null || fail "$tool is missing (packages debootstrap, systemd-container)"
done

. "$(dirname "$0")/wait-until.sh"
now() { printf '%s' "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

step_started=$(now)

# The Debian mirror this machine's apt uses for bookworm's main component, one-line or deb822.
mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -E 's/\[[^]]*\]//' "$file" \
            | awk '$1 == "deb" && $3 == "bookworm" { for (i = 4; i <= NF; i++) if ($i == "main") print $2 }'
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'function flush() { if (uris != "" && suites ~ /(^| )bookworm( |$)/ && comps ~ /(^| )main( |$)/ &&
                                    types ~ /(^| )deb( |$)/) { split(uris, u, " "); print u[1]; found = 1 }
                                uris = suites = comps = types = "" }
             /^[ \t]*$/ { flush(); if (found) exit; next }
             /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
             /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
             /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
             /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
             END { if (!found) flush() }' "$file"
    done
}

# in_tree TREE COMMAND...: COMMAND in TREE as a plain container (no boot), with the network.
in_tree() {
    local tree=$1
    shift
    systemd-nspawn --quiet --register=no --keep-unit --pipe -D "$tree" \
        env DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@" </dev/null
}

# The cached tree is up to date when it was made for this list of packages and the package's
# dependencies; otherwise what is missing is installed into it (or, cold, it is made anew).
depends=$(dpkg-deb -f "$deb" Depends)
wanted="${base_packages[*]} | $depends"
install -d -m 0755 "$cache_top"
exec 8>"$cache_top/.lock"
flock -w 900 8 || fail "another boot check holds $cache_top/.lock"
cache_state=warm
if [ ! -d "$cache" ] || [ "$(cat "$cache_top/stamp" 2>/dev/null)" != "$wanted" ]; then
    if [ -d "$cache" ]; then
        cache_state=updated
        say "installing the new dependencies into the cached container tree $cache"
        tree=$cache
    else
        cache_state=cold
        source=$(mirror | head -n 1)
        [ -n "$source" ] || fail "no bookworm main source in /etc/apt/sources.list*: nothing to debootstrap from"
        tree=$cache.new
        rm -rf "$tree"
        say "making the container tree with debootstrap from $source (kept in $cache)"
        debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,libpam-systemd \
            bookworm "$tree" "$source" >"$cache_top/debootstrap.log" 2>&1 || {
            tail -n 20 "$cache_top/debootstrap.log" >&2
            fail "debootstrap failed (log: $cache_top/debootstrap.log)"
        }
    fi
    rm -f "$cache_top/stamp"
    in_tree "$tree" env DEPENDS="$depends" sh -c 'apt-get update -q &&
        apt-get install -y -q --no-install-recommends "$@" &&
        apt-get satisfy -y -q --no-install-recommends "$DEPENDS" && apt-get clean' \
        sh "${base_packages[@]}" >"$cache_top/install.log" 2>&1 || {
        tail -n 20 "$cache_top/install.log" >&2
        fail "installing into the container tree failed (log: $cache_top/install.log)"
    }
    [ "$tree" = "$cache" ] || mv -T "$tree" "$cache"
    printf '%s' "$wanted" >"$cache_top/stamp"
fi

# --- The container: an overlay of the cached tree, booted ----------------------------------
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# What a run that was killed left behind (the lock says none is running): its container, by the
# pid it recorded, and its overlay.
for old in /var/tmp/corvane-boot.*; do
    [ -d "$old" ] || continue
    pid=$(cat "$old/nspawn.pid" 2>/dev/null) || pid=
    if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -F -- "-D $old/root " >/dev/null; then
        say "ending the container that a killed run left (pid $pid)"
        kill -TERM "$pid"
        wait_until 60 has_ended "$pid" || kill -KILL "$pid"
    fi
    mountpoint -q "$old/root" && { umount "$old/root" 2>/dev/null || umount -l "$old/root"; }
    rm -rf "$old"
done

work=$(mktemp -d /var/tmp/corvane-boot.XXXXXX)
root=$work/root
nspawn_pid=
leader=
mounted=no
# ce COMMAND...: COMMAND in the container, in all of its namespaces (its pids, its /run).
ce() { nsenter -t "$leader" -a "$@"; }

cleanup() {
    local status=$?
    set +e
    trap - ERR
    if [ "$status" -ne 0 ] && [ -n "$leader" ] && ! has_ended "$leader"; then
        say "the container's journal of $unit, last lines:"
        ce journalctl -q --no-pager -n 25 -o short-monotonic -u "$unit" >&2
        say "the kiosk session's lines, last ones:"
        ce journalctl -q --no-pager -n 40 -o short-monotonic -t corvane-kiosk-session >&2
    fi
    if [ -n "$nspawn_pid" ] && ! has_ended "$nspawn_pid"; then
        # nspawn shuts the container down in order on SIGTERM.
        kill -TERM "$nspawn_pid"
        if ! wait_until 60 has_ended "$nspawn_pid"; then
            say "the container did not shut down within 60 s: killed"
            kill -KILL "$nspawn_pid"
        fi
        wait "$nspawn_pid" 2>/dev/null
    fi
    # Killing its PID 1 ends whatever of the container is left.
    [ -n "$leader" ] && ! has_ended "$leader" && kill -KILL "$leader"
    [ "$mounted" = yes ] && { umount "$root" 2>/dev/null || umount -l "$root"; }
    rm -rf "$work"
    [ "$status" -eq 0 ] && say "passed" || say "failed"
    exit "$status"
}
trap cleanup EXIT

mkdir -p "$work/upper" "$work/overlay-work" "$root"
mount -t overlay overlay -o "lowerdir=$cache,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mounted=yes

# The package, a dummy screen for Xorg, and the drop-in that takes the console away: no more
# (the unit's confinement stays as installed).
cp "$deb" "$root/var/tmp/corvane.deb"
install -d -m 0755 "$root/etc/X11/xorg.conf.d"
cat >"$root/etc/X11/xorg.conf.d/10-corvane-boot-dummy.conf" <<'CONF'
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 16384
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 1024 768
    EndSubSection
EndSection
CONF

say "booting the container"
boot_started=$(now)
# The container keeps no lock of the checks (fds 8 and 9), so a run that was killed holds none.
systemd-nspawn --quiet --register=no --keep-unit --console=pipe -M "corvane-boot-$$" -D "$root" -b \
    </dev/null >"$work/console.log" 2>&1 8>&- 9>&- &
nspawn_pid=$!
echo "$nspawn_pid" >"$work/nspawn.pid"
container_init() {
    has_ended "$nspawn_pid" && fail "systemd-nspawn ended: $(cat "$work/console.log")"
    leader=$(pgrep -P "$nspawn_pid" -x systemd | head -n 1)
    [ -n "$leader" ]
}
wait_until 30 container_init || fail "no systemd in the container 30 s after systemd-nspawn started"
booted() {
    local state
    state=$(ce systemctl is-system-running 2>/dev/null) || true
    [ "$state" = running ] || [ "$state" = degraded ]
}
wait_until 120 booted || fail "the container did not finish booting in 120 s: $(ce systemctl is-system-running)"
boot_time=$(since "$boot_started")
[ "$(ce systemctl is-system-running)" = running ] \
    || say "the container booted degraded: $(ce systemctl --failed --no-legend --plain | tr '\n' ' ')"
say "booted in $boot_time s: $(ce systemctl --version | head -n 1) as PID 1"

say "installing $(basename "$deb") in the container"
ce env DEBIAN_FRONTEND=noninteractive dpkg -i /var/tmp/corvane.deb >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "dpkg -i in the container failed"
}
unit_file=$root/lib/systemd/system/$unit
exec_start=$(sed -n 's/^ExecStart=//p' "$unit_file")
[ -n "$exec_start" ] || fail "$unit has no ExecStart"
install -d -m 0755 "$root/etc/systemd/system/$unit.d"
cat >"$root/etc/systemd/system/$unit.d/container.conf" <<CONF
# The container has no virtual console: standard input from nothing, the X server on no VT.
[Service]
StandardInput=null
TTYPath=
TTYReset=no
TTYVHangup=no
TTYVTDisallocate=no
ExecStart=
ExecStart=$(sed 's/ vt[0-9][0-9]*//' <<<"$exec_start")
CONF
ce systemctl daemon-reload

# --- The simulator on a pseudo-terminal, named in Config.ini --------------------------------
say "the simulator at address $address on $sim_line"
ce systemd-run --quiet --unit="$sim_unit" --property=User=corvane-kiosk \
    --property=RuntimeDirectory="$(basename "$(dirname "$sim_line")")" \
    "$bindir/ctrlsim" --link "$sim_line" --address "$address" --log
wait_until 20 ce test -e "$sim_line" || fail "the simulator made no $sim_line: $(ce journalctl -q -u "$sim_unit" -o cat)"
printf '\n[Ports]\nCOM1=%s\n' "$sim_line" >>"$root$config"
sed -i 's/^;Interval=3000$/Interval=300/' "$root$config"
grep -qx 'Interval=300' "$root$config" || fail "cannot set the poll interval in $config"

# The simulator logs one line for each request: REQ for its own address, IGN for others.
sim_lines() { ce journalctl -q --no-pager -u "$sim_unit" -o cat | grep -c -E "$1" || true; }
requests_seen() { sim_lines '^(REQ|IGN) '; }
answered() { sim_lines "^REQ .* slave=$address "; }
more_than() { [ "$("$2")" -gt "$1" ]; }

# --- The kiosk ------------------------------------------------------------------------------
unit_property() { ce systemctl show -p "$1" --value "$unit"; }
is_active() { [ "$(unit_property ActiveState)" = active ]; }
terminal_pid() { ce pgrep -u corvane-kiosk -x corvane | head -n 1; }
has_terminal() { [ -n "$(terminal_pid)" ]; }
# on_display PID COMMAND...: COMMAND in the container, in the mount namespace of the kiosk
# process PID (its private /tmp holds the X socket and the cookie), on its display.
on_display() {
    local pid=$1 environ
    shift
    environ=$(ce cat "/proc/$pid/environ" | tr '\0' '\n') || return 1
    ce nsenter -t "$pid" -m env LANG=C.UTF-8 "$(grep '^DISPLAY=' <<<"$environ")" \
        "$(grep '^XAUTHORITY=' <<<"$environ")" "$@"
}
window_named() {
    on_display "$(terminal_pid)" xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}
has_window_named() { [ -n "$(window_named "$1")" ]; }
lacks_window_named() { [ -z "$(window_named "$1")" ]; }
focus_is() { [ "$(on_display "$(terminal_pid)" xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]; }
main_window=岚拓空调显示终端
has_main_window() { has_terminal && has_window_named "$main_window"; }
session_log() { ce journalctl -q --no-pager -t corvane-kiosk-session -o cat; }
session_said() { session_log | grep -F "$1" >/dev/null; }
config_has() { grep -qx "$1" "$root$config"; }
# The user's service manager, which logind ends after the last session, is no part of it.
kiosk_gone() {
    local name
    for name in Xorg corvane; do
        ! ce pgrep -u corvane-kiosk -x "$name" >/dev/null || return 1
    done
    ! ce pgrep -u corvane-kiosk -f "^/bin/sh $bindir/corvane-kiosk-session" >/dev/null
}

say "starting $unit"
start_started=$(now)
ce systemctl start "$unit"
wait_until 30 is_active || fail "$unit is $(unit_property ActiveState) 30 s after systemctl start"
active_time=$(since "$start_started")
wait_until 60 has_main_window || fail "no window of the kiosk's terminal 60 s after the start"
window_time=$(since "$start_started")
server=$(ce pgrep -u corvane-kiosk -x Xorg) || fail "the kiosk's X server is not Xorg: $(ce pgrep -a -u corvane-kiosk)"
# The confinement holds for the terminal itself: no new privileges, a system call filter, no
# capabilities at all.
confinement=$(ce grep -E '^(NoNewPrivs|Seccomp|CapEff|CapBnd):' "/proc/$(terminal_pid)/status" | tr -s ' \t\n' ' ')
[ "$confinement" = 'CapEff: 0000000000000000 CapBnd: 0000000000000000 NoNewPrivs: 1 Seccomp: 2 ' ] \
    || fail "the kiosk's terminal runs without its confinement: $confinement"
say "active after $active_time s, the terminal's window after $window_time s, on Xorg (pid $server in the container)"

polled_before=$(requests_seen)
wait_until 30 more_than "$polled_before" requests_seen || fail "the kiosk's terminal sends the simulator no requests"

# --- The history, in the unit's StateDirectory -------------------------------------------
history_dir=/var/lib/corvane
history_file=$history_dir/history.sqlite
# The events the kiosk's history holds, as CSV, read as the kiosk user (the file is refused to
# any other owner), as a service engineer would.
history_events() {
    ce runuser -u corvane-kiosk -- env XDG_STATE_HOME=/var/lib "$bindir/corvane" --history-csv --events
}
opened_count() { history_events 2>/dev/null | grep -c ',"\?port opened: COM1' || true; }
at_least() { [ "$("$2")" -ge "$1" ]; }
say "the history in $history_file"
wait_until 60 at_least 1 opened_count \
    || fail "no \"port opened\" event in $history_file 60 s after the start: $(ce ls -la "$history_dir" 2>&1; history_events 2>&1 | tail -n 3)"
[ "$(ce stat -c '%U %a' "$history_file")" = 'corvane-kiosk 600' ] \
    || fail "$history_file is $(ce stat -c '%U:%G %a' "$history_file"), not the kiosk user's alone (600)"
[ "$(ce stat -c '%U %a' "$history_dir")" = 'corvane-kiosk 700' ] \
    || fail "$history_dir is $(ce stat -c '%U:%G %a' "$history_dir"), not the kiosk user's alone (700)"

say "Ctrl+A, $address and Return on the kiosk's display"
terminal=$(terminal_pid)
on_display "$terminal" xdotool windowfocus --sync "$(window_named "$main_window")" key ctrl+a
wait_until 20 focus_is 地址配置 || fail "Ctrl+A brought no address dialog with the keyboard focus"
on_display "$terminal" xdotool type --delay 50 "$address"
on_display "$terminal" xdotool key Return
wait_until 20 config_has "Addr=$address" || fail "Addr=$address did not reach $config: $(cat "$root$config")"
[ "$(ce stat -c '%G %a' "$config")" = "corvane 664" ] \
    || fail "after the kiosk's save $config is $(ce stat -c '%U:%G %a' "$config"), not group corvane mode 664"
wait_until 20 lacks_window_named 地址配置 || fail "the address dialog stayed open"
answered_before=$(answered)
wait_until 30 more_than "$answered_before" answered || fail "the terminal does not poll address $address after the save"

say "systemctl restart keeps the saved address"
ce systemctl restart "$unit"
new_terminal() { is_active && has_main_window && [ "$(terminal_pid)" != "$terminal" ]; }
wait_until 60 new_terminal || fail "no new terminal 60 s after systemctl restart"
terminal=$(terminal_pid)
config_has "Addr=$address" || fail "Addr=$address is gone from $config after the restart"
answered_before=$(answered)
wait_until 30 more_than "$answered_before" answered || fail "the restarted terminal does not poll address $address"
wait_until 60 at_least 2 opened_count \
    || fail "after the restart $history_file holds $(opened_count) \"port opened\" events, not the two runs'"

say "systemd-analyze security on the live unit"
ce systemd-analyze security --no-pager "$unit" >"$work/security.log" 2>&1 || true
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security.log")
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 5.0) }' || {
    cat "$work/security.log" >&2
    fail "the live unit's exposure is ${exposure:-unknown}, above 5.0"
}

say "a SIGSEGV of the terminal: the unit starts it again"
restarts=$(unit_property NRestarts)
crash_started=$(now)
ce kill -SEGV "$terminal"
restarted() { [ "$(unit_property NRestarts)" -gt "$restarts" ] && new_terminal; }
wait_until 60 restarted || fail "the unit did not start the terminal again 60 s after its SIGSEGV (NRestarts $(unit_property NRestarts))"
crash_time=$(since "$crash_started")
terminal=$(terminal_pid)
session_said "the terminal ended with status 139" || fail "the journal has no line of the crash: $(session_log | tail -n 5)"

say "systemctl stop ends the terminal and its X server"
stop_timeout=$(systemd-analyze timespan "$(unit_property TimeoutStopUSec)" | sed -n 's/^ *μs: *//p')
! kiosk_gone || fail "the check finds none of the kiosk's processes while it runs"
stop_started=$(now)
ce systemctl stop "$unit"
stop_time=$(since "$stop_started")
awk -v t="$stop_time" -v limit="$stop_timeout" 'BEGIN { exit !(t * 1000000 < limit) }' \
    || fail "systemctl stop took $stop_time s, not less than the stop timeout"
[ "$(unit_property ActiveState)" = inactive ] && [ "$(unit_property Result)" = success ] \
    || fail "after systemctl stop the unit is $(unit_property ActiveState), result $(unit_property Result)"
wait_until 10 kiosk_gone || fail "processes outlived the stop: $(ce pgrep -a -u corvane-kiosk)"
last_end=$(session_log | grep 'the terminal ended with status' | tail -n 1)
[ "$last_end" = 'corvane-kiosk-session: the terminal ended with status 0' ] \
    || fail "the terminal did not end with status 0 on stop: $last_end"
ce journalctl -q --no-pager -u "$unit" -o cat | grep '^Stopped ' >/dev/null \
    || fail "the unit's journal has no line of the stop"
for line in 'X server on :' 'the terminal ended with status'; do
    session_said "$line" || fail "the journal has no line \"$line\" of the kiosk session"
done
# Each of the three runs opened the port; the crash lost at most its last batch.
history_opened=$(opened_count)
[ "$history_opened" -ge 3 ] \
    || fail "after the crash and the stop $history_file holds $history_opened \"port opened\" events, not the three runs': $(history_events 2>&1 | tail -n 5)"

say "figures: boot $boot_time s, active $active_time s, window $window_time s, back after a crash $crash_time s," \
    "stop $stop_time s, history: $history_opened runs' \"port opened\" events," \
    "exposure $exposure, this step $(since "$step_started") s (cache: $cache_state)"
