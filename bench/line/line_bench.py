#!/usr/bin/env python3
"""The received-byte path from a real line into a 24x80 ANSI screen, beside libvterm.

line_bench.py BIN_DIR [PLAIN_MB (25)] [COLOUR_MB (17)] [ROUNDS (3)]

Two streams made here (plain scrolling text; coloured text with SGR, cursor addressing and
erases) go (a) from a file through zt-replay, (b) from a TCP server on 127.0.0.1 through the
Telnet driver, (c) through a pseudo-terminal and the serial driver; libvterm (vterm_feed)
reads the same bytes from the same kind of line. Each case runs ROUNDS times and the best
time counts; (a) has the program's start (zt-replay on an empty file) taken off. The screen
zt-replay ends with is compared with the one the file gives, so a run that lost bytes shows.
System calls come from one more run under strace -f -c. MB are 10^6 bytes.
"""
import fcntl
import os
import random
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

BIN = sys.argv[1]
PLAIN_MB = float(sys.argv[2]) if len(sys.argv) > 2 else 25
COLOUR_MB = float(sys.argv[3]) if len(sys.argv) > 3 else 17
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 3
REPLAY = os.path.join(BIN, "zt-replay")
VTERM = os.path.join(BIN, "vterm_feed")
HAVE_STRACE = shutil.which("strace") is not None

WORDS = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
         "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et"]


def plain_stream(size):
    r = random.Random(1)
    parts, n = [], 0
    while n < size:
        line = " ".join(r.choice(WORDS) for _ in range(r.randint(3, 12))) + "\r\n"
        parts.append(line)
        n += len(line)
    return "".join(parts).encode()


def colour_stream(size):
    r = random.Random(2)
    parts, n = [], 0
    while n < size:
        k = r.randrange(8)
        if k == 0:
            s = "\x1b[%d;%dH" % (r.randint(1, 24), r.randint(1, 80))
        elif k == 1:
            s = "\x1b[%d;%dm" % (30 + r.randrange(8), 40 + r.randrange(8))
        elif k == 2:
            s = "\x1b[K" if r.random() < 0.5 else "\x1b[1;33m"
        elif k == 3:
            s = "\x1b[2J" if r.randrange(16) == 0 else "\x1b[0m"
        else:
            s = " ".join(r.choice(WORDS) for _ in range(r.randint(1, 6))) + " "
            if r.randrange(4) == 0:
                s += "\r\n"
        parts.append(s)
        n += len(s)
    return "".join(parts).encode()


