#!/usr/bin/env bash
# The project's commands. Each one installs what is missing, builds, then does its job.
#   ./run.sh demo     start the terminal
#   ./run.sh test     build and run the whole test suite (offscreen)
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          fonts-arphic-uming fonts-arphic-ukai fonts-wqy-zenhei xvfb xauth)

say() { printf '%s\n' "$*" >&2; }

setup() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { say "Need root or sudo to install ${missing[*]}"; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

# build DIR [cmake args...]
build() {
    local dir=$1; shift
    cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
demo)
    setup
    build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        say "No display: the terminal needs one. Under Xvfb run:  xvfb-run -a ./run.sh demo"
        exit 1
    fi
    exec "$top/build/corvane"
    ;;
test)
    setup
    build "$top/build" -DCMAKE_BUILD_TYPE=Debug
    export QT_QPA_PLATFORM=offscreen
    cd "$top/build"
    exec ctest --output-on-failure -j "$(jobs)" "$@"
    ;;
*)
    say "usage: ./run.sh demo | test"
    exit 2
    ;;
esac
