"""One-file searches of two builds as interleaved pairs (the order swapped every other pair,
after one warm-up pair): the median of the pairwise ratios A/B with min-max, and the load.
Each run's output is drained through a pipe; the two builds' outputs must be the same.
Usage: kernel_pairs.py A_MIRN_FIND B_MIRN_FIND FILE THREADS [PAIRS [OPTION...]] (key 蛍光灯;
the options go before the key)
"""
import os
import statistics
import subprocess
import sys
import time

a, b, path, threads = sys.argv[1:5]
pairs = int(sys.argv[5]) if len(sys.argv) > 5 else 15
options = sys.argv[6:]


def run(exe):
    env = dict(os.environ, MIRN_THREADS=threads)
    start = time.perf_counter()
    out = subprocess.run([exe, "search", *options, "-k", "蛍光灯", path], env=env,
                         stdout=subprocess.PIPE, check=False)
    took = time.perf_counter() - start
    if out.returncode not in (0, 1):
        sys.exit(f"{exe} failed with {out.returncode}")
    return took, out.stdout


def load():
    return os.getloadavg()[0]


before = load()
(_, oa), (_, ob) = run(a), run(b)
if oa != ob:
    sys.exit("the two builds' outputs differ")
ratios, ta, tb = [], [], []
for i in range(pairs):
    if i % 2 == 0:
        x, y = run(a)[0], run(b)[0]
    else:
        y, x = run(b)[0], run(a)[0]
    ta.append(x)
    tb.append(y)
    ratios.append(x / y)
name = os.path.basename(path) + "".join(" " + o for o in options)
print(f"| {name}, {threads} thread{'s' if threads != '1' else ''} | "
      f"{statistics.median(ratios):.2f} | {min(ratios):.2f}-{max(ratios):.2f} | "
      f"{statistics.median(ta):.3f} | {statistics.median(tb):.3f} | {before:.1f}, {load():.1f} |")
