#!/usr/bin/env python3
# Reads libFuzzer's output of a corpus run with -print_coverage=1 on stdin and prints the
# coverage libFuzzer counted, then the functions reached per folder of the source tree given as
# the argument (two levels, e.g. engine/transfer), most first.
import os
import re
import sys

top = sys.argv[1].rstrip("/") + "/"
func_re = re.compile(r"^(COVERED_FUNC|UNCOVERED_FUNC): hits: (\d+) edges: \d+/\d+ .* (/\S+?):\d+$")
done_re = re.compile(r"DONE\s+cov: (\d+) ft: (\d+)")
folders = {}
done = None
for line in sys.stdin:
    m = done_re.search(line)
    if m:
        done = m
        continue
    m = func_re.match(line.rstrip("\n"))
    if not m:
        continue
    path = os.path.normpath(m.group(3))
    if not path.startswith(top):
        continue
    rel = path[len(top):]
    if "/tests/" in rel or rel.startswith("build/"):
        continue
    parts = rel.split("/")
    folder = "/".join(parts[:2]) if len(parts) > 2 else parts[0]
    got, total = folders.get(folder, (0, 0))
    folders[folder] = (got + (1 if int(m.group(2)) > 0 else 0), total + 1)
if done:
    print("  coverage: %s counters, %s features" % (done.group(1), done.group(2)))
reached = [(f, g, t) for f, (g, t) in folders.items() if g > 0]
if not reached:
    print("  coverage: no function of the tree reached")
for folder, got, total in sorted(reached, key=lambda x: -x[1]):
    print("  coverage %-28s %5d of %5d functions (%d%%)" % (folder, got, total, 100 * got // max(total, 1)))
