#!/usr/bin/python3
"""Side by side: the terminal and two Modbus ASCII masters a user might pick instead, each
driving the same 19-request poll cycle against its own ctrlsim, all in the same run.

    bench_peers.py BUILD_DIR [--seconds S] [--rounds N]

Each round runs, at once, every program at 300 ms against a simulator paced at 9600 bit/s and
at 110 ms against an unpaced one. Per run: CPU time (user + system of all threads, from
/proc/PID/stat) per request the simulator served, from WARMUP seconds after the start to the
end, so that the libraries' start-up is not spread over the requests (it is given apart, with
the CPU time of the whole run from wait4); resident memory at the end (VmRSS) and at its peak
(VmHWM); and the time from starting the program to the first request the simulator logged. The terminal runs offscreen with its window shown; its
first request goes out one poll interval after start, by design, so its start-up is given both
whole and less that interval.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
WARMUP = 5.0
HERE = os.path.dirname(os.path.abspath(__file__))
MODES = [("paced", 300), ("unpaced", 110)]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Run:
    """One program against its own simulator for a fixed time."""

    def __init__(self, build, program, pace, interval, seconds):
        self.build, self.program, self.pace = build, program, pace
        self.interval, self.seconds = interval, seconds
        self.requests = 0
        self.first_request = None
        self.result = None

    def command(self, work, tty):
        if self.program == "corvane":
            shutil.copy(os.path.join(self.build, "corvane"), work)
            with open(os.path.join(work, "Config.ini"), "w") as f:
                f.write(f"[Main]\nComPort=1\nAddr=1\nInterval={self.interval}\n\n"
                        f"[Ports]\nCOM1={tty}\n")
            return [os.path.join(work, "corvane")]
        if self.program == "pymodbus":
            return ["/usr/bin/python3", os.path.join(HERE, "peers", "pymodbus_master.py"), tty,
                    str(self.interval)]
        return [os.path.join(self.build, "go", "goburrow_master"), tty, str(self.interval)]

    def watch(self, sim, started):
        for line in sim.stdout:
            if line.startswith("REQ "):
                if self.first_request is None:
                    self.first_request = time.monotonic() - started
                self.requests += 1

    def run(self):
        work = tempfile.mkdtemp(prefix="corvane-peers.")
        tty = os.path.join(work, "ctrlsim.tty")
        args = [os.path.join(self.build, "ctrlsim"), "--link", tty, "--static", "--log"]
        if self.pace == "unpaced":
            args.append("--no-pace")
        sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
        try:
            deadline = time.monotonic() + 5
            while not os.path.exists(tty) and time.monotonic() < deadline:
                time.sleep(0.02)
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            started = time.monotonic()
            proc = subprocess.Popen(self.command(work, tty), cwd=work, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            watcher = threading.Thread(target=self.watch, args=(sim, started), daemon=True)
            watcher.start()
            time.sleep(WARMUP)
            cpu_warm = cpu_seconds(proc.pid)
            requests_warm = self.requests
            time.sleep(self.seconds - WARMUP)
            cpu_end = cpu_seconds(proc.pid)
            requests = self.requests
            hwm = status_kb(proc.pid, "VmHWM")
            rss = status_kb(proc.pid, "VmRSS")
            proc.send_signal(signal.SIGTERM)
            try:
                _, _, usage = os.wait4(proc.pid, 0)
            except ChildProcessError:
                usage = None
            proc.returncode = 0
            cpu = usage.ru_utime + usage.ru_stime if usage else float("nan")
            self.result = {
                "cpu_ms": 1000 * (cpu_end - cpu_warm) / max(requests - requests_warm, 1),
                "startup_cpu_ms": 1000 * cpu_warm,
                "whole_cpu_ms": 1000 * cpu / max(requests, 1),
                "hwm_mib": hwm / 1024, "rss_mib": rss / 1024,
                "start_ms": 1000 * self.first_request if self.first_request else float("nan"),
                "requests": requests,
            }
        finally:
            sim.terminate()
            sim.wait()
            shutil.rmtree(work, ignore_errors=True)


def spread(values, fmt):
    values = sorted(values)
    med = statistics.median(values)
    if len(values) == 1:
        return fmt % med
    return (fmt + " (%s to %s)") % (med, fmt % values[0], fmt % values[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    programs = ["corvane", "pymodbus", "goburrow"]

    runs = {}
    for r in range(args.rounds):
        batch = [Run(build, p, pace, iv, args.seconds) for p in programs for pace, iv in MODES]
        threads = [threading.Thread(target=b.run) for b in batch]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for b in batch:
            runs.setdefault((b.program, b.pace), []).append(b.result)
            res = b.result
            print(f"round {r + 1}: {b.program:9} {b.pace:8} {res['requests']:4} requests, "
                  f"CPU {res['cpu_ms']:.3f} ms/request after {WARMUP:.0f} s "
                  f"({res['whole_cpu_ms']:.3f} over the whole run, "
                  f"{res['startup_cpu_ms']:.0f} ms in the first {WARMUP:.0f} s), "
                  f"VmRSS {res['rss_mib']:.1f} MiB, VmHWM {res['hwm_mib']:.1f} MiB, "
                  f"first request {res['start_ms']:.0f} ms", flush=True)

    print(f"\nmedian (min to max) over {args.rounds} round(s) of {args.seconds:.0f} s; "
          "paced: 300 ms, ctrlsim at 9600 bit/s; unpaced: 110 ms, ctrlsim unpaced")
    print("| program | CPU/request paced (ms) | CPU/request unpaced (ms) | RSS at the end (MiB) "
          "| peak RSS (MiB) | start-up to first request (ms) |")
    print("| --- | --- | --- | --- | --- | --- |")
    summary = {}
    for p in programs:
        paced = [x["cpu_ms"] for x in runs[(p, "paced")]]
        free = [x["cpu_ms"] for x in runs[(p, "unpaced")]]
        both = runs[(p, "paced")] + runs[(p, "unpaced")]
        hwm = [x["hwm_mib"] for x in both]
        rss = [x["rss_mib"] for x in both]
        start = [x["start_ms"] for x in runs[(p, "paced")]]
        summary[p] = (statistics.median(paced), statistics.median(free), max(rss))
        start_text = spread(start, "%.0f")
        if p == "corvane":
            start_text += "; less the 300 ms interval: %.0f" % (statistics.median(start) - 300)
        print(f"| {p} | {spread(paced, '%.3f')} | {spread(free, '%.3f')} | "
              f"{spread(rss, '%.1f')} | {spread(hwm, '%.1f')} | {start_text} |")
    best_paced = min(summary["pymodbus"][0], summary["goburrow"][0])
    best_free = min(summary["pymodbus"][1], summary["goburrow"][1])
    ours = summary["corvane"]
    print(f"\nratio corvane / best peer, CPU per request: paced {ours[0] / best_paced:.2f}, "
          f"unpaced {ours[1] / best_free:.2f}")
    ok = ours[0] <= best_paced / 2 and ours[1] <= best_free / 2 and ours[2] <= 30
    print(f"result: CPU/request {ours[0]:.3f} ms paced ({ours[0] / best_paced:.2f} x best peer), "
          f"{ours[1]:.3f} ms unpaced ({ours[1] / best_free:.2f} x); RSS {ours[2]:.1f} MiB")
    print("aim: CPU per request at most half the best peer's, paced and unpaced; "
          "RSS with the window shown <= 30 MiB")
    print(f"verdict: {'met' if ok else 'missed'}")


if __name__ == "__main__":
    sys.exit(main())
