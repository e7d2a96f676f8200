#!/usr/bin/python3
"""Screenshots of two builds of the terminal compared pixel for pixel at matching moments.

    compare_screens.py BUILD_DIR CORVANE_A CORVANE_B OUT_DIR [--cycles N] [--all-well]

Each executable runs on an X server of its own (Xvfb at 1024 x 768 x 24, the xcb platform)
against its own ctrlsim with frozen values (--static), paced at 9600 bit/s and with every reply
started 300 ms late, polling every 1500 ms. For every request of N poll cycles after full-screen
mode (one by default) the whole screen is taken twice: just after the tick has emptied the
step's values and before its reply has come in, and long after the reply has been shown. The
two runs' pictures of the same request and moment must be identical; the pictures are kept in
OUT_DIR (a_<n>_<moment>.png, b_...), with the differing pixel count of each pair in
OUT_DIR/compare.txt. With --all-well the frozen System Alarm word is 0 (ctrlsim --set in:7=0),
so that no alarm waits: the window then shows its plain self, banner-free. Needs Xvfb and
ImageMagick (import, compare).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_peers import start_xvfb, stop_all  # noqa: E402

INTERVAL_MS = 1500
STEPS = 19
# After the tick, before the reply (which starts 300 ms late); and well after the reply.
MOMENTS = [("emptied", 0.05), ("filled", 1.0)]


def run(build, corvane, label, out, cycles, all_well, errors):
    work = tempfile.mkdtemp(prefix="corvane-screens.")
    tty = os.path.join(work, "ctrlsim.tty")
    well = ["--set", "in:7=0"] if all_well else []
    sim = subprocess.Popen([os.path.join(build, "ctrlsim"), "--link", tty, "--static", "--log",
                            "--fault", "delay:300"] + well,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    server, display = start_xvfb()
    proc = None
    try:
        deadline = time.monotonic() + 5
        while not os.path.exists(tty) and time.monotonic() < deadline:
            time.sleep(0.02)
        shutil.copy(corvane, work)
        with open(os.path.join(work, "Config.ini"), "w") as f:
            f.write(f"[Main]\nComPort=1\nAddr=1\nInterval={INTERVAL_MS}\n\n[Ports]\nCOM1={tty}\n")
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=display)
        proc = subprocess.Popen([os.path.join(work, "corvane")], cwd=work, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The first request comes one interval after start, after full-screen mode (1 s).
        n = -1
        for line in sim.stdout:
            if not line.startswith("REQ "):
                continue
            n += 1
            if n >= STEPS * cycles:
                break
            seen = time.monotonic()
            for moment, after in MOMENTS:
                time.sleep(max(0.0, seen + after - time.monotonic()))
                path = os.path.join(out, f"{label}_{n:02d}_{moment}.png")
                subprocess.run(["import", "-display", display, "-window", "root", path],
                               check=True)
    except Exception as e:  # reported with the others, after both runs
        errors.append(f"{label}: {e}")
    finally:
        stop_all(proc, sim, server)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("out")
    parser.add_argument("--cycles", type=int, default=1)
    parser.add_argument("--all-well", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    errors = []
    runs = [threading.Thread(target=run, args=(os.path.abspath(args.build),
                                               os.path.abspath(exe), label, args.out,
                                               args.cycles, args.all_well, errors))
            for label, exe in (("a", args.a), ("b", args.b))]
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    differing = 0
    with open(os.path.join(args.out, "compare.txt"), "w") as report:
        for n in range(STEPS * args.cycles):
            for moment, _ in MOMENTS:
                a = os.path.join(args.out, f"a_{n:02d}_{moment}.png")
                b = os.path.join(args.out, f"b_{n:02d}_{moment}.png")
                result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                                        capture_output=True, text=True)
                pixels = result.stderr.strip()
                report.write(f"request {n:2d} {moment:8} {pixels} pixels differ\n")
                if pixels != "0":
                    differing += 1
                    print(f"request {n} {moment}: {pixels} pixels differ")
    pairs = STEPS * args.cycles * len(MOMENTS)
    print(f"{pairs - differing} of {pairs} pairs identical")
    return 0 if differing == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
