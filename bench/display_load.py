#!/usr/bin/python3
"""What the terminal costs on a real display, as an operator runs it: its CPU time as a share of
one core, with the X server's beside it, and its memory, at the default poll interval of
3000 ms against a simulator paced at 9600 bit/s and at 110 ms against an unpaced one.

    display_load.py BUILD_DIR [--seconds S] [--runs N]

Each of the N runs per interval (2 by default, all at once) has an X server of its own (Xvfb at
1024 x 768 x 24, the xcb platform) and its own ctrlsim with frozen values. Every 10 s the CPU
time (user + system of all threads) of the terminal and of its X server and the terminal's
Pss (its share of all it maps, from smaps_rollup) are read from /proc. The share of one core is taken over each whole minute after the
first (start-up and the first poll cycle left out; a shorter run takes its second half as one
window), the spread over those minutes and runs; memory is Pss from the first minute on, and
the peak resident set, VmHWM. The last lines are a table for users and the lines "result:" and "aim:".
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_peers import (CLK_TCK, cpu_seconds, rollup_kb, spread, start_xvfb,  # noqa: E402
                         status_kb, stop_all)

MODES = [(3000, "paced"), (110, "unpaced")]
SAMPLE = 10.0


class Load:
    def __init__(self, build, interval, pace, seconds):
        self.build, self.interval, self.pace, self.seconds = build, interval, pace, seconds
        self.samples = []  # (t, terminal CPU s, X server CPU s, Pss kB)
        self.hwm_kb = 0
        self.error = None

    def run(self):
        work = tempfile.mkdtemp(prefix="corvane-load.")
        tty = os.path.join(work, "ctrlsim.tty")
        args = [os.path.join(self.build, "ctrlsim"), "--link", tty, "--static"]
        if self.pace == "unpaced":
            args.append("--no-pace")
        sim = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server, proc = None, None
        try:
            server, display = start_xvfb()
            deadline = time.monotonic() + 5
            while not os.path.exists(tty) and time.monotonic() < deadline:
                time.sleep(0.02)
            shutil.copy(os.path.join(self.build, "corvane"), work)
            with open(os.path.join(work, "Config.ini"), "w") as f:
                f.write(f"[Main]\nComPort=1\nAddr=1\nInterval={self.interval}\n\n"
                        f"[Ports]\nCOM1={tty}\n")
            env = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=display)
            started = time.monotonic()
            proc = subprocess.Popen([os.path.join(work, "corvane")], cwd=work, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t = 0.0
            while t < self.seconds:
                t += SAMPLE
                time.sleep(max(0.0, started + t - time.monotonic()))
                self.samples.append((t, cpu_seconds(proc.pid), cpu_seconds(server.pid),
                                     rollup_kb(proc.pid, "Pss")))
            self.hwm_kb = status_kb(proc.pid, "VmHWM")
        except Exception as e:  # reported after all runs
            self.error = str(e)
        finally:
            stop_all(proc, sim, server)
            shutil.rmtree(work, ignore_errors=True)

    def windows(self):
        """CPU shares of one core (terminal, X server) per window after the first minute."""
        reference = 60.0 if self.seconds >= 120 else self.seconds / 2
        length = 60.0 if self.seconds >= 120 else self.seconds - reference
        by_time = {t: (a, b) for t, a, b, _ in self.samples}
        shares = []
        start = reference
        while start + length <= self.seconds + 1e-6:
            a0, b0 = by_time[round(start / SAMPLE) * SAMPLE]
            a1, b1 = by_time[round((start + length) / SAMPLE) * SAMPLE]
            shares.append((100 * (a1 - a0) / length, 100 * (b1 - b0) / length))
            start += length
        return reference, shares


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    seconds = max(SAMPLE * 2, round(args.seconds / SAMPLE) * SAMPLE)

    loads = [Load(build, iv, pace, seconds) for iv, pace in MODES for _ in range(args.runs)]
    threads = [threading.Thread(target=x.run) for x in loads]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = [x.error for x in loads if x.error]
    if failed:
        print("\n".join(failed), file=sys.stderr)
        return 1

    print(f"on Xvfb {'1024x768x24'}, {args.runs} run(s) of {seconds:.0f} s per interval, "
          f"sampled every {SAMPLE:.0f} s; CPU time resolution 1/{CLK_TCK} s")
    rows = []
    for iv, pace in MODES:
        runs = [x for x in loads if x.interval == iv]
        terminal, server, both, rss, hwm = [], [], [], [], []
        for n, x in enumerate(runs):
            reference, shares = x.windows()
            terminal += [a for a, _ in shares]
            server += [b for _, b in shares]
            both += [a + b for a, b in shares]
            rss += [kb / 1024 for t, _, _, kb in x.samples if t >= reference]
            hwm.append(x.hwm_kb / 1024)
            print(f"{iv} ms ({pace}) run {n + 1}: CPU % of one core per window after "
                  f"{reference:.0f} s, terminal + X server: "
                  + ", ".join(f"{a + b:.2f}" for a, b in shares)
                  + f"; Pss {rss[-1]:.1f} MiB at the end, VmHWM {hwm[-1]:.1f} MiB")
        rows.append((iv, pace, both, terminal, server, rss, hwm))

    print("\n| poll interval | CPU, share of one core (terminal + X server) | of it the terminal "
          "| of it the X server | memory (Pss, the terminal's share) | resident at its peak (start-up) |")
    print("| --- | --- | --- | --- | --- | --- |")
    for iv, pace, both, terminal, server, rss, hwm in rows:
        line = "ctrlsim paced at 9600 bit/s" if pace == "paced" else "ctrlsim unpaced"
        print(f"| {iv} ms ({line}) | {spread(both, '%.2f')} % | {spread(terminal, '%.2f')} % "
              f"| {spread(server, '%.2f')} % | {spread(rss, '%.1f')} MiB "
              f"| {spread(hwm, '%.1f')} MiB |")
    med = statistics.median
    print("\nresult: " + "; ".join(
        f"{iv} ms: CPU {med(both):.2f} % of one core (terminal + X server), "
        f"Pss {med(rss):.1f} MiB" for iv, _, both, _, _, rss, _ in rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
