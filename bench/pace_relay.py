#!/usr/bin/python3
"""Puts an unpaced simulator's replies on a pseudo-terminal of its own the way a given sender
does, so that the terminal's reader can be measured against each: requests go through at once,
replies leave at the line's pace (0.9375 ms a character at 9600 bit/s 7N1), written

    exact   a character at a time, each at its time
    usb16   in a USB adapter's frames: every 16 ms what the line has brought by then
    usb1    the same in the adapter's low-latency mode, every 1 ms

    pace_relay.py MODE SIMULATOR_TTY LINK

LINK is made a symbolic link to the pseudo-terminal the terminal opens. SIGTERM ends it.
"""
import math
import os
import select
import signal
import sys
import termios
import time
import tty

CHARACTER = 9 / 9600
FRAMES = {"exact": 0.0, "usb16": 0.016, "usb1": 0.001}


def raw(fd):
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[2] |= termios.CLOCAL | termios.CREAD
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def main():
    mode, sim_path, link = sys.argv[1:4]
    frame = FRAMES[mode]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sim = os.open(sim_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    raw(sim)
    master, slave = os.openpty()
    raw(slave)  # held open, so that the master stays up between the terminal's opens
    os.set_blocking(master, False)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    queue = []  # (due, byte) in order
    line_free = 0.0
    try:
        while True:
            now = time.monotonic()
            write_at = None
            if queue:
                write_at = queue[0][0]
                if frame:
                    # The adapter hands over at its next frame what the line has brought.
                    write_at = max(write_at, math.ceil(write_at / frame) * frame)
            timeout = None if write_at is None else max(0.0, write_at - now)
            readable, _, _ = select.select([sim, master], [], [], timeout)
            now = time.monotonic()
            if master in readable:
                try:
                    os.write(sim, os.read(master, 4096))
                except OSError:
                    pass
            if sim in readable:
                for byte in os.read(sim, 4096):
                    line_free = max(line_free, now)
                    queue.append((line_free, byte))
                    line_free += CHARACTER
            if write_at is None or now < write_at:
                continue
            count = 0
            while count < len(queue) and queue[count][0] <= now:
                count += 1
            try:
                os.write(master, bytes(b for _, b in queue[:count]))
            except OSError:
                pass
            del queue[:count]
    finally:
        if os.path.islink(link):
            os.unlink(link)


if __name__ == "__main__":
    sys.exit(main())
