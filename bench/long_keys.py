"""Long keys against grep -F: each pair runs mirn-find, grep, in turn, after one warm-up pair;
a row gives the medians and the median of the pairs' ratios mirn / grep with their min-max,
and the load (1-minute average) before and after. Usage: long_keys.py MIRN_FIND CORPUS OUT.md"""
import os
import statistics
import subprocess
import sys
import time

find, corpus, out_md = sys.argv[1:4]
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "5"))


def load():
    return os.getloadavg()[0]


def run(args, threads=None):
    env = dict(os.environ, LC_ALL="C")
    if threads:
        env["MIRN_THREADS"] = str(threads)
    t = time.perf_counter()
    p = subprocess.run(args, stdout=subprocess.PIPE, env=env, check=False)
    return time.perf_counter() - t, p.stdout.count(b"\n")


def corpus_key(length):
    """A key of `length` bytes from the middle of the corpus, starting a line (so a character),
    without a line end, and cut after a whole character."""
    with open(os.path.join(corpus, "big.txt"), "rb") as f:
        data = f.read()
    at = len(data) * 3 // 4
    while True:
        at = data.find(b"\n", at) + 1
        end = data.find(b"\n", at) if at > 0 else -1
        if end < 0:
            return None  # no line that long
        line = data[at:end].rstrip(b"\r")
        if len(line) >= length + 2:
            break
    i = 0
    while i < length:
        i += 2 if (0x81 <= line[i] <= 0x9F or 0xE0 <= line[i] <= 0xFC) else 1
    return line[:i].decode("cp932")


rows = []
cases = []
for m in (8, 16, 32):
    for n in (5000, 50000):
        key = "a" * n + "b" + "a" * (n - 1 if n == 5000 else n)
        cases.append(("a%d.txt" % m, "one line of a", "a×%d b a×%d (%d bytes)"
                      % (n, len(key) - n - 1, len(key)), key))
for length in (32, 63, 64, 100):
    key = corpus_key(length)
    if key is None:
        continue
    cases.append(("big.txt", "corpus", "%d bytes of the text" % len(key.encode("cp932")), key))

for fname, what, kname, key in cases:
    path = os.path.join(corpus, fname)
    size = os.path.getsize(path)
    for threads in (1, 15):
        mirn = [find, "search", "-k", key, path]
        grep = ["grep", "-F", "-c", "-e", key.encode("cp932"), path]
        run(mirn, threads), run(grep)
        before = load()
        ratios, tm, tg = [], [], []
        for _ in range(PAIRS):
            a, _ = run(mirn, threads)
            b, _ = run(grep)
            tm.append(a)
            tg.append(b)
            ratios.append(a / b)
        after = load()
        rows.append((what, size >> 20, kname, threads, statistics.median(tm),
                     statistics.median(tg), statistics.median(ratios), min(ratios), max(ratios),
                     before, after))
        print(rows[-1], flush=True)

with open(out_md, "w") as f:
    f.write("# Long keys against grep -F\n\n")
    f.write("`bench/long_keys`: `mirn-find search -k KEY` against `grep -F -c -e KEY` (LC_ALL=C), "
            "the file in the page cache, %d interleaved pairs a row after a warm-up pair. Keys "
            "of 64 bytes and more are found by the two-way search, shorter ones by two rare "
            "bytes and a comparison; the corpus rows on both sides of 64 show what the change "
            "of method costs on ordinary text.\n\n" % PAIRS)
    f.write("| file | MiB | key | mirn threads | mirn s | grep s | mirn × grep: median "
            "(min–max) | load before → after |\n")
    f.write("|---|---|---|---|---|---|---|---|\n")
    for r in rows:
        f.write("| %s | %d | %s | %d | %.3f | %.3f | %.2f (%.2f–%.2f) | %.1f → %.1f |\n" % r)
