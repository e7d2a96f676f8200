#!/usr/bin/env bash
# The Debian package as a site uses it: built, installed, then used by an operator who is not
# root but a member of the group corvane. Run as root (CI does): ./run.sh package --check
#
#  1. ./run.sh package, then apt-get installs build-package/corvane_*.deb.
#  2. The layout: Config.ini beside the executable links to /etc/opt/corvane/Config.ini, which
#     the package made (root:corvane 0664, in a setgid folder root:corvane 2775); the kiosk
#     user is in corvane and dialout.
#  3. The installed terminal runs as the operator on an Xvfb of its own against the installed
#     simulator; Ctrl+A, a new address and Return, typed with xdotool, must reach Config.ini,
#     which keeps its group and mode; its metrics endpoint on loopback serves the simulator's
#     room temperature. Ctrl+X ends the terminal with status 0.
#  4. A reinstall keeps what the operator saved; a Config.ini left as a plain file beside the
#     executable (the older layout) is taken over by the configuration folder.
#  5. A member of corvane gains nothing: links planted at every name in the configuration
#     folder leave root-only files and folders as they were through a reinstall; root's
#     terminal through a planted Config.ini link changes nothing and creates nothing; root's
#     terminal neither opens nor writes a [Ports] device that is not a terminal, or a
#     pseudo-terminal of another user.
#  5b. The second round of attacks, each tried by a member and by an outsider (a user not in
#     corvane): root's terminal opens no console, /dev/tty, /dev/ptmx or pseudo-terminal, and
#     nobody's opens /dev/tty or a console; a hard link to root's symbolic link is not
#     followed; root's terminal takes no [Metrics] from the group's folder; kept-alive
#     connections do not keep a scraper out; a killed save's leftover goes with the next save
#     and nothing else does; a missing Config.ini that root's terminal makes is the group's.
#  6. lintian accepts the package, hardening-check both programs; systemd-analyze verify
#     accepts the kiosk unit and systemd-analyze security rates it 5.0 or better; the kiosk
#     session script, with Xvfb in place of Xorg and run as the kiosk user, puts its X cookie
#     on no command line, switches blanking off and ends with the terminal's status: 0 after
#     Ctrl+X, 128 + 11 after a SIGSEGV; a SIGTERM to it ends the terminal; its X server always
#     ends with it; the terminal keeps the unit's umask. The package recommends no set-user-ID
#     X wrapper.
#  7. Purging removes the package and its configuration, whatever members of corvane create in
#     it meanwhile; a reinstall after it gives the kiosk user its home again. The accounts this check made (the operator, and corvane-kiosk and
#     corvane when they were not there before) are removed, so the machine is as it was.
#  8. The kiosk service on a real boot, in a container with systemd as PID 1: check-boot.sh.
set -Eeuo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

operator=cvcheckop # unique to this check
outsider=cvcheckout # a user of this check's that is not in corvane
operator_tag="corvane package check"
kiosk_user=corvane-kiosk
config=/etc/opt/corvane/Config.ini
bindir=/opt/corvane/bin
unit=/lib/systemd/system/corvane-kiosk.service

say() { printf 'check-package: %s\n' "$*" >&2; }
fail() {
    say "FAIL: $*"
    exit 1
}

. "$top/packaging/wait-until.sh"

# A command that fails outside a check says where.
trap 'say "FAIL: line $LINENO: $BASH_COMMAND"' ERR

[ "$(id -u)" -eq 0 ] || fail "run as root: the check installs and purges the package"
exec </dev/null

# Other checks on this machine install the same package: one at a time.
exec 9>/run/lock/corvane-check-package.lock
flock -w 900 9 || fail "another package check holds /run/lock/corvane-check-package.lock"

state=$(dpkg-query -W -f='${db:Status-Status}' corvane 2>/dev/null || true)
case "$state" in
'' | not-installed) ;;
*) fail "package corvane is on this machine ($state): the check would purge it; purge it first" ;;
esac
for user in "$operator" "$outsider"; do
    if getent passwd "$user" >/dev/null; then
        [ "$(getent passwd "$user" | cut -d: -f5)" = "$operator_tag" ] \
            || fail "user $user exists and is not this check's"
        userdel "$user" # left over from an interrupted run
    fi
done
had_group=no had_kiosk=no had_etc_opt=no
[ -d /etc/opt ] && had_etc_opt=yes
getent group corvane >/dev/null && had_group=yes
getent passwd "$kiosk_user" >/dev/null && had_kiosk=yes

work=$(mktemp -d /tmp/corvane-check.XXXXXX)
chmod 755 "$work"
pids=()
installed=no

cleanup() {
    local status=$?
    set +e
    trap - ERR
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait_until 10 has_ended "$pid" || kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ "$installed" = yes ]; then
        DEBIAN_FRONTEND=noninteractive dpkg --purge corvane >"$work/purge.log" 2>&1 \
            || { cat "$work/purge.log" >&2; status=1; }
    fi
    for user in "$operator" "$outsider"; do
        if getent passwd "$user" >/dev/null; then
            end_processes_of "$user"
            userdel "$user"
        fi
    done
    [ -z "${purge_leftover:-}" ] || rm -rf "$purge_leftover"
    if [ "$had_kiosk" = no ] && getent passwd "$kiosk_user" >/dev/null; then
        end_processes_of "$kiosk_user"
        userdel "$kiosk_user"
    fi
    [ "$had_group" = no ] && getent group corvane >/dev/null && groupdel corvane
    [ "$had_etc_opt" = no ] && rmdir /etc/opt 2>/dev/null
    rm -rf "$work"
    [ "$status" -eq 0 ] && say "passed" || say "failed"
    exit "$status"
}
trap cleanup EXIT

