#!/usr/bin/env python3
# Reads libFuzzer's -print_coverage=1 output on stdin and prints the edges reached per folder of
# the source tree given as the argument (two levels, e.g. engine/transfer), largest first.
import os
import re
import sys

top = sys.argv[1].rstrip("/") + "/"
line_re = re.compile(r"^(COVERED_FUNC|UNCOVERED_FUNC): hits: \d+ edges: (\d+)/(\d+) \S+ (\S+?):\d+")
folders = {}
for line in sys.stdin:
    m = line_re.match(line)
    if not m:
        continue
    path = os.path.normpath(m.group(4))
    if not path.startswith(top):
        continue
    rel = path[len(top):]
    if "/tests/" in rel or rel.startswith("build/"):
        continue
    parts = rel.split("/")
    folder = "/".join(parts[:2]) if len(parts) > 2 else parts[0]
    got, total = folders.get(folder, (0, 0))
    folders[folder] = (got + int(m.group(2)), total + int(m.group(3)))
if not folders:
    print("  coverage: no instrumented code of the tree was reached")
for folder, (got, total) in sorted(folders.items(), key=lambda kv: -kv[1][0]):
    if got == 0:
        continue
    print("  coverage %-28s %6d of %6d edges (%d%%)" % (folder, got, total, 100 * got // max(total, 1)))