def run_timed(argv, stdin=None):
    t0 = time.perf_counter()
    p = subprocess.run(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return time.perf_counter() - t0, p.stdout, p.returncode, p.stderr


def syscalls(argv, stdin=None, feed=None):
    """System calls of argv (all its threads), counted by strace; feed() runs the far end."""
    if not HAVE_STRACE:
        return None
    out = tempfile.mktemp(prefix="strace.", dir=WORK)
    p = subprocess.Popen(["strace", "-f", "-c", "-o", out] + argv, stdin=stdin,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if feed:
        feed(p)
    p.wait()
    return strace_total(out)


def strace_total(out):
    """The total number of calls in the summary strace -c wrote to out."""
    total = None
    with open(out) as f:
        for line in f:
            cols = line.split()
            if cols and cols[-1] == "total":
                total = int(cols[3])
    return total


# ---- (a) a file ---------------------------------------------------------------------------

def case_file(path, size):
    best = min(run_timed([REPLAY, "--emulation", "ANSI", path])[0] for _ in range(ROUNDS))
    start = min(run_timed([REPLAY, "--emulation", "ANSI", EMPTY])[0] for _ in range(ROUNDS))
    _, screen, _, _ = run_timed([REPLAY, "--emulation", "ANSI", path])
    calls = syscalls([REPLAY, "--emulation", "ANSI", path])
    calls_empty = syscalls([REPLAY, "--emulation", "ANSI", EMPTY])
    vt = []
    for _ in range(ROUNDS):
        with open(path, "rb") as f:
            vt.append(run_timed([VTERM, "24", "80"], stdin=f)[0])
    with open(EMPTY, "rb") as f:
        vt0 = min(run_timed([VTERM, "24", "80"], stdin=f)[0] for _ in range(ROUNDS))
    per_byte = None if calls is None else max(calls - (calls_empty or 0), 0) / size
    return size / max(best - start, 1e-9) / 1e6, size / max(min(vt) - vt0, 1e-9) / 1e6, per_byte, screen


# ---- (b) a TCP server through the Telnet driver -------------------------------------------

def serve_once(data, start_client):
    """A TCP server on 127.0.0.1 that sends data to its one client and closes; answers the
    time from the accept to the client's end, and the client's output."""
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    port = srv.getsockname()[1]
    proc = start_client(port)
    srv.settimeout(60)
    conn, _ = srv.accept()
    srv.close()
    t0 = time.perf_counter()
    conn.sendall(data)
    conn.shutdown(socket.SHUT_WR)
    # What the client sends (option answers) is read and dropped until it hangs up.
    conn.settimeout(120)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    out, _ = proc.communicate()
    t1 = time.perf_counter()
    conn.close()
    return t1 - t0, out


def replay_telnet(port):
    return subprocess.Popen([REPLAY, "--line", "telnet:127.0.0.1:%d" % port, "--emulation", "ANSI"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def vterm_socket(port):
    s = socket.create_connection(("127.0.0.1", port))
    p = subprocess.Popen([VTERM, "24", "80"], stdin=s.fileno(), stdout=subprocess.PIPE)
    s.close()
    return p


def best_of(run_once):
    """The best time of ROUNDS runs of run_once() -> (seconds, screen), with its screen."""
    return min((run_once() for _ in range(ROUNDS)), key=lambda r: r[0])


def case_telnet(data):
    best, screen = best_of(lambda: serve_once(data, replay_telnet))
    vt = best_of(lambda: serve_once(data, vterm_socket))[0]
    calls = None
    if HAVE_STRACE:
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        port = srv.getsockname()[1]

        def feed(p):
            conn, _ = srv.accept()
            conn.sendall(data)
            conn.shutdown(socket.SHUT_WR)
            try:
                while conn.recv(65536):
                    pass
            except OSError:
                pass
            conn.close()
        calls = syscalls([REPLAY, "--line", "telnet:127.0.0.1:%d" % port, "--emulation", "ANSI"], feed=feed)
        srv.close()
    return len(data) / best / 1e6, len(data) / vt / 1e6, None if calls is None else calls / len(data), screen


# ---- (c) a pseudo-terminal through the serial driver ---------------------------------------

def pty_once(data, argv_for):
    master, slave = os.openpty()
    name = os.ttyname(slave)
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[4] = attrs[5] = termios.B9600
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(argv_for(name), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    # The far end starts once the line is set up (its speed changed from ours); the opening side
    # drops what the pty holds right after it set the speed, so the stream waits a while longer
    # (a loaded machine can take its time between the two; the wait is not timed).
    deadline = time.time() + 30
    while time.time() < deadline and termios.tcgetattr(slave)[5] == termios.B9600:
        time.sleep(0.01)
    time.sleep(1.0)
    t0 = time.perf_counter()
    view = memoryview(data)
    while view:
        r, w, _ = select.select([master], [master], [], 10)
        if r:
            try:
                os.read(master, 65536)  # what the terminal answers is dropped
            except OSError:
                pass
        if w:
            n = os.write(master, view[:65536])
            view = view[n:]
    # The line is hung up once the far side has read everything (a hang-up drops what it
    # still holds): our own descriptor of the line shows what waits in its input queue. The
    # kernel moves written bytes into that queue in its own time, so an empty queue counts
    # only once it stays empty for a while; that wait is not timed.
    def waiting():
        return struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0"))[0]
    emptied = None
    while True:
        now = time.perf_counter()
        if waiting() > 0:
            emptied = None
        elif emptied is None:
            emptied = now
        elif now - emptied >= 0.1:
            break
        time.sleep(0.001)
    hangup = time.perf_counter()
    os.close(slave)
    os.close(master)
    out, _ = proc.communicate()
    return (emptied - t0) + (time.perf_counter() - hangup), out


def case_pty(data):
    replay = lambda name: [REPLAY, "--line", "serial:%s,115200" % name, "--emulation", "ANSI"]
    vterm = lambda name: ["sh", "-c", 'stty -F "$1" 115200 raw -echo && exec "$2" 24 80 <"$1"', "sh", name, VTERM]
    best, screen = best_of(lambda: pty_once(data, replay))
    vt = best_of(lambda: pty_once(data, vterm))[0]
    calls = None
    if HAVE_STRACE:
        out = tempfile.mktemp(prefix="strace.", dir=WORK)
        pty_once(data, lambda name: ["strace", "-f", "-c", "-o", out] + replay(name))
        calls = strace_total(out)
    return len(data) / best / 1e6, len(data) / vt / 1e6, None if calls is None else calls / len(data), screen


WORK = tempfile.mkdtemp(prefix="line-bench.")
EMPTY = os.path.join(WORK, "empty")
open(EMPTY, "wb").close()


def main():
    for tool in (REPLAY, VTERM):
        if not os.access(tool, os.X_OK):
            print("line_bench: %s is missing" % tool, file=sys.stderr)
            return 2
    failed = 0
    streams = [("plain", plain_stream(int(PLAIN_MB * 1e6))), ("colour", colour_stream(int(COLOUR_MB * 1e6)))]
    print("line into a 24x80 ANSI screen (best of %d), MB/s; libvterm on the same bytes from the same line" % ROUNDS)
    print("%-7s %-22s %9s %9s %7s %12s  %s" % ("stream", "line", "zt MB/s", "vterm", "ratio", "calls/byte", "screen"))
    for name, data in streams:
        path = os.path.join(WORK, name)
        with open(path, "wb") as f:
            f.write(data)
        zt, vt, calls, ref = case_file(path, len(data))
        ok = zt >= 100 and zt >= 5 * vt and (calls is None or calls < 0.05)
        failed += not ok
        print("%-7s %-22s %9.1f %9.1f %6.1fx %12s  %s%s" % (name, "(a) file, zt-replay", zt, vt, zt / vt,
              "-" if calls is None else "%.4f" % calls, "reference", "" if ok else "  (below target)"))
        sys.stdout.flush()
        zt, vt, calls, screen = case_telnet(data)
        ok = zt >= 100 and zt >= 5 * vt and (calls is None or calls < 0.05) and screen == ref
        failed += not ok
        print("%-7s %-22s %9.1f %9.1f %6.1fx %12s  %s%s" % (name, "(b) TCP, Telnet driver", zt, vt, zt / vt,
              "-" if calls is None else "%.4f" % calls, "same" if screen == ref else "DIFFERS",
              "" if ok else "  (below target)"))
        sys.stdout.flush()
        zt, vt, calls, screen = case_pty(data)
        ok = zt >= 40 and (calls is None or calls < 0.05) and screen == ref
        failed += not ok
        print("%-7s %-22s %9.1f %9.1f %6.1fx %12s  %s%s" % (name, "(c) pty, serial driver", zt, vt, zt / vt,
              "-" if calls is None else "%.4f" % calls, "same" if screen == ref else "DIFFERS",
              "" if ok else "  (below target)"))
        sys.stdout.flush()
    print("targets: (a) and (b) at least 100 MB/s and 5x libvterm, (c) at least 40 MB/s; under 0.05 calls a byte")
    shutil.rmtree(WORK, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
