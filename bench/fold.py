"""The folded search against the exact one: each pair runs exact, folded, in turn, after one
warm-up pair; a row gives the median of the pairs' ratios folded / exact with their min-max,
and the load (1-minute average) before and after. Usage: fold.py MIRN_FIND CORPUS OUT.md"""
import os
import statistics
import subprocess
import sys
import time

find, corpus, out_md = sys.argv[1:4]
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "9"))
FILES = [("CP932", os.path.join(corpus, "big.txt")),
         ("UTF-8", os.path.join(corpus, "big-utf8.txt"))]
KEYS = [("kanji, rare", "蛍光灯"), ("kanji", "東京"), ("katakana", "テスト"),
        ("ASCII", "abc")]


def load():
    return os.getloadavg()[0]


def run(args, threads):
    env = dict(os.environ, MIRN_THREADS=str(threads))
    t = time.perf_counter()
    p = subprocess.run([find] + args, stdout=subprocess.PIPE, env=env, check=False)
    return time.perf_counter() - t, p.stdout.count(b"\n")


rows = []
for fname, path in FILES:
    size = os.path.getsize(path)
    for kname, key in KEYS:
        for threads in (1, 15):
            exact = ["search", "-k", key, path]
            folded = ["search", "-i", "-k", key, path]
            run(exact, threads), run(folded, threads)
            before = load()
            ratios, te, tf = [], [], []
            for _ in range(PAIRS):
                a, ne = run(exact, threads)
                b, nf = run(folded, threads)
                te.append(a)
                tf.append(b)
                ratios.append(b / a)
            after = load()
            rows.append((fname, size >> 20, kname, key, threads, statistics.median(te),
                         statistics.median(tf), statistics.median(ratios), min(ratios),
                         max(ratios), ne, nf, before, after))
            print(rows[-1], flush=True)

with open(out_md, "w") as f:
    f.write("# Folded search against the exact search\n\n")
    f.write("`bench/fold`: `mirn-find search -i -k KEY` against `mirn-find search -k KEY` on "
            "the generated corpus (random hiragana, katakana, kanji, ASCII and half-width "
            "katakana), the file in the page cache, %d interleaved pairs a row after a "
            "warm-up pair. Hits are capped at 1000 as always; the folded search finds more "
            "lines where the key has other forms in the text. The goal is folded ≤ 2 × exact at one "
            "thread: it is met for keys with a kanji, whose characters have one form or two. "
            "A key of kana or ASCII alone is found by two of its units side by side: every "
            "form of the one followed by every form of the other (テス: 3 × 3 in CP932; ab: "
            "4 × 4), and the rare compatibility forms alone, so that few lines are decoded "
            "and folded. All these anchors are looked for in one pass: a filter on their "
            "first three bytes by nibble tables of eight buckets (byte shuffles of AVX2), "
            "each place that passes compared with its bucket's anchors, the line ends counted "
            "on the way. With a pass of its own for each anchor, 1 thread, 7 pairs: load "
            "22.7-22.9, CP932 テスト 2.55 ×, abc 5.46 ×, UTF-8 テスト 2.90 ×, abc 3.09 ×; "
            "again at load 62-66, CP932 テスト 2.09 ×, abc 3.27 ×, UTF-8 テスト 1.91 ×, "
            "abc 2.28 ×. Found by the forms of one character (ト, と, ﾄ), as before that, "
            "most lines were decoded: 1 thread, 7 pairs, load 26-29, CP932 テスト 44.6 ×, "
            "abc 30.9 ×; UTF-8 テスト 15.3 ×, abc 11.2 ×.\n\n" % PAIRS)
    f.write("| file | MiB | key | threads | exact s | folded s | folded × exact: median "
            "(min–max) | hits exact / folded | load before → after | ≤ 2 × at 1 thread |\n")
    f.write("|---|---|---|---|---|---|---|---|---|---|\n")
    for r in rows:
        met = ("yes" if r[7] <= 2 else "no") if r[4] == 1 else "—"
        f.write("| %s | %d | %s %s | %d | %.3f | %.3f | %.2f (%.2f–%.2f) | %d / %d | "
                "%.1f → %.1f | %s |\n" % (r + (met,)))
