#!/usr/bin/env python3
"""The folder index against the scan: build time and throughput, peak memory, index size, a rare
and a common key through the index and without it (interleaved pairs, a fresh process each run,
warm page cache, all cores), and the watcher's latency from a write to its "up to date".
Usage: index.py MIRN_FIND CORPUS_DIR OUT.md
With MIRN_BENCH_CACHE set to a cache folder that already holds the tree's index (built by hand,
for a tree too big to build on every run), the build and watcher rows are left out;
MIRN_BENCH_PAIRS sets the pairs a row (7)."""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

find, corpus, out_path = sys.argv[1], sys.argv[2], sys.argv[3]
prebuilt = os.environ.get("MIRN_BENCH_CACHE")
cache = prebuilt or tempfile.mkdtemp(prefix="mirn-index-bench-")
env = dict(os.environ, XDG_CACHE_HOME=cache)
RARE = "QZXWJ"  # planted by bench/index in three files
# Two kanji the generated text draws at random: a few lines of 10 GiB hold them by chance.
RARE_JA = "漢字"
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "7"))


def load():
    return os.getloadavg()[0]


def text_bytes():
    total = files = 0
    for root, dirs, names in os.walk(corpus):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for n in names:
            total += os.path.getsize(os.path.join(root, n))
            files += 1
    return total, files


def index_bytes():
    """Bytes on disk, and the files' sizes (du -sb): Groonga's files are sparse."""
    disk = apparent = 0
    for root, _, names in os.walk(os.path.join(cache, "mirn")):
        for n in names:
            st = os.stat(os.path.join(root, n))
            disk += st.st_blocks * 512
            apparent += st.st_size
    return disk, apparent


def timed(argv):
    t = time.monotonic()
    r = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       check=False)
    assert r.returncode in (0, 1), (argv, r.stderr)
    return time.monotonic() - t


def rss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def build():
    """Seconds, peak resident KiB (the index's mapped files included), peak anonymous KiB
    (sampled every 0.2 s), and the load before and after."""
    shutil.rmtree(os.path.join(cache, "mirn"), ignore_errors=True)
    before = load()
    t = time.monotonic()
    p = subprocess.Popen([find, "index", corpus], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    anon = 0
    while p.poll() is None:
        anon = max(anon, rss_anon_kib(p.pid))
        time.sleep(0.2)
    seconds = time.monotonic() - t
    assert p.returncode == 0, p.stderr.read()
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return seconds, peak_kib, anon, before, load()


def pairs(key):
    batch = [find, "batch", "-r", "-k", key, "-A", "3", "-o", "-", corpus]
    ours, theirs, loads = [], [], []
    timed(batch)
    timed(batch + ["--no-index"])
    for _ in range(PAIRS):
        loads.append(load())
        ours.append(timed(batch))
        theirs.append(timed(batch + ["--no-index"]))
    ratio = statistics.median(o / t for o, t in zip(ours, theirs))
    return statistics.median(ours), statistics.median(theirs), ratio, min(loads), max(loads)


def watch_latency(rounds=5):
    """Seconds from a write (closed) to the watcher's next "up to date"."""
    p = subprocess.Popen([find, "index", "--watch", corpus], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    assert p.stdout.readline().strip() == "up to date"
    target = os.path.join(corpus, "watched.txt")
    times, loads = [], []
    for i in range(rounds):
        loads.append(load())
        t = time.monotonic()
        with open(target, "w") as f:
            f.write(f"written for the watcher {i}\r\n")
        while p.stdout.readline().strip() != "up to date":
            pass
        times.append(time.monotonic() - t)
        time.sleep(0.5)
    p.terminate()
    p.wait()
    os.unlink(target)
    return statistics.median(times), max(times), min(loads), max(loads)


size, files = text_bytes()
if not prebuilt:
    b_seconds, b_peak, b_anon, b_load0, b_load1 = build()
idx, idx_apparent = index_bytes()
again = timed([find, "index", corpus])  # nothing changed: the walk and the stamps only
rare = pairs(RARE)
rare_ja = pairs(RARE_JA)
common = pairs("の")
if not prebuilt:
    w_median, w_max, w_load0, w_load1 = watch_latency()
    shutil.rmtree(cache, ignore_errors=True)

mib = size / 2**20
rows = [
    "## Index (mirn-find index, batch -r through it and with --no-index)",
    "",
    f"Corpus: {files} files, {mib:.0f} MiB (bench/gen_corpus --tree and one large file, "
    f"the rare key {RARE} planted in three files). {os.cpu_count()} cores; "
    f"{PAIRS} interleaved pairs a row, a fresh process each run, page cache warm; the ratio "
    "is the median of the pairwise ratios (indexed / scanned).",
    "",
    "| row | result | goal | load |",
    "|---|---|---|---|",
] + ([] if prebuilt else [
    f"| build from nothing | {b_seconds:.1f} s, {mib / b_seconds:.1f} MiB/s | ≥ 50 MB/s | "
    f"{b_load0:.1f}–{b_load1:.1f} |",
    f"| peak memory while building | {b_anon / 1024:.0f} MiB anonymous, "
    f"{b_peak / 1024:.0f} MiB resident with the index's mapped files | ≤ 1 GiB | |",
]) + [
    f"| index size on disk | {idx / 2**20:.0f} MiB, {idx / size:.2f} × the text | ≤ 1 × | |",
    f"| index files' sizes (du -sb, sparse) | {idx_apparent / 2**20:.0f} MiB, "
    f"{idx_apparent / size:.2f} × the text | | |",
    f"| update with nothing changed | {again:.2f} s | | |",
    f"| rare key {RARE}, batch -r -A3 | {rare[0] * 1000:.0f} ms indexed, "
    f"{rare[1] * 1000:.0f} ms scanned, ratio {rare[2]:.3f} | ≤ 50 ms, ≤ 1/20 | "
    f"{rare[3]:.1f}–{rare[4]:.1f} |",
    f"| rare key {RARE_JA} (by chance), batch -r -A3 | {rare_ja[0] * 1000:.0f} ms indexed, "
    f"{rare_ja[1] * 1000:.0f} ms scanned, ratio {rare_ja[2]:.3f} | ≤ 50 ms, ≤ 1/20 | "
    f"{rare_ja[3]:.1f}–{rare_ja[4]:.1f} |",
    f"| common key の, batch -r -A3 | {common[0] * 1000:.0f} ms indexed, "
    f"{common[1] * 1000:.0f} ms scanned, ratio {common[2]:.3f} | ≤ 1.10 | "
    f"{common[3]:.1f}–{common[4]:.1f} |",
] + ([] if prebuilt else [
    f"| --watch, a write to \"up to date\" | median {w_median * 1000:.0f} ms, "
    f"at most {w_max * 1000:.0f} ms | ≤ 2 s | {w_load0:.1f}–{w_load1:.1f} |",
]) + [
    "",
]
with open(out_path, "w") as f:
    f.write("\n".join(rows))
print("\n".join(rows))
