#!/usr/bin/python3
"""Where a running process's resident memory is, from /proc/PID/smaps.

    smaps_breakdown.py PID [--top N] [--mappings]

Prints the resident total split into anonymous pages (heap, stacks, images, written pages of
libraries) and file pages, then the resident kB per file or kind of mapping ("[heap]",
"[anon]" for unnamed ones), largest first, with the anonymous part of each; --mappings lists
the single mappings too, with their permissions and size.
"""
import argparse
import collections
import re

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$")
FIGURES = ("Size", "Rss", "Anonymous")


def read_mappings(pid):
    mappings = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            header = HEADER.match(line)
            if header:
                path = header.group(2).strip() or "[anon]"
                mappings.append({"perms": header.group(1), "name": path.rsplit("/", 1)[-1],
                                 **{key: 0 for key in FIGURES}})
                continue
            key, _, rest = line.partition(":")
            if key in FIGURES and mappings:
                mappings[-1][key] = int(rest.split()[0])
    return mappings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pid", type=int)
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--mappings", action="store_true")
    args = parser.parse_args()

    mappings = read_mappings(args.pid)
    rss = sum(m["Rss"] for m in mappings)
    anonymous = sum(m["Anonymous"] for m in mappings)
    print(f"resident {rss} kB: anonymous {anonymous} kB, file pages {rss - anonymous} kB")

    by_name = collections.defaultdict(collections.Counter)
    for m in mappings:
        by_name[m["name"]].update({key: m[key] for key in FIGURES})
    print(f"{'kB':>7} {'anon kB':>8}  file or kind")
    for name, figures in sorted(by_name.items(), key=lambda item: -item[1]["Rss"])[:args.top]:
        print(f"{figures['Rss']:7d} {figures['Anonymous']:8d}  {name}")

    if args.mappings:
        print(f"\n{'kB':>7} {'anon kB':>8} {'size kB':>8} perms  file or kind")
        for m in sorted(mappings, key=lambda m: -m["Rss"])[:args.top]:
            print(f"{m['Rss']:7d} {m['Anonymous']:8d} {m['Size']:8d} {m['perms']}  {m['name']}")


if __name__ == "__main__":
    main()
