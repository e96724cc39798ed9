#!/usr/bin/env python3
"""AND of a common and a rare key against the rare key alone, one file, interleaved pairs.

Usage: bench/and_keys.py MIRN_FIND FILE [PAIRS [OLD_MIRN_FIND]]   (FILE from
`gen_corpus DIR 256 0`: 東京 on one line in 100, 蛍 only in the rare 蛍光灯). The common key is
the longer one, so a scan for the longest key would scan for it; OLD_MIRN_FIND, a build that
did, shows what that cost.
"""
import os
import statistics
import subprocess
import sys
import time


def run(exe, keys, path, threads):
    env = dict(os.environ, MIRN_THREADS=str(threads))
    args = [exe, "search"] + [a for k in keys for a in ("-k", k)] + [path]
    t = time.perf_counter()
    subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    return time.perf_counter() - t


def main():
    exe, path = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    for threads in (1, 15):
        run(exe, ["蛍"], path, threads)  # warm the page cache
        both, rare, old = [], [], []
        for _ in range(pairs):
            both.append(run(exe, ["東京", "蛍"], path, threads))
            rare.append(run(exe, ["蛍"], path, threads))
            if len(sys.argv) > 4:
                old.append(run(sys.argv[4], ["東京", "蛍"], path, threads))
        ratio = statistics.median(a / b for a, b in zip(both, rare))
        line = (f"threads {threads}: AND {statistics.median(both)*1e3:.0f} ms, rare alone "
                f"{statistics.median(rare)*1e3:.0f} ms, AND/rare {ratio:.3f}")
        if old:
            line += (f", old AND {statistics.median(old)*1e3:.0f} ms, old AND/rare "
                     f"{statistics.median(a / b for a, b in zip(old, rare)):.2f}")
        print(f"{line}, load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