# start_xvfb: an Xvfb on a free display; sets display and adds it to pids. The number is taken
# at random far above the low ones that people and scripts pick by hand (the lowest free one,
# which -displayfd would take, is where another program's client may land), and -noreset keeps
# the server from resetting when its last client leaves. A number already taken makes Xvfb end
# at once, and another is tried.
start_xvfb() {
    local tries number pid
    for tries in $(seq 20); do
        number=$((1000 + RANDOM % 29000))
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
        Xvfb ":$number" -noreset -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        pid=$!
        if wait_until 20 sh -c "DISPLAY=:$number xdpyinfo >/dev/null 2>&1 || ! kill -0 $pid 2>/dev/null" \
            && kill -0 "$pid" 2>/dev/null; then
            pids+=("$pid")
            display=:$number
            return 0
        fi
        kill "$pid" 2>/dev/null || true
    done
    fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# terminal_window PID: the id of the terminal's main window, once it is mapped.
terminal_window() {
    DISPLAY=$display xdotool search --onlyvisible --pid "$1" --name . 2>/dev/null | tail -n 1
}

# window_named TITLE: the id of a visible window of that title.
window_named() {
    DISPLAY=$display xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}

# The conditions waited for: each looks again on every call.
focus_is() { [ "$(DISPLAY=$display xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]; }
has_terminal_window() { [ -n "$(terminal_window "$1")" ]; }
has_window_named() { [ -n "$(window_named "$1")" ]; }
lacks_window_named() { [ -z "$(window_named "$1")" ]; }
has_process() { [ -n "$(pgrep -u "$1" -x "$2")" ]; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# start_as USER LOG COMMAND...: starts COMMAND in the background as USER with that user's
# groups, output to LOG, and sets started to its pid. No PAM session: the pid is the command's
# own process, and so is its exit status.
start_as() {
    local user=$1 log=$2
    shift 2
    (cd "$work/$user" && exec setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/$user" LANG=C.UTF-8 "$@") >"$log" 2>&1 &
    started=$!
    pids+=("$started")
}

# end_processes_of USER: ends what is left of a user this check made.
end_processes_of() {
    local pid
    for pid in $(pgrep -u "$1"); do
        kill -KILL "$pid" 2>/dev/null
    done
}

config_has() { grep -qx "$1" "$config"; }
# The requests the operator's simulator has seen (it logs one line for each).
requests_seen() { grep -c -E '^(REQ|IGN) ' "$work/ctrlsim.log" || true; }

say "building the package"
"$top/run.sh" package >"$work/build.log" 2>&1 || {
    tail -n 30 "$work/build.log" >&2
    fail "./run.sh package failed"
}
debs=("$top"/build-package/corvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one build-package/corvane_*.deb: ${debs[*]}"
deb=${debs[0]}

say "installing $(basename "$deb")"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" \
    >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "apt-get install failed"
}

say "checking the installed layout"
[ "$(readlink "$bindir/Config.ini")" = "$config" ] || fail "$bindir/Config.ini is not a link to $config"
[ "$(stat -c '%U:%G %a' /etc/opt/corvane)" = "root:corvane 2775" ] \
    || fail "/etc/opt/corvane is $(stat -c '%U:%G %a' /etc/opt/corvane), not root:corvane 2775"
[ "$(stat -c '%U:%G %a' "$config")" = "root:corvane 664" ] \
    || fail "$config is $(stat -c '%U:%G %a' "$config"), not root:corvane 664"
config_has '\[Main\]' || fail "$config has no [Main] section"
grep -q '^Addr=' "$config" && fail "the default $config sets Addr"
for group in corvane dialout; do
    id -nG "$kiosk_user" | tr ' ' '\n' | grep -qx "$group" || fail "$kiosk_user is not in $group"
done
[ "$(stat -c %U /var/lib/corvane-kiosk)" = "$kiosk_user" ] || fail "/var/lib/corvane-kiosk is not $kiosk_user's"

say "the operator saves an address with Ctrl+A"
useradd --no-create-home --no-user-group --gid nogroup --groups corvane --shell /usr/sbin/nologin \
    --comment "$operator_tag" "$operator"
install -d -o "$operator" -m 700 "$work/$operator"
start_as "$operator" "$work/ctrlsim.log" "$bindir/ctrlsim" --link "$work/$operator/line" --address 42 --log
wait_until 20 test -e "$work/$operator/line" || fail "ctrlsim did not start: $(cat "$work/ctrlsim.log")"
# The port is the simulator's, never a real serial line.
printf '\n[Ports]\nCOM1=%s\n' "$work/$operator/line" >>"$config"
# A short poll interval, so that a whole cycle takes seconds.
sed -i 's/^;Interval=3000$/Interval=300/' "$config"
config_has 'Interval=300' || fail "cannot set the poll interval in $config"
# The metrics endpoint, on loopback, at a port of this run's own.
metrics_port=$((19000 + $$ % 1000))
printf '\n[Metrics]\nListen=127.0.0.1:%s\n' "$metrics_port" >>"$config"
scrape_has() { curl -fsS --max-time 5 "http://127.0.0.1:$metrics_port/metrics" 2>/dev/null | grep -q "$1"; }

start_xvfb
start_as "$operator" "$work/terminal.log" DISPLAY="$display" "$bindir/corvane"
terminal=$started
wait_until 30 has_terminal_window "$terminal" \
    || fail "no window of the installed terminal: $(cat "$work/terminal.log")"
window=$(terminal_window "$terminal")
DISPLAY=$display xdotool windowfocus --sync "$window" key ctrl+a
wait_until 20 has_window_named 地址配置 || fail "Ctrl+A brought no address dialog"
wait_until 20 focus_is 地址配置 || fail "the address dialog did not take the keyboard focus"
DISPLAY=$display xdotool type --delay 50 42
DISPLAY=$display xdotool key Return
wait_until 20 config_has 'Addr=42' || {
    cat "$work/terminal.log" >&2
    fail "Addr=42 did not reach $config: $(cat "$config")"
}
say "$config after Ctrl+A: $(stat -c '%U:%G %a' "$config")"
[ "$(stat -c '%G %a' "$config")" = "corvane 664" ] \
    || fail "after the operator's save $config is $(stat -c '%U:%G %a' "$config"), not group corvane mode 664"
[ "$(readlink "$bindir/Config.ini")" = "$config" ] || fail "the save replaced the link $bindir/Config.ini"
config_has "COM1=$work/$operator/line" || fail "the save lost the [Ports] line"
# With the address the simulator answers, the values reach the endpoint.
wait_until 60 scrape_has '^corvane_room_temperature_celsius ' \
    || fail "the installed terminal's metrics endpoint shows no room temperature"

wait_until 20 lacks_window_named 地址配置 || fail "the address dialog stayed open"
DISPLAY=$display xdotool windowfocus --sync "$window" key ctrl+x
wait_until 20 has_ended "$terminal" || fail "Ctrl+X did not end the terminal"
status=0
wait "$terminal" || status=$?
[ "$status" -eq 0 ] || fail "the terminal ended with status $status after Ctrl+X"
[ "$(requests_seen)" -gt 0 ] || fail "the simulator logged no request of the operator's terminal"

say "reinstalling keeps the saved address"
cp -p "$config" "$work/saved.ini"
dpkg -i "$deb" >"$work/reinstall.log" 2>&1 || {
    cat "$work/reinstall.log" >&2
    fail "dpkg -i (reinstall) failed"
}
cmp -s "$config" "$work/saved.ini" || fail "the reinstall changed $config: $(diff "$work/saved.ini" "$config")"

say "a Config.ini beside the executable from the older layout is taken over"
rm "$config" "$bindir/Config.ini"
printf '[Main]\nAddr=77\n' >"$bindir/Config.ini"
dpkg -i "$deb" >"$work/reinstall.log" 2>&1 || {
    cat "$work/reinstall.log" >&2
    fail "dpkg -i over the older layout failed"
}
[ "$(readlink "$bindir/Config.ini")" = "$config" ] || fail "$bindir/Config.ini is no link after the reinstall"
config_has 'Addr=77' || fail "the older Config.ini was lost: $config holds $(cat "$config")"
[ "$(stat -c '%G' "$config")" = corvane ] && [ "$(($(stat -c '%#a' "$config") & 020))" -ne 0 ] \
    || fail "the older Config.ini is $(stat -c '%U:%G %a' "$config") in its new place: the group corvane cannot save"


# --- 5. A member of corvane gains nothing ---------------------------------------------------
# Root-only things a member must not reach: a file and a folder with known owner, mode, inode
# and contents, and a path that must never come to exist.
secret=$work/root-only/secret
secret_dir=$work/root-only/folder
missing=$work/root-only/missing
install -d -m 0755 "$work/root-only"
install -d -m 0700 "$secret_dir"
printf 'root only\n' >"$secret"
chmod 0600 "$secret"
fingerprint() { stat -c '%u:%g %a %i' "$1" && if [ -f "$1" ]; then sha256sum <"$1"; fi; }
secret_was=$(fingerprint "$secret")
secret_dir_was=$(fingerprint "$secret_dir")
root_only_unchanged() {
    [ "$(fingerprint "$secret")" = "$secret_was" ] || fail "$1 changed $secret: $(fingerprint "$secret")"
    [ "$(fingerprint "$secret_dir")" = "$secret_dir_was" ] \
        || fail "$1 changed $secret_dir: $(fingerprint "$secret_dir")"
    [ ! -e "$missing" ] && [ ! -L "$missing" ] || fail "$1 created $missing"
}
# as_member COMMAND...: runs COMMAND as the operator, a member of corvane.
as_member() {
    setpriv --reuid="$operator" --regid="$(id -g "$operator")" --init-groups "$@"
}

say "a member plants links in the configuration folder; a reinstall follows none"
cp -p "$config" "$work/before-plant.ini"
as_member rm -f "$config"
# Every name the maintainer scripts use or ever used in the folder, each at a root-only target.
as_member ln -s "$secret" "$config.new"
as_member ln -s "$secret_dir" "$config.from-bin"
as_member ln -s "$missing" "$config"
dpkg -i "$deb" >"$work/reinstall.log" 2>&1 || {
    cat "$work/reinstall.log" >&2
    fail "dpkg -i with planted links failed"
}
root_only_unchanged "the reinstall"
[ -f "$config" ] && [ ! -L "$config" ] || fail "the reinstall left $config a link, not the default file"
[ "$(stat -c '%U:%G %a' "$config")" = "root:corvane 664" ] \
    || fail "the reinstall's $config is $(stat -c '%U:%G %a' "$config")"
# A link at Config.ini to a file that exists stays as it is: it is the member's, not root's.
as_member rm -f "$config"
as_member ln -s "$secret" "$config"
dpkg -i "$deb" >"$work/reinstall.log" 2>&1 || {
    cat "$work/reinstall.log" >&2
    fail "dpkg -i with Config.ini planted as a link failed"
}
root_only_unchanged "the reinstall"
as_member rm -f "$config.new" "$config.from-bin"

# run_root_terminal CONFIG_NOTE: the installed terminal as root on the check's Xvfb, in a mount
# namespace of its own where a real serial port is covered by an empty file (a refused
# configuration reads as the defaults: COM1, /dev/ttyS0), with its file and device system
# calls traced into $work/strace.log. Sets terminal.
: >"$work/empty"
run_root_terminal() {
    local cover=()
    [ -e /dev/ttyS0 ] && cover=(mount --bind "$work/empty" /dev/ttyS0 '&&')
    rm -f "$work/strace.log"
    unshare --mount --propagation private sh -c "${cover[*]} exec \"\$@\"" sh \
        strace -f -qq -o "$work/strace.log" -e trace=open,openat,creat,rename,renameat,renameat2,link,linkat,symlink,unlink,unlinkat,write \
        env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" "$bindir/corvane" \
        >"$work/root-terminal.log" 2>&1 &
    terminal=$!
    pids+=("$terminal")
    wait_until 30 has_window_named 岚拓空调显示终端 \
        || fail "no window of root's terminal: $(cat "$work/root-terminal.log")"
}
end_root_terminal() {
    DISPLAY=$display xdotool windowfocus --sync "$(window_named 岚拓空调显示终端)" key ctrl+x
    wait_until 20 has_ended "$terminal" || fail "Ctrl+X did not end root's terminal"
    wait "$terminal" || fail "root's terminal ended with status $?: $(cat "$work/root-terminal.log")"
}

# root_save_is_refused: root's terminal, Ctrl+A and 9 typed: the save is refused with an error
# box, which Return closes.
root_save_is_refused() {
    run_root_terminal
    DISPLAY=$display xdotool windowfocus --sync "$(window_named 岚拓空调显示终端)" key ctrl+a
    wait_until 20 focus_is 地址配置 || fail "Ctrl+A brought no address dialog to root's terminal"
    DISPLAY=$display xdotool type --delay 50 9
    DISPLAY=$display xdotool key Return
    wait_until 20 focus_is corvane || fail "root's terminal showed no error box for the refused save"
    DISPLAY=$display xdotool key Return
    wait_until 20 lacks_window_named corvane || fail "the error box stayed open"
    end_root_terminal
}

for target in "$secret" "$missing"; do
    say "root's terminal and Ctrl+A through a member's link to $(basename "$target")"
    as_member rm -f "$config"
    as_member ln -s "$target" "$config"
    listing_was=$(ls -A /etc/opt/corvane)
    root_save_is_refused
    root_only_unchanged "root's terminal"
    [ "$(ls -A /etc/opt/corvane)" = "$listing_was" ] \
        || fail "root's terminal left files in /etc/opt/corvane: $(ls -A /etc/opt/corvane)"
    grep -q "$target" "$work/strace.log" && fail "root's terminal touched $target: $(grep "$target" "$work/strace.log")"
done
as_member rm -f "$config"
cp -p "$work/before-plant.ini" "$config"

# The devices: a node of /dev/null's kind, which is no terminal, and the pseudo-terminal of the
# operator's simulator, which belongs to the operator.
mknod -m 0666 "$work/root-only/null-kind" c 1 3
for device in "$work/root-only/null-kind" "$work/$operator/line"; do
    say "root's terminal with COM1=$device"
    real=$(readlink -f "$device")
    printf '[Main]\nComPort=1\n\n[Ports]\nCOM1=%s\n' "$device" >"$config"
    requests_before=$(requests_seen)
    run_root_terminal
    end_root_terminal
    # A look without opening (O_PATH) is allowed; an open of the device, by its name or
    # through the descriptor of that look (/proc/self/fd/N), is not.
    grep -E "open(at)?\(.*\"($device|$real|/proc/self/fd/[0-9]+)\"" "$work/strace.log" | grep -v O_PATH \
        && fail "root's terminal opened $device"
    [ "$(requests_seen)" = "$requests_before" ] \
        || fail "root's terminal wrote requests to the operator's pseudo-terminal"
done
cp -p "$work/before-plant.ini" "$config"

# --- 5b. The second round of attacks --------------------------------------------------------
# Each attack is tried by a member of corvane (the operator) and by the outsider, a user of
# this check's who is in no group of the package's; each function leaves Config.ini as it
# found it.

# as_outsider COMMAND...: runs COMMAND as the outsider.
as_outsider() {
    setpriv --reuid="$outsider" --regid="$(id -g "$outsider")" --init-groups "$@"
}

make_outsider() {
    useradd --no-create-home --no-user-group --gid nogroup --shell /usr/sbin/nologin \
        --comment "$operator_tag" "$outsider"
    install -d -o "$outsider" -m 700 "$work/$outsider"
}

# outsider_cannot WHAT COMMAND...: the outsider's try at COMMAND (a shell command line) fails.
outsider_cannot() {
    local what=$1
    shift
    if as_outsider sh -c "$*" 2>/dev/null; then
        fail "the outsider could $what"
    fi
}

# set_config TEXT: the member writes TEXT over Config.ini, as a member may; the outsider
# cannot.
set_config() {
    outsider_cannot "write $config" "printf '%s' '$1' >>'$config'"
    as_member sh -c 'printf "%s" "$1" >"$2"' sh "$1" "$config"
}

# refused_open DEVICE: the traced terminal opened DEVICE neither by its name nor through the
# descriptor of its look at it.
refused_open() {
    local real
    real=$(readlink -f "$1")
    if grep -E "open(at)?\(.*\"($1|$real|/proc/self/fd/[0-9]+)\"" "$work/strace.log" | grep -v O_PATH; then
        fail "the terminal opened $1"
    fi
}

# run_member_terminal: the installed terminal as the member on the check's Xvfb, its calls
# traced into $work/strace.log; sets terminal (the tracer's pid) and member_terminal.
run_member_terminal() {
    rm -f "$work/strace.log"
    strace -f -qq -o "$work/strace.log" -e trace=open,openat \
        setpriv --reuid="$operator" --regid="$(id -g "$operator")" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/$operator" LANG=C.UTF-8 DISPLAY="$display" \
        "$bindir/corvane" >"$work/member-terminal.log" 2>&1 &
    terminal=$!
    pids+=("$terminal")
    wait_until 30 has_window_named 岚拓空调显示终端 \
        || fail "no window of the member's terminal: $(cat "$work/member-terminal.log")"
}

# Root's terminal opens only a serial line of a serial driver: not /dev/tty (the controlling
# terminal of whoever runs it), a console, /dev/ptmx or root's own pseudo-terminal (here a
# simulator's that root started, standing for root's ssh session). The member's terminal opens
# neither /dev/tty nor a console.
attack_devices() {
    "$bindir/ctrlsim" --link "$work/root-only/line" --address 1 --log >"$work/root-ctrlsim.log" 2>&1 &
    pids+=("$!")
    wait_until 20 test -e "$work/root-only/line" || fail "root's ctrlsim did not start"
    local device
    for device in /dev/tty /dev/console /dev/tty1 /dev/ptmx "$work/root-only/line"; do
        [ -e "$device" ] || continue
        say "a member sets COM1=$device; root's terminal"
        set_config "$(printf '[Main]\nComPort=1\n\n[Ports]\nCOM1=%s\n' "$device")"
        run_root_terminal
        end_root_terminal
        refused_open "$device"
        if [ "$device" != "$work/root-only/line" ] && [ "$device" != /dev/ptmx ]; then
            say "a member sets COM1=$device; the member's own terminal"
            run_member_terminal
            end_root_terminal
            refused_open "$device"
        fi
    done
    grep -qE '^(REQ|IGN) ' "$work/root-ctrlsim.log" && fail "root's terminal wrote to root's pseudo-terminal"
    cp -p "$work/before-plant.ini" "$config"
}

# A member who could once make a hard link (fs.protected_hardlinks off) puts at Config.ini a
# second name of a symbolic link of root's found elsewhere, which leads to a root-only file;
# root's terminal neither reads nor writes through it. The outsider cannot put it there.
attack_hardlinked_symlink() {
    say "a member puts at Config.ini a hard link to root's symbolic link; root's terminal and Ctrl+A"
    install -d -m 0755 "$work/root-only/alternatives"
    ln -s "$secret" "$work/root-only/alternatives/corvane"
    outsider_cannot "link into the configuration folder" "ln -P '$work/root-only/alternatives/corvane' '$config.x'"
    as_member rm -f "$config"
    local protected how
    protected=$(cat /proc/sys/fs/protected_hardlinks)
    if echo 0 2>/dev/null >/proc/sys/fs/protected_hardlinks; then
        as_member ln -P "$work/root-only/alternatives/corvane" "$config"
        echo "$protected" >/proc/sys/fs/protected_hardlinks
        how="made by the member with fs.protected_hardlinks=0"
    else
        ln -P "$work/root-only/alternatives/corvane" "$config"
        how="made by root for the member: fs.protected_hardlinks cannot be changed here"
    fi
    [ -L "$config" ] && [ "$(stat -c %h "$config")" -eq 2 ] || fail "no hard-linked symbolic link at $config"
    say "  the hard link: $how"
    root_save_is_refused
    root_only_unchanged "root's terminal through a hard-linked link"
    grep -q "$secret" "$work/strace.log" && fail "root's terminal touched $secret: $(grep "$secret" "$work/strace.log")"
    rm -f "$config" "$work/root-only/alternatives/corvane"
    cp -p "$work/before-plant.ini" "$config"
}

# operator_config: Config.ini for the operator's terminal: the operator's simulator, the
# metrics endpoint on loopback.
operator_config() {
    printf '[Main]\nComPort=1\nAddr=42\nInterval=300\n\n[Ports]\nCOM1=%s\n\n[Metrics]\nListen=127.0.0.1:%s\n' \
        "$work/$operator/line" "$metrics_port" >"$config"
}

# A member asks root's terminal to serve HTTP as root: a port below 1024, every interface.
# Root's terminal leaves the endpoint off and says why in one line.
attack_metrics_as_root() {
    local listen port
    for listen in 127.0.0.1:81 "0.0.0.0:$((metrics_port + 1))"; do
        say "a member sets [Metrics] Listen=$listen; root's terminal"
        port=${listen##*:}
        [ -z "$(ss -Hltn "sport = :$port")" ] || fail "something on this machine listens on port $port already"
        set_config "$(printf '[Main]\nComPort=1\n\n[Metrics]\nListen=%s\n' "$listen")"
        run_root_terminal
        wait_until 20 grep -q 'metrics off' "$work/root-terminal.log" \
            || fail "root's terminal did not say the endpoint is off: $(cat "$work/root-terminal.log")"
        [ -z "$(ss -Hltn "sport = :$port")" ] || fail "root's terminal listens on $listen"
        end_root_terminal
        [ "$(grep -c 'metrics' "$work/root-terminal.log")" -eq 1 ] \
            || fail "root's terminal said more than one line of the endpoint: $(cat "$work/root-terminal.log")"
        say "  $(grep 'metrics off' "$work/root-terminal.log")"
    done
    cp -p "$work/before-plant.ini" "$config"
}

# 32 connections kept alive from four loopback addresses, the member's from two and the
# outsider's from two, each asking for /metrics every 3 s (curl --rate on one connection, a
# new one when the endpoint closes it); a scraper from a fifth address asks every 6 s and waits
# up to 10 s, as Prometheus does. bench/bench_scrape_share measures it over ten scrapes 15 s
# apart.
attack_keepalive_crowd() {
    say "32 kept-alive connections of a member and an outsider; a scraper still gets through"
    operator_config
    start_as "$operator" "$work/crowd-terminal.log" DISPLAY="$display" "$bindir/corvane"
    local crowd_terminal=$started user address i answered=0 tries=5 held
    wait_until 30 has_terminal_window "$crowd_terminal" || fail "no window of the operator's terminal"
    wait_until 30 scrape_has '^corvane_' || fail "the operator's terminal serves no metrics"
    local crowd=()
    for address in 2 3 4 5; do
        user=$operator
        [ "$address" -le 3 ] && user=$outsider
        for i in 1 2 3 4 5 6 7 8; do
            start_as "$user" /dev/null curl -s --interface "127.0.0.$address" --rate 20/m -o /dev/null \
                "http://127.0.0.1:$metrics_port/metrics?[1-1000]"
            crowd+=("$started")
        done
    done
    sleep 4
    held=$(ss -Htn state established "dport = :$metrics_port" | wc -l)
    for i in $(seq "$tries"); do
        if curl -fsS --interface 127.0.0.9 --max-time 10 -o /dev/null "http://127.0.0.1:$metrics_port/metrics"; then
            answered=$((answered + 1))
        fi
        sleep 6
    done
    kill "${crowd[@]}" 2>/dev/null || true
    say "  $answered of $tries scrapes answered beside $held crowd connections"
    [ "$answered" -ge $((tries - 1)) ] || fail "only $answered of $tries scrapes got through the crowd"
    DISPLAY=$display xdotool windowfocus --sync "$(terminal_window "$crowd_terminal")" key ctrl+x
    wait_until 20 has_ended "$crowd_terminal" || fail "Ctrl+X did not end the operator's terminal"
}

# The member's save killed between naming its new file and the rename (strace kills it at the
# rename) leaves a hidden .Config.ini.*.new; the member's next save removes it, and nothing that
# is not its own: root's file of that pattern, the member's link of that pattern to a root-only
# file and its hard link to a file of its own stay. The outsider cannot plant anything there.
attack_leftovers() {
    say "a member's save killed at its rename; the next save removes what it left"
    outsider_cannot "create a file in the configuration folder" ": >'/etc/opt/corvane/.Config.ini.zz0.new'"
    operator_config
    start_as "$operator" "$work/leftover-terminal.log" DISPLAY="$display" "$bindir/corvane"
    local killed=$started kept
    wait_until 30 has_terminal_window "$killed" || fail "no window of the operator's terminal"
    strace -f -qq -o /dev/null -p "$killed" -e trace=rename,renameat,renameat2 \
        -e inject=rename,renameat,renameat2:signal=KILL &
    pids+=("$!")
    wait_until 20 grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$killed/status" || fail "strace did not attach"
    DISPLAY=$display xdotool windowfocus --sync "$(terminal_window "$killed")" key ctrl+a
    wait_until 20 focus_is 地址配置 || fail "Ctrl+A brought no address dialog"
    DISPLAY=$display xdotool type --delay 50 43
    DISPLAY=$display xdotool key Return
    wait_until 20 has_ended "$killed" || fail "the save was not killed at its rename"
    wait "$killed" 2>/dev/null || true
    config_has 'Addr=43' && fail "the killed save reached $config"
    local leftover
    leftover=$(find /etc/opt/corvane -maxdepth 1 -name '.Config.ini.*.new' -user "$operator" -type f)
    [ -n "$leftover" ] || fail "the killed save left no hidden file: $(ls -A /etc/opt/corvane)"
    say "  left: $(stat -c '%n %U:%G %a' "$leftover")"
    : >/etc/opt/corvane/.Config.ini.zz1.new
    as_member ln -s "$secret" /etc/opt/corvane/.Config.ini.zz2.new
    as_member sh -c ': >/etc/opt/corvane/mine && ln /etc/opt/corvane/mine /etc/opt/corvane/.Config.ini.zz3.new'
    kept=$(ls -A /etc/opt/corvane | grep -vxF "$(basename "$leftover")")
    start_as "$operator" "$work/leftover-terminal.log" DISPLAY="$display" "$bindir/corvane"
    local saver=$started
    wait_until 30 has_terminal_window "$saver" || fail "no window of the operator's terminal"
    DISPLAY=$display xdotool windowfocus --sync "$(terminal_window "$saver")" key ctrl+a
    wait_until 20 focus_is 地址配置 || fail "Ctrl+A brought no address dialog"
    DISPLAY=$display xdotool type --delay 50 44
    DISPLAY=$display xdotool key Return
    wait_until 20 config_has 'Addr=44' || fail "the member's next save did not reach $config"
    wait_until 20 lacks_window_named 地址配置 || fail "the address dialog stayed open"
    DISPLAY=$display xdotool windowfocus --sync "$(terminal_window "$saver")" key ctrl+x
    wait_until 20 has_ended "$saver" || fail "Ctrl+X did not end the operator's terminal"
    [ ! -e "$leftover" ] || fail "the next save left $leftover"
    [ "$(ls -A /etc/opt/corvane)" = "$kept" ] \
        || fail "the next save removed more than its leftover: $(ls -A /etc/opt/corvane), was $kept"
    root_only_unchanged "the member's save"
    rm -f /etc/opt/corvane/.Config.ini.zz[123].new /etc/opt/corvane/mine
    cp -p "$work/before-plant.ini" "$config"
}

# Root presses Ctrl+A where there is no Config.ini: the file it makes is the group's
# (root:corvane 0664), so that a member may save it next. The outsider may not.
attack_new_config() {
    say "root's terminal makes a missing Config.ini with Ctrl+A"
    rm -f "$config"
    run_root_terminal
    DISPLAY=$display xdotool windowfocus --sync "$(window_named 岚拓空调显示终端)" key ctrl+a
    wait_until 20 focus_is 地址配置 || fail "Ctrl+A brought no address dialog to root's terminal"
    DISPLAY=$display xdotool type --delay 50 8
    DISPLAY=$display xdotool key Return
    wait_until 20 config_has 'Addr=8' || fail "root's save made no $config"
    # The link opens again after the save, and root's terminal refuses the port (COM1 is
    # covered by an empty file): its error box.
    wait_until 20 focus_is corvane || fail "root's terminal showed no error box for the refused port"
    DISPLAY=$display xdotool key Return
    wait_until 20 lacks_window_named corvane || fail "the error box stayed open"
    end_root_terminal
    [ "$(stat -c '%U:%G %a' "$config")" = "root:corvane 664" ] \
        || fail "root's terminal made $config $(stat -c '%U:%G %a' "$config"), not root:corvane 664"
    as_member test -w "$config" || fail "a member cannot save the $config root's terminal made"
    as_outsider test ! -w "$config" || fail "the outsider may write $config"
    cp -p "$work/before-plant.ini" "$config"
}

make_outsider
attack_devices
attack_hardlinked_symlink
attack_metrics_as_root
attack_keepalive_crowd
attack_leftovers
attack_new_config

say "lintian on $(basename "$deb")"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian rejects the package"
}
say "hardening-check on the installed programs"
hardening-check "$bindir/corvane" "$bindir/ctrlsim" >"$work/hardening.log" 2>&1 || {
    cat "$work/hardening.log" >&2
    fail "hardening-check finds a missing hardening feature"
}
say "systemd-analyze security $unit"
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 5.0) }' \
    || fail "the kiosk unit's exposure is ${exposure:-unknown}, above 5.0"
say "the kiosk unit's exposure: $exposure"

say "systemd-analyze verify $unit"
systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || {
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify rejects $unit"
}
if grep -q . "$work/verify.log"; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify warns about $unit"
fi

# run_session: the kiosk session as the kiosk user with Xvfb standing in for Xorg; sets
# session (its pid), display, and the terminal's pid.
run_session() {
    local runtime=$work/$kiosk_user/run
    rm -rf "${work:?}/$kiosk_user"
    install -d -o "$kiosk_user" -m 700 "$work/$kiosk_user" "$runtime"
    start_as "$kiosk_user" "$work/session.log" XDG_RUNTIME_DIR="$runtime" \
        PATH="$work/wrap:/usr/bin:/bin" CORVANE_KIOSK_SERVER=/usr/bin/Xvfb \
        "$bindir/corvane-kiosk-session"
    session=$started
    wait_until 30 grep -q 'X server on :' "$work/session.log" \
        || fail "the kiosk session started no X server: $(cat "$work/session.log")"
    display=$(sed -n 's/.*X server on \(:[0-9]*\).*/\1/p' "$work/session.log")
    export XAUTHORITY
    XAUTHORITY=$(echo "$runtime"/corvane-kiosk.*/Xauthority)
    wait_until 30 has_process "$kiosk_user" corvane || fail "the kiosk session started no terminal"
    terminal=$(pgrep -u "$kiosk_user" -x corvane)
    wait_until 30 has_terminal_window "$terminal" \
        || fail "no window of the kiosk terminal: $(cat "$work/session.log")"
}

# session_ends STATUS...: the session script ends with one of the STATUSes and leaves no
# process of the kiosk user behind (no X server).
session_ends() {
    wait_until 30 has_ended "$session" || fail "the kiosk session did not end"
    local status=0
    wait "$session" || status=$?
    [[ " $* " == *" $status "* ]] || fail "the kiosk session ended with $status, not $*: $(cat "$work/session.log")"
    [ -z "$(pgrep -u "$kiosk_user")" ] || fail "processes of $kiosk_user outlived the session: $(pgrep -a -u "$kiosk_user")"
}

# Every program the session starts by name records its command line first, so that the X
# cookie is sought in each command line the session ever had, however short-lived.
install -d -m 0755 "$work/wrap"
: >"$work/command-lines"
chmod 0666 "$work/command-lines"
for program in xauth xset od tr mkfifo mktemp; do
    real_program=$(command -v "$program")
    printf '#!/bin/sh\nprintf "%%s\\n" "$0 $*" >>%s\nexec %s "$@"\n' "$work/command-lines" "$real_program" \
        >"$work/wrap/$program"
    chmod 0755 "$work/wrap/$program"
done

say "the kiosk session: no cookie on a command line, blanking off, Ctrl+X ends it with status 0"
run_session
cookie=$(xauth list | awk '{ print $3; exit }')
[ -n "$cookie" ] || fail "the kiosk session's authority file has no cookie"
grep -q xauth "$work/command-lines" || fail "the command-line record saw no xauth: $(cat "$work/command-lines")"
grep -q "$cookie" "$work/command-lines" && fail "the X cookie was on a command line: $(grep "$cookie" "$work/command-lines")"
[ -z "$(ss -xlpH | grep '@/tmp/.X11-unix' | grep -F "pid=$(pgrep -u "$kiosk_user" -x Xvfb)," )" ] \
    || fail "the kiosk X server listens on an abstract socket"
settings=$(DISPLAY=$display xset q)
grep -q 'timeout:  0 ' <<<"$settings" || fail "the kiosk X server blanks the screen: $settings"
grep -q 'prefer blanking:  no' <<<"$settings" || fail "the kiosk X server prefers blanking: $settings"
# The X server may end with the session before xdotool has let go of it.
DISPLAY=$display xdotool windowfocus --sync "$(terminal_window "$terminal")" key ctrl+x 2>/dev/null || true
session_ends 0

say "the kiosk session: a crash of the terminal is its status"
run_session
kill -SEGV "$terminal"
session_ends 139

say "the kiosk session: a SIGTERM to it ends the terminal and the X server"
run_session
kill -TERM "$session"
# 0 when the terminal ends on SIGTERM as on Ctrl+X, 143 when SIGTERM kills it.
session_ends 0 143

# The kiosk service runs the session with UMask=0002, so that a Config.ini the terminal makes
# is the group's too: the session script keeps it for the terminal (its own runtime files stay
# private all the same).
kiosk_keeps_umask() {
    say "the kiosk session: the terminal keeps the unit's umask"
    local mask
    mask=$(umask)
    umask 0002
    run_session
    umask "$mask"
    grep -q '^Umask:[[:space:]]*0002$' "/proc/$terminal/status" \
        || fail "the kiosk terminal's umask is $(sed -n 's/^Umask:[[:space:]]*//p' "/proc/$terminal/status"), not the unit's 0002"
    [ "$(stat -c %a "$XAUTHORITY")" = 600 ] || fail "the session's authority file is $(stat -c %a "$XAUTHORITY"), not 600"
    DISPLAY=$display xdotool windowfocus --sync "$(terminal_window "$terminal")" key ctrl+x 2>/dev/null || true
    session_ends 0
}

# The package recommends the X server itself, not xserver-xorg, whose recommended
# xserver-xorg-legacy is a set-user-ID root wrapper that the confined kiosk cannot use.
recommends_no_setuid_wrapper() {
    say "the package's Recommends: no set-user-ID X wrapper"
    local recommends
    recommends=$(dpkg-deb -f "$deb" Recommends)
    if tr ',|' '\n\n' <<<"$recommends" | sed 's/[[:space:]]*(.*//; s/^[[:space:]]*//; s/[[:space:]]*$//' \
        | grep -qxE 'xserver-xorg|xserver-xorg-legacy'; then
        fail "the package recommends the set-user-ID X wrapper: $recommends"
    fi
    say "  Recommends: $recommends"
}

# members_create_during_purge [inside]: while the purge runs, a member keeps creating files and
# folders in the configuration folder by their paths, and with "inside" another of the member's
# processes works inside a folder of its own there; the outsider cannot create anything. The
# purge succeeds: what comes by a path stops at once and goes; what the working process keeps
# adding is left only in a folder that root alone may open.
members_create_during_purge() {
    outsider_cannot "create a folder in the configuration folder" "mkdir /etc/opt/corvane/x"
    start_as "$operator" "$work/creator.log" sh -c \
        'i=0; while :; do mkdir -p /etc/opt/corvane/m$i/a 2>/dev/null; : >/etc/opt/corvane/f$i 2>/dev/null; i=$((i + 1)); done'
    creators=("$started")
    purge_inside=${1:-}
    if [ -n "$purge_inside" ]; then
        as_member mkdir /etc/opt/corvane/inside
        start_as "$operator" "$work/worker.log" sh -c \
            'cd /etc/opt/corvane/inside || exit 1; i=0; while :; do mkdir d$i 2>/dev/null; i=$((i + 1)); done'
        creators+=("$started")
    fi
    wait_until 10 test -e /etc/opt/corvane/m5 || fail "the member's creator did not start"
}

members_create_during_purge_after() {
    kill "${creators[@]}" 2>/dev/null || true
    grep . "$work/purge.log" >&2 || true
    purge_leftover=$(find /etc/opt -maxdepth 1 -name '.corvane-purged.*' | head -n 1)
    if [ -z "$purge_inside" ]; then
        [ -z "$purge_leftover" ] || fail "the purge left $purge_leftover though nothing worked inside"
        say "  nothing left"
        return
    fi
    [ -n "$purge_leftover" ] || return 0
    [ "$(stat -c '%U:%G %a' "$purge_leftover")" = "root:root 700" ] \
        || fail "the purge left $purge_leftover $(stat -c '%U:%G %a' "$purge_leftover"), not root's alone"
    say "  left in $purge_leftover (root:root 700): what the member's working process made"
}

kiosk_keeps_umask
unset XAUTHORITY
recommends_no_setuid_wrapper

say "purging while a member creates files in the configuration folder, one process from inside it"
members_create_during_purge inside
dpkg --purge corvane >"$work/purge.log" 2>&1 || {
    cat "$work/purge.log" >&2
    fail "dpkg --purge failed"
}
installed=no
members_create_during_purge_after
[ ! -e /etc/opt/corvane ] || fail "the purge left /etc/opt/corvane"
[ ! -e /opt/corvane ] || fail "the purge left /opt/corvane"
[ ! -e /var/lib/corvane-kiosk ] || fail "the purge left /var/lib/corvane-kiosk"

say "installing again after the purge gives the kiosk user its home"
installed=yes
dpkg -i "$deb" >"$work/reinstall.log" 2>&1 || {
    cat "$work/reinstall.log" >&2
    fail "dpkg -i after the purge failed"
}
[ -d /var/lib/corvane-kiosk ] && [ "$(stat -c %U /var/lib/corvane-kiosk)" = "$kiosk_user" ] \
    || fail "after purge and reinstall /var/lib/corvane-kiosk is missing or not $kiosk_user's"
rm -rf "$purge_leftover"
purge_leftover=
say "purging while a member creates files in the configuration folder by their paths"
members_create_during_purge
dpkg --purge corvane >"$work/purge.log" 2>&1 || {
    cat "$work/purge.log" >&2
    fail "dpkg --purge failed"
}
installed=no
members_create_during_purge_after
[ ! -e /etc/opt/corvane ] || fail "the purge left /etc/opt/corvane"

say "the kiosk service on a real boot"
"$top/packaging/check-boot.sh" "$deb"
