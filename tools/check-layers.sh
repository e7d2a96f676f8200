#!/usr/bin/env bash
# Shows that the build keeps the layers: in a copy of the tree (build-layers/), each forbidden
# change is made in turn, the build must stop, and the line that stops it is shown. The copy's
# build is first made clean, so that every stop is the change's doing.
#   tools/check-layers.sh [change...]     (CORVANE_JOBS caps the parallel jobs)
# Exits 1 when a forbidden change builds or the unchanged copy does not.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$top/build-layers
src=$work/src
jobs=${CORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Every change puts a header and a function of its own in terminal/, so that it does not depend
# on what terminal/ holds today, and reaches up to them from link/.
higher() {
    printf '#pragma once\nvoid corvaneSneak();\n' >"$src/terminal/Sneak.h"
    printf '#include "terminal/Sneak.h"\nvoid corvaneSneak() {}\n' >"$src/terminal/Sneak.cpp"
}
from_link() { higher; printf '%b\nvoid corvaneSneakUp() {}\n' "$1" >"$src/link/SneakUp.cpp"; }

change() {
    case $1 in
    inl)        from_link '#include "SneakUp.inl"'
                printf '#include "../terminal/Sneak.h"\n' >"$src/link/SneakUp.inl" ;;
    no-suffix)  from_link '#include "SneakUp"'
                printf '#include <terminal/Sneak.h>\n' >"$src/link/SneakUp" ;;
    declared)   higher
                printf 'void corvaneSneak();\nvoid corvaneSneakUp() { corvaneSneak(); }\n' \
                    >"$src/link/SneakUp.cpp" ;;
    dot-dot)    from_link '#include "../terminal/Sneak.h"' ;;
    absolute)   from_link "#include \"$src/terminal/Sneak.h\"" ;;
    folder)     from_link '#include <terminal/Sneak.h>' ;;
    qt-gui)     from_link '#include <QColor>' ;;
    qt-gui-path) from_link '#include <QtGui/qcolor.h>' ;;
    digraph)    from_link '%:include "../terminal/Sneak.h"' ;;
    spliced)    from_link '#inc\\\nlude "../terminal/Sneak.h"' ;;
    commented)  from_link '#/* */include "../terminal/Sneak.h"' ;;
    nul)        from_link '#include "SneakUp.inl"'
                printf '// \0\n#include "../terminal/Sneak.h"\n' >"$src/link/SneakUp.inl" ;;
    links-up)   echo 'target_link_libraries(link PUBLIC terminal)' >>"$src/link/CMakeLists.txt" ;;
    links-gui)  echo 'target_link_libraries(link PUBLIC Qt6::Gui)' >>"$src/link/CMakeLists.txt" ;;
    *) echo "unknown change: $1" >&2; return 2 ;;
    esac
}
all=(inl no-suffix declared dot-dot absolute folder qt-gui qt-gui-path digraph spliced commented
     nul links-up links-gui)

build() { cmake -S "$src" -B "$work/build" -G Ninja >"$work/out" 2>&1 &&
          cmake --build "$work/build" -j "$jobs" >>"$work/out" 2>&1; }

rm -rf "$src"
mkdir -p "$src"
tar -C "$top" --exclude='./build*' --exclude=./.git --exclude=./fuzz/out -cf - . | tar -C "$src" -xf -
git -C "$src" init -q && git -C "$src" add -A &&
    git -C "$src" -c user.name=check -c user.email=check@localhost commit -qm unchanged
if ! cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$work/out" 2>&1 ||
        ! cmake --build "$work/build" -j "$jobs" >>"$work/out" 2>&1; then
    tail -n 20 "$work/out"
    echo "the unchanged copy does not build" >&2
    exit 1
fi

status=0
for name in "${@:-${all[@]}}"; do
    change "$name" || exit 2
    if build; then
        printf '%-12s BUILT\n' "$name"
        status=1
    else
        # The check's own line, the linker's, or the configuration's message.
        said=$(grep -m1 -E 'error: |undefined reference|^  [a-z]+ links ' "$work/out" ||
               tail -n 1 "$work/out")
        printf '%-12s refused: %s\n' "$name" "$(sed -e "s|^$src/||" -e 's/^ *//' <<<"$said")"
    fi
    git -C "$src" checkout -q -- . && git -C "$src" clean -fdq
done
build || { echo "the copy does not build again after the changes" >&2; status=1; }
exit $status
