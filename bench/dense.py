"""Dense output and one big file, in interleaved pairs (A B A B ... after a warm-up pair): a row
gives the median of the pairs' ratios A/B with their min-max, the medians of the times, CPU
and peak RSS of each side, and the load (1-minute average) before and after. Output files are
removed before each run, outside its time, so that no run pays for dropping the last one's.
Usage: dense.py BUILD CORPUS OUT.md [BEFORE]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build, corpus, out_md = sys.argv[1:4]
before = sys.argv[4] if len(sys.argv) > 4 else None
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "9"))
CORES = os.cpu_count()
find = os.path.join(build, "cli", "mirn-find")
launch = os.path.join(build, "bench", "launch")
limit = os.path.join(build, "bench", "mmap_limit")
dense = os.path.join(corpus, "dense.txt")
big = os.path.join(corpus, "big.txt")
tmp = tempfile.mkdtemp(prefix="mirn-dense-", dir="/dev/shm" if os.access("/dev/shm", os.W_OK)
                       else None)
out = os.path.join(tmp, "out")
KEY = "東京"
RARE = "蛍光灯"
KEY_RE = "(?-u)" + "".join(f"\\x{b:02X}" for b in KEY.encode("cp932"))


def load():
    return os.getloadavg()[0]


def run(cmd):
    """Seconds, CPU seconds and peak RSS (MiB) of one run; cmd = (argv, env, to_file)."""
    argv, env, to_file = cmd
    if os.path.exists(out):
        os.remove(out)
    stats = os.path.join(tmp, "stats")
    sink = open(out, "wb") if to_file else subprocess.DEVNULL
    e = {k: v for k, v in os.environ.items() if k != "MIRN_THREADS"}
    e.update(env)
    p = subprocess.run([launch, stats, *argv], stdout=sink, env=e)
    if to_file:
        sink.close()
    if p.returncode not in (0, 1):
        sys.exit(f"failed ({p.returncode}): {' '.join(argv)}")
    with open(stats) as f:
        wall, cpu, rss = f.read().split()
    return float(wall), float(cpu), int(rss) / 1024


def ours_batch(threads, exe=find):
    return ([exe, "batch", "-k", KEY, "-A0", "-o", out, dense], {"MIRN_THREADS": str(threads)},
            False)


rg = (["rg", "--no-unicode", "-n", "-e", KEY_RE, dense], {}, True)
grep = (["grep", "-nF", KEY.encode("cp932"), dense], {"LC_ALL": "C"}, True)


def ours_search(threads):
    return ([find, "search", "-k", RARE, big], {"MIRN_THREADS": str(threads)}, False)


def mmap_limit(threads):
    return ([limit, big, str(threads)], {}, False)


ROWS = []
for t in (CORES, 1):
    ROWS.append((f"batch -A0 -o F, key on every line, {t} thread{'s' if t > 1 else ''}",
                 ours_batch(t), "rg -n KEY > F", rg, 1.0 if t == CORES else None))
    ROWS.append((f"batch -A0 -o F, key on every line, {t} thread{'s' if t > 1 else ''}",
                 ours_batch(t), "LC_ALL=C grep -nF KEY > F", grep, 1.2 if t == CORES else None))
if before:
    for t in (CORES, 1):
        ROWS.append((f"batch -A0 -o F, key on every line, {t} thread{'s' if t > 1 else ''}",
                     ours_batch(t), "the same, the build before", ours_batch(t, before), None))
for t in (CORES, 1):
    ROWS.append((f"search, rare key, 1 GiB, {t} thread{'s' if t > 1 else ''}", ours_search(t),
                 f"mmap_limit {t}", mmap_limit(t), 1.3 if t == CORES else None))
if os.environ.get("MIRN_BENCH_ONLY"):
    ROWS = [r for r in ROWS if os.environ["MIRN_BENCH_ONLY"] in r[0] + r[2]]

results = []
for label, a, blabel, b, goal in ROWS:
    run(a), run(b)
    l0 = load()
    ra, rb = [], []
    for _ in range(PAIRS):
        ra.append(run(a))
        rb.append(run(b))
    l1 = load()
    ratios = [x[0] / y[0] for x, y in zip(ra, rb)]
    med = lambda xs, i: statistics.median(x[i] for x in xs)
    results.append((label, blabel, med(ra, 0), med(rb, 0), statistics.median(ratios),
                    min(ratios), max(ratios), med(ra, 1), med(rb, 1), max(x[2] for x in ra),
                    max(x[2] for x in rb), l0, l1, goal))
    print(results[-1], flush=True)
if os.path.exists(out):
    os.remove(out)
os.rmdir(tmp) if not os.listdir(tmp) else None

lines = ["# Dense output and one big file (bench/dense)", "",
         f"Run started {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {CORES} cores; "
         f"{PAIRS} interleaved pairs a row after a warm-up pair; page cache warm (both files "
         f"read just before). dense.txt: {os.path.getsize(dense) / 2**30:.2f} GiB, every line "
         f"holding {KEY}; big.txt: {os.path.getsize(big) / 2**30:.2f} GiB, {RARE} on 17 lines. "
         "Outputs to /dev/shm, removed before each run.", "",
         "| ours | compared with | ours s | theirs s | × theirs: median (min–max) | "
         "CPU s ours / theirs | peak RSS MiB ours / theirs | load before → after | goal |",
         "|---|---|---|---|---|---|---|---|---|"]
for (label, blabel, ta, tb, m, lo, hi, ca, cb, ma, mb, l0, l1, goal) in results:
    g = "—" if goal is None else f"≤ {goal}: {'yes' if m <= goal else 'no'}"
    lines.append(f"| {label} | {blabel} | {ta:.3f} | {tb:.3f} | {m:.2f} ({lo:.2f}–{hi:.2f}) | "
                 f"{ca:.2f} / {cb:.2f} | {ma:.1f} / {mb:.1f} | {l0:.1f} → {l1:.1f} | {g} |")
with open(out_md, "w") as f:
    f.write("\n".join(lines) + "\n")
print("\n".join(lines))
