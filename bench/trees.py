"""The rows of bench/trees (see there): interleaved pairs, the median of the pairwise ratios."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root, build, corpus, tree_files, small_files, big = sys.argv[1:7]
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "9"))
base = os.environ.get("MIRN_BENCH_BASE")
# MIRN_BENCH_OURS=PROGRAM: that mirn-find is timed as ours (a build of an earlier tree).
find = os.environ.get("MIRN_BENCH_OURS") or os.path.join(root, build, "cli", "mirn-find")
CORES = os.cpu_count()
tmp = tempfile.mkdtemp(prefix="mirn-trees-", dir="/dev/shm" if os.access("/dev/shm", os.W_OK)
                       else None)


def escaped(forms):
    # rg takes a key that is not UTF-8 as escaped bytes.
    return [a for f in forms for a in ("-e", "(?-u)" + "".join(f"\\x{b:02X}" for b in f))]


def rg(key, threads):
    # The tree has UTF-8 files too.
    forms = [key.encode("cp932"), key.encode("utf-8")]
    return ["rg", "--no-unicode", "-n", "-A3", f"-j{threads}", *escaped(forms), "."]


def ours(program, key, threads):
    return [program, "batch", "-r", "-k", key, "-A3", "-o", os.path.join(tmp, "out"), "."]


def timed(argv, cwd, env, to):
    start = time.perf_counter()
    with open(to, "wb") as sink:
        subprocess.run(argv, cwd=cwd, env=env, stdout=sink, check=False)
    return time.perf_counter() - start


def pair(a, b, cwd, threads, ours_to=os.devnull):
    env = dict(os.environ, MIRN_THREADS=str(threads))
    ta, tb = [], []
    for _ in range(PAIRS):
        ta.append(timed(a, cwd, env, ours_to))
        tb.append(timed(b, cwd, env, os.path.join(tmp, "theirs")))
    ratio = statistics.median(x / y for x, y in zip(ta, tb))
    return statistics.median(ta), statistics.median(tb), ratio


# MIRN_BENCH_ROWS=utf8tree (names of the corpora, by commas) times only those rows, into a page
# of their own.
only = [r for r in os.environ.get("MIRN_BENCH_ROWS", "").split(",") if r]
page = "trees.md" if not only else "trees-" + "-".join(only) + ".md"
rows = []
for name, sub, key, count in (("Tree of mixed sizes, batch -r -A3 蛍光灯", "tree", "蛍光灯",
                               tree_files),
                              ("Tiny files, batch -r -A3 東京", "small", "東京", small_files),
                              ("The same tree in UTF-8, batch -r -A3 蛍光灯", "utf8tree",
                               "蛍光灯", tree_files)):
    if only and sub not in only:
        continue
    cwd = os.path.join(corpus, sub)
    for threads in sorted({1, CORES}):
        against = [("rg -n -A3 > file", rg(key, threads))]
        if base:
            against.append(("the base build", ours(os.path.join(base, "cli", "mirn-find"), key,
                                                   threads)))
        for label, theirs in against:
            a, b, r = pair(ours(find, key, threads), theirs, cwd, threads)
            rows.append(f"| {name} ({count} files) | {threads} | {label} | {a * 1000:.0f} ms | "
                        f"{b * 1000:.0f} ms | {r:.2f} | {os.getloadavg()[0]:.1f} |")

# The first 1000 hits of a common key in one large file: what the windows keep, against rg
# stopping at as many.
cwd, name = os.path.split(big)
key = "東京"
for threads in sorted({1, CORES}) if not only or "first" in only else ():
    ourArgs = [find, "search", key, name]
    theirs = ["rg", "--no-unicode", "-n", "-m1000", f"-j{threads}",
              *escaped([key.encode("cp932")]), name]
    a, b, r = pair(ourArgs, theirs, cwd, threads, os.path.join(tmp, "out"))
    rows.append(f"| First 1000 hits of {key}, search (1 GiB file) | {threads} | rg -n -m1000 > "
                f"file | {a * 1000:.1f} ms | {b * 1000:.1f} ms | {r:.2f} | "
                f"{os.getloadavg()[0]:.1f} |")

# One file of the UTF-8 tree's bytes, against the base build alone: the batch, and the hits one
# by one that the search prints (-c, -m 5), where the encoding is decided within the pass.
whole = os.path.join(corpus, "utf8big")
for threads in sorted({1, CORES}) if base and (not only or "utf8big" in only) else ():
    size = os.path.getsize(os.path.join(whole, "all.txt")) >> 20
    for label, args in (("batch -A3 蛍光灯", ["batch", "-k", "蛍光灯", "-A3", "-o",
                                              os.path.join(tmp, "out"), "all.txt"]),
                        ("search -c 蛍光灯", ["search", "-c", "蛍光灯", "all.txt"]),
                        ("search -m 5 蛍光灯", ["search", "-m", "5", "蛍光灯", "all.txt"])):
        a, b, r = pair([find, *args], [os.path.join(base, "cli", "mirn-find"), *args], whole,
                       threads)
        rows.append(f"| The UTF-8 tree as one file ({size} MiB), {label} | {threads} | the base "
                    f"build | {a * 1000:.0f} ms | {b * 1000:.0f} ms | {r:.2f} | "
                    f"{os.getloadavg()[0]:.1f} |")

with open(os.path.join(root, "bench", page), "w") as out:
    out.write("# Many files against rg\n\n"
              f"Made by bench/trees; {PAIRS} interleaved pairs per row, the median of the "
              "pairwise ratios (ours / theirs); page cache warm; the output to a file in memory; "
              "load is the 1-minute average after the row."
              + (f" The base build: {os.environ.get('MIRN_BENCH_BASE_NOTE', base)}." if base
                 else "") + "\n\n"
              "| Run | Threads | Against | Ours | Theirs | Ratio | Load |\n"
              "|---|---|---|---|---|---|---|\n")
    out.write("\n".join(rows) + "\n")
shutil.rmtree(tmp, ignore_errors=True)  # the outputs, in memory
print(open(os.path.join(root, "bench", page)).read())
