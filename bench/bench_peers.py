#!/usr/bin/python3
"""Side by side: the terminal, two Modbus ASCII masters a user might pick instead, and the
floors of a bare Qt program doing the same wire work (bench/qtfloor.cpp) and of a bare window
that repaints per request what the terminal's screen repaints, over the terminal's own link
(bench/displayfloor.cpp, the display floor),
each driving the same 19-request poll cycle against its own ctrlsim, all in the same run.

    bench_peers.py BUILD_DIR [--seconds S] [--rounds N] [--corvane PATH]

Each round runs, at once, every program at 300 ms against a simulator paced at 9600 bit/s and
at 110 ms against an unpaced one. The terminal runs twice: on an X server of its own (Xvfb at
1024 x 768 x 24, the xcb platform, as on a panel PC), where the X server's CPU time is counted
beside the terminal's, and offscreen (no display at all). Per run: CPU time (user + system of
all threads, from /proc/PID/stat) per request the simulator served, from WARMUP seconds after
the start to the end, so that the libraries' start-up is not spread over the requests (it is
given apart, with the CPU time of the whole run from wait4); memory at the end (Pss and the
anonymous memory from smaps_rollup, which count what the process owns, and VmRSS)
and at its peak (VmHWM); and the time from starting the program to the first request the
simulator logged. The terminal's first request goes out one poll interval after start, by
design, so its start-up is given both whole and less that interval. --corvane runs another
build of the terminal in its place (to set a change against the build before it).

The terminal's reader thread (corvane-read) is measured too: its wake-ups per request, the
voluntary context switches from /proc/PID/task/TID/status, against ctrlsim paced (which sends on
whole-millisecond steps) and, offscreen at 300 ms, against an unpaced ctrlsim whose replies
bench/pace_relay.py puts on the line exactly at its pace and in a USB adapter's 16 ms and 1 ms
frames. The display floor runs on an X server of its own like the terminal, its X server's CPU
time counted beside its own.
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
# Senders other than ctrlsim's own pace, put on the line by bench/pace_relay.py: offscreen, paced.
RELAYED = ["exact", "usb16", "usb1"]
SCREEN = "1024x768x24"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_kb(pid, name, key):
    """A figure in kB from /proc/PID/NAME, 0 when the process or the key is gone."""
    try:
        with open(f"/proc/{pid}/{name}") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rollup_kb(pid, key):
    """A figure of /proc/PID/smaps_rollup: Pss (the process's share of what it maps) or
    Anonymous (what it alone owns: heap, stacks, images)."""
    return proc_kb(pid, "smaps_rollup", key)


def status_kb(pid, key):
    return proc_kb(pid, "status", key)


def reader_switches(pid):
    """Voluntary context switches of the terminal's reader thread, None when there is none."""
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() != "corvane-read":
                    continue
            return proc_kb(f"{pid}/task/{task}", "status", "voluntary_ctxt_switches")
    except OSError:
        pass
    return None


def stop_all(*processes):
    """Ends each process that was started (None for one that was not) and waits for it."""
    for p in processes:
        if p:
            p.terminate()
            p.wait()


class Run:
    """One program against its own simulator for a fixed time."""

    def __init__(self, build, program, pace, interval, seconds, corvane=None, relay=None):
        self.build, self.program, self.pace = build, program, pace
        self.relay = relay
        self.corvane = corvane
        self.interval, self.seconds = interval, seconds
        self.requests = 0
        self.first_request = None
        self.result = None

    def command(self, work, tty):
        if self.program.startswith("corvane"):
            shutil.copy(self.corvane or os.path.join(self.build, "corvane"),
                        os.path.join(work, "corvane"))
            with open(os.path.join(work, "Config.ini"), "w") as f:
                f.write(f"[Main]\nComPort=1\nAddr=1\nInterval={self.interval}\n\n"
                        f"[Ports]\nCOM1={tty}\n")
            return [os.path.join(work, "corvane")]
        if self.program == "pymodbus":
            return ["/usr/bin/python3", os.path.join(HERE, "peers", "pymodbus_master.py"), tty,
                    str(self.interval)]
        if self.program in ("qtfloor", "displayfloor-x"):
            name = self.program.partition("-")[0]
            return [os.path.join(self.build, "bench", name), tty, str(self.interval)]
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
        if self.pace == "unpaced" or self.relay:
            args.append("--no-pace")
        sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
        xserver = relay = None
        try:
            deadline = time.monotonic() + 5
            while not os.path.exists(tty) and time.monotonic() < deadline:
                time.sleep(0.02)
            if self.relay:
                paced_tty = os.path.join(work, "relay.tty")
                relay = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "pace_relay.py"),
                                          self.relay, tty, paced_tty])
                while not os.path.exists(paced_tty) and time.monotonic() < deadline:
                    time.sleep(0.02)
                tty = paced_tty
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            if self.program in ("corvane-x", "displayfloor-x"):
                xserver = start_xvfb()
                env.update(QT_QPA_PLATFORM="xcb", DISPLAY=xserver[1])
            started = time.monotonic()
            proc = subprocess.Popen(self.command(work, tty), cwd=work, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            watcher = threading.Thread(target=self.watch, args=(sim, started), daemon=True)
            watcher.start()
            time.sleep(WARMUP)
            switches_warm = reader_switches(proc.pid)
            cpu_warm = cpu_seconds(proc.pid)
            x_warm = cpu_seconds(xserver[0].pid) if xserver else 0
            requests_warm = self.requests
            time.sleep(self.seconds - WARMUP)
            cpu_end = cpu_seconds(proc.pid)
            x_end = cpu_seconds(xserver[0].pid) if xserver else 0
            requests = self.requests
            switches_end = reader_switches(proc.pid)
            hwm = status_kb(proc.pid, "VmHWM")
            rss = status_kb(proc.pid, "VmRSS")
            pss = rollup_kb(proc.pid, "Pss")
            anon = rollup_kb(proc.pid, "Anonymous")
            proc.send_signal(signal.SIGTERM)
            try:
                _, _, usage = os.wait4(proc.pid, 0)
            except ChildProcessError:
                usage = None
            proc.returncode = 0
            cpu = usage.ru_utime + usage.ru_stime if usage else float("nan")
            served = max(requests - requests_warm, 1)
            self.result = {
                "cpu_ms": 1000 * (cpu_end - cpu_warm) / served,
                "x_cpu_ms": 1000 * (x_end - x_warm) / served,
                "startup_cpu_ms": 1000 * cpu_warm,
                "whole_cpu_ms": 1000 * cpu / max(requests, 1),
                "hwm_mib": hwm / 1024, "rss_mib": rss / 1024,
                "pss_mib": pss / 1024, "anon_mib": anon / 1024,
                "start_ms": 1000 * self.first_request if self.first_request else float("nan"),
                "requests": requests,
                "wakeups": ((switches_end - switches_warm) / served
                            if switches_warm is not None and switches_end is not None
                            else float("nan")),
            }
        finally:
            if relay:
                relay.terminate()
                relay.wait()
            sim.terminate()
            sim.wait()
            if xserver:
                xserver[0].terminate()
                xserver[0].wait()
            shutil.rmtree(work, ignore_errors=True)


def start_xvfb():
    """An X server on a display it picks itself: (process, display name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def spread(values, fmt):
    values = sorted(values)
    med = statistics.median(values)
    if len(values) == 1:
        return fmt % med
    return (fmt + " (%s to %s)") % (med, fmt % values[0], fmt % values[-1])


LABELS = {
    "corvane-x": "corvane on Xvfb, terminal + X server",
    "corvane-x/terminal": "corvane on Xvfb, terminal alone",
    "corvane-x/server": "corvane on Xvfb, X server alone",
    "corvane": "corvane offscreen",
    "displayfloor-x": "display floor on Xvfb (bench/displayfloor.cpp), program + X server",
    "qtfloor": "qtfloor (bare Qt, same wire work, no window)",
    "pymodbus": "pymodbus",
    "goburrow": "goburrow",
}


def cpu_of(result, part):
    if part == "terminal":
        return result["cpu_ms"]
    if part == "server":
        return result["x_cpu_ms"]
    return result["cpu_ms"] + result["x_cpu_ms"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corvane", help="the terminal's executable (default BUILD/corvane)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    corvane = os.path.abspath(args.corvane) if args.corvane else None
    programs = ["corvane-x", "corvane", "displayfloor-x", "qtfloor", "pymodbus", "goburrow"]

    runs = {}
    for r in range(args.rounds):
        batch = [Run(build, p, pace, iv, args.seconds, corvane)
                 for p in programs for pace, iv in MODES]
        batch += [Run(build, "corvane", "relay-" + mode, 300, args.seconds, corvane, mode)
                  for mode in RELAYED]
        threads = [threading.Thread(target=b.run) for b in batch]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for b in batch:
            runs.setdefault((b.program, b.pace), []).append(b.result)
            res = b.result
            server = (f", X server {res['x_cpu_ms']:.3f} ms/request"
                      if b.program.endswith("-x") else "")
            reader = (f", reader {res['wakeups']:.1f} wake-ups/request"
                      if b.program.startswith("corvane") else "")
            print(f"round {r + 1}: {b.program:9} {b.pace:12} {res['requests']:4} requests, "
                  f"CPU {res['cpu_ms']:.3f} ms/request after {WARMUP:.0f} s{server}{reader} "
                  f"({res['whole_cpu_ms']:.3f} over the whole run, "
                  f"{res['startup_cpu_ms']:.0f} ms in the first {WARMUP:.0f} s), "
                  f"VmRSS {res['rss_mib']:.1f} MiB, VmHWM {res['hwm_mib']:.1f} MiB, "
                  f"first request {res['start_ms']:.0f} ms", flush=True)

    # A ratio is taken within each round, where the programs ran at the same time; a program on
    # an X server is counted with it.
    def ratios(row, to, pace):
        program, _, part = row.partition("/")
        ours = [cpu_of(x, part) for x in runs[(program, pace)]]
        theirs = [cpu_of(x, "") for x in runs[(to, pace)]]
        return [a / b for a, b in zip(ours, theirs) if b > 0]

    print(f"\nmedian (min to max) over {args.rounds} round(s) of {args.seconds:.0f} s; "
          "paced: 300 ms, ctrlsim at 9600 bit/s (whole-millisecond steps); unpaced: 110 ms, "
          f"ctrlsim unpaced; Xvfb at {SCREEN}")
    print("| program | CPU/request paced (ms) | CPU/request unpaced (ms) "
          "| x display floor paced / unpaced | x pymodbus paced / unpaced "
          "| reader wake-ups/request paced / unpaced "
          "| Pss at the end (MiB) | anonymous at the end (MiB) | RSS at the end (MiB) "
          "| peak RSS (MiB) | start-up to first request (ms) |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    rows = ["corvane-x", "corvane-x/terminal", "corvane-x/server", "corvane", "displayfloor-x",
            "qtfloor", "pymodbus", "goburrow"]
    for row in rows:
        program, _, part = row.partition("/")
        paced = [cpu_of(x, part) for x in runs[(program, "paced")]]
        free = [cpu_of(x, part) for x in runs[(program, "unpaced")]]
        cells = [spread(paced, "%.3f"), spread(free, "%.3f")]
        for to in ("displayfloor-x", "pymodbus"):
            if program == to and not part:
                cells.append("1")
            else:
                cells.append(spread(ratios(row, to, "paced"), "%.2f") + " / "
                             + spread(ratios(row, to, "unpaced"), "%.2f"))
        if program.startswith("corvane") and not part:
            cells.append(spread([x["wakeups"] for x in runs[(program, "paced")]], "%.1f") + " / "
                         + spread([x["wakeups"] for x in runs[(program, "unpaced")]], "%.1f"))
        else:
            cells.append("")
        if part:
            cells += ["", "", "", "", ""]
        else:
            both = runs[(program, "paced")] + runs[(program, "unpaced")]
            start = [x["start_ms"] for x in runs[(program, "paced")]]
            start_text = spread(start, "%.0f")
            if program.startswith("corvane"):
                start_text += "; less the 300 ms interval: %.0f" % (statistics.median(start) - 300)
            cells += [spread([x["pss_mib"] for x in both], "%.1f"),
                      spread([x["anon_mib"] for x in both], "%.1f"),
                      spread([x["rss_mib"] for x in both], "%.1f"),
                      spread([x["hwm_mib"] for x in both], "%.1f"), start_text]
        print(f"| {LABELS[row]} | " + " | ".join(cells) + " |")

    print("\nthe terminal's reader against other senders (offscreen, 300 ms, an unpaced ctrlsim "
          "behind bench/pace_relay.py):")
    print("| sender | reader wake-ups/request | CPU/request (ms) |")
    print("| --- | --- | --- |")
    senders = [("whole-millisecond steps (ctrlsim paced)", "paced")]
    senders += [(mode, "relay-" + mode) for mode in RELAYED]
    for name, pace in senders:
        print(f"| {name} | {spread([x['wakeups'] for x in runs[('corvane', pace)]], '%.1f')} "
              f"| {spread([x['cpu_ms'] for x in runs[('corvane', pace)]], '%.3f')} |")

    med = statistics.median
    x_paced = med(ratios("corvane-x", "pymodbus", "paced"))
    floor_paced = med(ratios("corvane-x", "displayfloor-x", "paced"))
    floor_free = med(ratios("corvane-x", "displayfloor-x", "unpaced"))
    x_cpu = {pace: med([cpu_of(x, "") for x in runs[("corvane-x", pace)]])
             for pace, _ in MODES}
    wakeups = med([x["wakeups"] for x in runs[("corvane-x", "paced")]])
    wakeups_by = {pace: med([x["wakeups"] for x in runs[("corvane", pace)]])
                  for _, pace in senders}
    pss = max(x["pss_mib"] for key in runs if key[0] == "corvane-x" for x in runs[key])
    ok = floor_paced <= 1.2 and x_paced <= 0.45 and wakeups <= 8 and floor_free <= 1.1
    print(f"result: on Xvfb (terminal + X server) paced {x_cpu['paced']:.3f} ms/request "
          f"({floor_paced:.2f} x the display floor, {x_paced:.2f} x pymodbus), unpaced "
          f"{x_cpu['unpaced']:.3f} ({floor_free:.2f} x the display floor); reader "
          f"{wakeups:.1f} wake-ups/request against ctrlsim paced ("
          + ", ".join(f"{name.split(' (')[0]} {wakeups_by[pace]:.1f}" for name, pace in senders)
          + f" offscreen); Pss on Xvfb {pss:.1f} MiB")
    print("aim: on Xvfb, terminal + X server: paced at most 1.2 x the display floor and 0.45 x "
          "pymodbus, its reader at most 8 wake-ups/request against ctrlsim paced; unpaced at "
          "most 1.1 x the display floor")
    print(f"verdict: {'met' if ok else 'missed'}")


if __name__ == "__main__":
    sys.exit(main())
