#!/usr/bin/env python3
"""slow_relay.py RATE in|out PROGRAM ARGS...

Starts PROGRAM with its stdin and stdout on a socketpair and relays bytes between it and our
own stdin and stdout, one direction held to RATE bytes a second ("in": what PROGRAM receives,
"out": what it sends). Stands in for a slow peer. Exits with PROGRAM's exit code."""
import os
import select
import socket
import subprocess
import sys
import time


def main():
    rate = int(sys.argv[1])
    slow_in = sys.argv[2] == "in"
    ours, theirs = socket.socketpair()
    child = subprocess.Popen(sys.argv[3:], stdin=theirs, stdout=theirs)
    theirs.close()
    tick = 0.02
    budget_per_tick = max(1, int(rate * tick))
    src_in, dst_in = 0, ours.fileno()      # to PROGRAM
    src_out, dst_out = ours.fileno(), 1    # from PROGRAM
    open_in, open_out = True, True
    next_tick = time.monotonic()
    while open_out:
        now = time.monotonic()
        fds, timeout = [], None
        for fd, live, slow in ((src_in, open_in, slow_in), (src_out, open_out, not slow_in)):
            if not live:
                continue
            if slow and now < next_tick:
                timeout = next_tick - now  # the slow side is looked at again next tick
                continue
            fds.append(fd)
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            slow = (fd == src_in) == slow_in
            data = os.read(fd, budget_per_tick if slow else 65536)
            if not data:
                if fd == src_in:
                    open_in = False
                    ours.shutdown(socket.SHUT_WR)
                else:
                    open_out = False
                continue
            os.write(dst_in if fd == src_in else dst_out, data)
            if slow:
                next_tick = time.monotonic() + tick
    ours.close()
    sys.exit(child.wait())


if __name__ == "__main__":
    main()
