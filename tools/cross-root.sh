#!/bin/bash
# A Debian 12 build root for cross-building the arm64 package on an amd64 machine.
#
# Multiarch packages of one name must have one version on both architectures; the machine's own
# amd64 libraries are often at versions the archive no longer carries for arm64, and installing
# arm64 libraries beside them would upgrade the machine's. The cross toolchain and the arm64
# build dependencies therefore live in a root of their own, kept between runs (the cache), built
# from the same archive the machine uses. Root only.
#   tools/cross-root.sh ROOT   make ROOT (or bring it up to date) and print nothing else
set -euo pipefail
root=${1:?usage: tools/cross-root.sh ROOT}
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
mirror=${mirror:-http://deb.debian.org/debian}
# The build dependencies, as packaging/debian/control names them, resolved for the arm64 side by
# apt-get build-dep inside the root.
top=$(cd "$(dirname "$0")/.." && pwd)

exec 9>"$root.lock"
flock 9
if [ ! -x "$root/usr/bin/apt-get" ]; then
    rm -rf "$root"
    debootstrap --variant=buildd --arch=amd64 bookworm "$root" "$mirror" >"$root.log" 2>&1 || {
        tail -n 20 "$root.log" >&2; exit 1; }
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
fi
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
# The cross toolchain; the build dependencies follow from packaging/debian/control.
tools=(crossbuild-essential-arm64)
stamp=$root/.corvane-control
wanted=$(printf '%s\n' "${tools[*]}"; cat "$top/packaging/debian/control")
if [ "$wanted" != "$(cat "$stamp" 2>/dev/null)" ]; then
    in_root dpkg --add-architecture arm64
    in_root apt-get -q update >>"$root.log" 2>&1
    in_root apt-get -qy --no-install-recommends install "${tools[@]}" >>"$root.log" 2>&1
    mkdir -p "$root/tmp/corvane-control/debian"
    cp "$top/packaging/debian/control" "$root/tmp/corvane-control/debian/control"
    (cd "$root/tmp/corvane-control" && printf 'corvane (0) unstable; urgency=low\n\n  * x\n\n -- x <x@x>  Thu, 01 Jan 1970 00:00:00 +0000\n' >debian/changelog)
    in_root sh -c 'cd /tmp/corvane-control && apt-get -qy --no-install-recommends \
        -o APT::Get::Build-Dep-Automatic=true build-dep -a arm64 -P cross,nocheck ./' \
        >>"$root.log" 2>&1 || { tail -n 20 "$root.log" >&2; exit 1; }
    printf '%s\n' "$wanted" >"$stamp"
fi
