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


def mapping_cost(path):
    """Microseconds a MiB of making 2 MiB windows of a mapping of `path` present, the median
    over the file: about 2 where the page cache holds it in large folios, 40-150 where it holds
    small ones. The times of a row depend on it (see bench/encodings.md)."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long)
    libc.madvise.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int)
    libc.munmap.argtypes = (ctypes.c_void_p, ctypes.c_size_t)
    # PROT_READ, MAP_PRIVATE, MADV_POPULATE_READ, MADV_DONTNEED
    prot_read, map_private, populate, dontneed, window = 1, 2, 22, 4, 2 << 20
    size = os.path.getsize(path) // window * window
    fd = os.open(path, os.O_RDONLY)
    try:
        at = libc.mmap(None, size, prot_read, map_private, fd, 0) if size else None
        if not at or at == ctypes.c_void_p(-1).value:
            return float("nan")
        costs = []
        for off in range(0, size, window):
            start = time.perf_counter()
            libc.madvise(at + off, window, populate)
            costs.append((time.perf_counter() - start) * 1e6 / (window >> 20))
            libc.madvise(at + off, window, dontneed)
        libc.munmap(at, size)
        return statistics.median(costs)
    finally:
        os.close(fd)


def mib(path):
    return os.path.getsize(path) >> 20


def state(path):
    cost = mapping_cost(path)
    return f"{cost:.0f} us/MiB, " + ("large folios" if cost < 10 else "small folios")


rows = []


def row(title, a, b, size=None):
    l0 = load()
    med, lo, hi, ta, tb = pair(a, b)
    rows.append((title, med, lo, hi, ta, tb, size, l0, load()))
    print(f"{title}: {med:.3f} ({lo:.3f}-{hi:.3f})", file=sys.stderr)


big = os.path.join(corpus, "big.txt")
only_encodings = os.environ.get("MIRN_BENCH_ROWS") == "encodings"
# MIRN_BENCH_ROWS=utf8: only the rows of the UTF-8 goal at its size and of the Shift-JIS goals
# beside it, each with the state of the file in the page cache, into bench/encodings-utf8.md.
only_utf8 = os.environ.get("MIRN_BENCH_ROWS") == "utf8"
if only_utf8:
    big_utf8 = os.path.join(corpus, "big-utf8.txt")
    rg = shutil.which("rg") or sys.exit("MIRN_BENCH_ROWS=utf8 needs rg")
    was = os.path.join(os.environ["MIRN_BENCH_BASE"], "cli", "mirn-find") \
        if os.environ.get("MIRN_BENCH_BASE") else None
    escaped = "".join(f"\\x{b:02x}" for b in RARE.encode("cp932"))
    for t in sorted({1, 2, CORES}):
        theirs = (["sh", "-c", f'"$0" -n -j{t} "$1" "$2" | cat', rg, RARE, big_utf8], t)
        for_state = state(big_utf8)
        if t != 2:
            row(f"the 1 GiB file in utf8 ({mib(big_utf8)} MiB, {for_state}), rare key, {t} "
                "thread(s): mirn-find / rg -n KEY | cat",
                ([new, "search", "-k", RARE, big_utf8], t), theirs)
            if was:
                row(f"the same ({state(big_utf8)}), {t} thread(s): this tree / the base build",
                    ([new, "search", "-k", RARE, big_utf8], t),
                    ([was, "search", "-k", RARE, big_utf8], t))
        row(f"the 1 GiB file in Shift-JIS ({state(big)}), rare key, {t} thread(s): mirn-find / "
            "rg -n KEY | cat",
            ([new, "search", "-k", RARE, big], t),
            (["sh", "-c", f'"$0" --no-unicode -n -j{t} -e "$1" "$2" | cat', rg,
              f"(?-u){escaped}", big], t))
        if was:
            row(f"the same ({state(big)}), {t} thread(s): this tree / the base build",
                ([new, "search", "-k", RARE, big], t), ([was, "search", "-k", RARE, big], t))
for t in sorted({1, CORES}) if not (only_encodings or only_utf8) else []:
    row(f"one file, Shift-JIS {os.path.getsize(big) >> 20} MiB, rare key, {t} thread(s): "
        "with the EUC-JP look / without",
        ([new, "search", "-k", RARE, big], t), ([old, "search", "-k", RARE, big], t))
for t in sorted({1, CORES}) if not (only_encodings or only_utf8) else []:
    out = os.path.join(tmp, "out")
    tree_dir = os.path.join(corpus, "tree")
    row(f"tree batch -A3, {len(tree)} Shift-JIS files, {t} thread(s): with the EUC-JP look / "
        "without",
        ([new, "batch", "-k", RARE, "-A", "3", "-o", out, *tree], t, tree_dir),
        ([old, "batch", "-k", RARE, "-A", "3", "-o", out, *tree], t, tree_dir))
sjis = os.path.join(enc, "sjis.txt")
names = ("utf8.txt", "eucjp.txt", "utf16le.txt", "utf16be.txt")


for name in names if not only_utf8 else ():
    path = os.path.join(enc, name)
    for t in sorted({1, CORES}):
        row(f"one file, {name[:-4]} {mib(path)} MiB / the same text in Shift-JIS "
            f"{mib(sjis)} MiB, rare key, {t} thread(s)",
            ([new, "search", "-k", RARE, path], t), ([new, "search", "-k", RARE, sjis], t))
rg = shutil.which("rg")
if rg and not only_utf8:
    utf8 = os.path.join(enc, "utf8.txt")
    for t in sorted({1, CORES}):
        row(f"one file, utf8 {mib(utf8)} MiB, rare key, {t} thread(s): mirn-find / "
            "rg -n KEY | cat",
            ([new, "search", "-k", RARE, utf8], t),
            (["sh", "-c", f'"$0" -n -j{t} "$1" "$2" | cat', rg, RARE, utf8], t))
big_utf8 = os.path.join(corpus, "big-utf8.txt")
if rg and not (only_encodings or only_utf8) and os.path.exists(big_utf8):
    for t in sorted({1, CORES}):
        row(f"one file, the 1 GiB file in utf8 ({mib(big_utf8)} MiB), rare key, {t} thread(s): "
            "mirn-find / rg -n KEY | cat",
            ([new, "search", "-k", RARE, big_utf8], t),
            (["sh", "-c", f'"$0" -n -j{t} "$1" "$2" | cat', rg, RARE, big_utf8], t))
base = os.environ.get("MIRN_BENCH_BASE")
if base and not only_utf8:
    was = os.path.join(base, "cli", "mirn-find")
    for name in ("sjis.txt",) + names:
        path = os.path.join(enc, name)
        for t in sorted({1, CORES}):
            row(f"one file, {name[:-4]} {mib(path)} MiB, rare key, {t} thread(s): this tree / "
                "the base build",
                ([new, "search", "-k", RARE, path], t), ([was, "search", "-k", RARE, path], t))

md = os.path.join(root, "bench", "encodings-utf8.md" if only_utf8 else "encodings.md")
with open(md, "w") as f:
    f.write("# What the other encodings cost\n\n")
    if only_utf8:
        f.write(f"From `MIRN_BENCH_ROWS=utf8 bench/encodings`: {PAIRS} interleaved pairs a row "
                "after a warm-up, the median of the pairwise ratios A/B with min-max; "
                f"{CORES} cores; page cache warm, its state in each row (the median cost of "
                "making 2 MiB of the file present in a mapping). The 1 GiB corpus and its "
                "UTF-8 conversion; the base build is MIRN_BENCH_BASE.\n\n")
    else:
        f.write(f"From `bench/encodings`: {PAIRS} interleaved pairs a row after a warm-up, the "
                f"median of the pairwise ratios A/B with min-max; {CORES} cores; page cache "
                "warm. \"Without\" is the same tree built with the EUC-JP look of the decision "
                "left out (`MIRN_BENCH_WITHOUT_EUCJP`). The other encodings are the Shift-JIS "
                "text converted with iconv (the same characters: UTF-8 and UTF-16 hold more "
                "bytes).\n\n")
    f.write("| A / B | ratio | min-max | A s | B s | load before, after |\n")
    f.write("|---|---|---|---|---|---|\n")
    for title, med, lo, hi, ta, tb, _, l0, l1 in rows:
        title = title.replace("|", "\\|")  # a pipe in a title would end its cell
        f.write(f"| {title} | {med:.3f} | {lo:.3f}-{hi:.3f} | {ta:.3f} | {tb:.3f} | "
                f"{l0:.1f}, {l1:.1f} |\n")
print(open(md).read())
