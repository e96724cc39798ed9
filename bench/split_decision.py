"""The pairs of bench/split_decision: each row runs its two commands alternately after one
warm-up pair and reports the median of the pairwise ratios, its min-max and the load. With
MIRN_BENCH_SMALL_FOLIOS=1 the files are first dropped from the page cache and faulted in again
a page at a time (MADV_RANDOM: no read-ahead), so that most of them sit in 4 KiB folios; else
they are read whole first, which leaves them in large ones (bench/folios.py tells).
Usage: split_decision.py OURS BEFORE DIR OUT.md
"""
import mmap
import os
import statistics
import subprocess
import sys
import time

ours, before, corpus, md = sys.argv[1:5]
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "9"))
CORES = os.cpu_count()
RARE = "蛍光灯"
out = os.path.join("/dev/shm" if os.access("/dev/shm", os.W_OK) else corpus, "split-out.txt")


def run(argv, threads):
    env = dict(os.environ, MIRN_THREADS=str(threads))
    if os.path.exists(out):
        os.unlink(out)
    start = time.perf_counter()
    code = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL).returncode
    took = time.perf_counter() - start
    if code not in (0, 1):
        sys.exit(f"{argv} failed with {code}")
    return took


rows = []
small = os.environ.get("MIRN_BENCH_SMALL_FOLIOS") == "1"
for name in ("utf8.txt", "eucjp.txt"):
    fd = os.open(os.path.join(corpus, name), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    size = os.fstat(fd).st_size
    if small:
        with mmap.mmap(fd, size, prot=mmap.PROT_READ) as m:
            m.madvise(mmap.MADV_RANDOM)
            for off in range(0, size, mmap.PAGESIZE):
                m[off]
    else:
        while os.read(fd, 1 << 20):
            pass
    os.close(fd)


def row(title, a, b, threads):
    l0 = os.getloadavg()[0]
    run(a, threads), run(b, threads)
    ratios, ta, tb = [], [], []
    for _ in range(PAIRS):
        x, y = run(a, threads), run(b, threads)
        ta.append(x)
        tb.append(y)
        ratios.append(x / y)
    med = statistics.median(ratios)
    rows.append((title, threads, med, min(ratios), max(ratios), statistics.median(ta),
                 statistics.median(tb), l0, os.getloadavg()[0]))
    print(f"{title}, {threads}: {med:.3f}", file=sys.stderr)


for name, named in (("utf8.txt", "utf-8"), ("eucjp.txt", "euc-jp")):
    path = os.path.join(corpus, name)
    mib = os.path.getsize(path) >> 20
    batch = ["batch", "-k", RARE, "-A", "3", "-o", out, path]
    named_batch = ["batch", f"--encoding={named}", *batch[1:]]
    for t in sorted({4, CORES}):
        row(f"{name[:-4]} {mib} MiB, batch -A3: ours / before", [ours, *batch],
            [before, *batch], t)
        row(f"{name[:-4]} {mib} MiB, batch -A3: ours / ours with --encoding={named}",
            [ours, *batch], [ours, *named_batch], t)
if os.path.exists(out):
    os.unlink(out)

# Each folio state has its section; a run replaces its own and keeps the other's.
state = "4 KiB" if small else "large"
title = f"## The files in {state} folios"
lines = [title, "",
         f"{PAIRS} interleaved pairs a row after a warm-up, the median of the pairwise ratios "
         f"A/B with min-max; {CORES} cores; page cache warm; output on /dev/shm.", "",
         "| A / B | threads | ratio | min-max | A s | B s | load before, after |",
         "|---|---|---|---|---|---|---|"]
for title_, t, med, lo, hi, ta, tb, l0, l1 in rows:
    lines.append(f"| {title_} | {t} | {med:.3f} | {lo:.3f}-{hi:.3f} | {ta:.3f} | {tb:.3f} | "
                 f"{l0:.1f}, {l1:.1f} |")
section = "\n".join(lines) + "\n"
head = ("# The split batch deciding within its pass\n\n"
        "From `bench/split_decision`: `mirn-find batch -k 蛍光灯 -A 3` over one file that the "
        "batch splits across its threads, against the build named and against the same file "
        "with its encoding named (no decision).\n\n")
sections = {}
if os.path.exists(md):
    for part in open(md).read().split("\n## ")[1:]:
        sections["## " + part.split("\n", 1)[0]] = "## " + part.rstrip("\n") + "\n"
sections[title] = section
with open(md, "w") as f:
    f.write(head + "\n".join(sections[k] for k in sorted(sections)))
print(open(md).read())
