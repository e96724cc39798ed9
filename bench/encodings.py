"""The pairs of bench/encodings: each row runs its two commands alternately after one warm-up
pair, takes the ratio of each pair, and reports the median with its min-max and the load.
Output goes to a pipe that this script drains. Usage: encodings.py ROOT BUILD BEFORE CORPUS ENC
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root, build, before, corpus, enc = sys.argv[1:6]
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "10"))
new = os.path.join(root, build, "cli", "mirn-find")
old = os.path.join(root, before, "cli", "mirn-find")
CORES = os.cpu_count()
tmp = tempfile.mkdtemp(prefix="mirn-enc-", dir="/dev/shm" if os.access("/dev/shm", os.W_OK)
                       else None)
RARE = "蛍光灯"
tree = sorted(os.path.relpath(os.path.join(d, f), os.path.join(corpus, "tree"))
              for d, _, fs in os.walk(os.path.join(corpus, "tree")) for f in fs)


def run(argv, threads, cwd="."):
    env = dict(os.environ, MIRN_THREADS=str(threads))
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, cwd=cwd, env=env)
    for _ in iter(lambda: p.stdout.read(1 << 16), b""):
        pass
    p.wait()
    took = time.perf_counter() - start
    if p.returncode not in (0, 1):
        sys.exit(f"{argv[0]} failed with {p.returncode}")
    return took


def pair(a, b):
    run(*a), run(*b)  # warm-up
    ratios, ta, tb = [], [], []
    for _ in range(PAIRS):
        x, y = run(*a), run(*b)
        ta.append(x)
        tb.append(y)
        ratios.append(x / y)
    return statistics.median(ratios), min(ratios), max(ratios), statistics.median(ta), \
        statistics.median(tb)


def load():
    return os.getloadavg()[0]


rows = []


def row(title, a, b, size=None):
    l0 = load()
    med, lo, hi, ta, tb = pair(a, b)
    rows.append((title, med, lo, hi, ta, tb, size, l0, load()))
    print(f"{title}: {med:.3f} ({lo:.3f}-{hi:.3f})", file=sys.stderr)


big = os.path.join(corpus, "big.txt")
only_encodings = os.environ.get("MIRN_BENCH_ROWS") == "encodings"
for t in sorted({1, CORES}) if not only_encodings else []:
    row(f"one file, Shift-JIS {os.path.getsize(big) >> 20} MiB, rare key, {t} thread(s): "
        "with the EUC-JP look / without",
        ([new, "search", "-k", RARE, big], t), ([old, "search", "-k", RARE, big], t))
for t in sorted({1, CORES}) if not only_encodings else []:
    out = os.path.join(tmp, "out")
    tree_dir = os.path.join(corpus, "tree")
    row(f"tree batch -A3, {len(tree)} Shift-JIS files, {t} thread(s): with the EUC-JP look / "
        "without",
        ([new, "batch", "-k", RARE, "-A", "3", "-o", out, *tree], t, tree_dir),
        ([old, "batch", "-k", RARE, "-A", "3", "-o", out, *tree], t, tree_dir))
sjis = os.path.join(enc, "sjis.txt")
names = ("utf8.txt", "eucjp.txt", "utf16le.txt", "utf16be.txt")


def mib(path):
    return os.path.getsize(path) >> 20


for name in names:
    path = os.path.join(enc, name)
    for t in sorted({1, CORES}):
        row(f"one file, {name[:-4]} {mib(path)} MiB / the same text in Shift-JIS "
            f"{mib(sjis)} MiB, rare key, {t} thread(s)",
            ([new, "search", "-k", RARE, path], t), ([new, "search", "-k", RARE, sjis], t))
rg = shutil.which("rg")
if rg:
    utf8 = os.path.join(enc, "utf8.txt")
    for t in sorted({1, CORES}):
        row(f"one file, utf8 {mib(utf8)} MiB, rare key, {t} thread(s): mirn-find / "
            "rg -n KEY | cat",
            ([new, "search", "-k", RARE, utf8], t),
            (["sh", "-c", f'"$0" -n -j{t} "$1" "$2" | cat', rg, RARE, utf8], t))
big_utf8 = os.path.join(corpus, "big-utf8.txt")
if rg and not only_encodings and os.path.exists(big_utf8):
    for t in sorted({1, CORES}):
        row(f"one file, the 1 GiB file in utf8 ({mib(big_utf8)} MiB), rare key, {t} thread(s): "
            "mirn-find / rg -n KEY | cat",
            ([new, "search", "-k", RARE, big_utf8], t),
            (["sh", "-c", f'"$0" -n -j{t} "$1" "$2" | cat', rg, RARE, big_utf8], t))
base = os.environ.get("MIRN_BENCH_BASE")
if base:
    was = os.path.join(base, "cli", "mirn-find")
    for name in ("sjis.txt",) + names:
        path = os.path.join(enc, name)
        for t in sorted({1, CORES}):
            row(f"one file, {name[:-4]} {mib(path)} MiB, rare key, {t} thread(s): this tree / "
                "the base build",
                ([new, "search", "-k", RARE, path], t), ([was, "search", "-k", RARE, path], t))

with open(os.path.join(root, "bench", "encodings.md"), "w") as f:
    f.write("# What the other encodings cost\n\n")
    f.write(f"From `bench/encodings`: {PAIRS} interleaved pairs a row after a warm-up, the "
            f"median of the pairwise ratios A/B with min-max; {CORES} cores; page cache warm. "
            "\"Without\" is the same tree built with the EUC-JP look of the decision left out "
            "(`MIRN_BENCH_WITHOUT_EUCJP`). The other encodings are the Shift-JIS text converted "
            "with iconv (the same characters: UTF-8 and UTF-16 hold more bytes).\n\n")
    f.write("| A / B | ratio | min-max | A s | B s | load before, after |\n")
    f.write("|---|---|---|---|---|---|\n")
    for title, med, lo, hi, ta, tb, _, l0, l1 in rows:
        f.write(f"| {title} | {med:.3f} | {lo:.3f}-{hi:.3f} | {ta:.3f} | {tb:.3f} | "
                f"{l0:.1f}, {l1:.1f} |\n")
print(open(os.path.join(root, "bench", "encodings.md")).read())
