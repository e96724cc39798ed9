"""Times mirn-find against rg (and against itself) in interleaved pairs; writes bench/results.md.

Each comparison runs its two commands alternately, A B A B ..., after one warm-up pair; every
pair gives a ratio A/B, and a row reports the median of those ratios with their min-max, so
that drift in the machine's load falls on both sides of a ratio alike. Output goes to a pipe
that this script drains (rg stops early when it sees /dev/null). Usage (from bench/run):
report.py ROOT BUILD CORPUS
"""
import os
import re
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

root, build, corpus = sys.argv[1:4]
PAIRS = int(os.environ.get("MIRN_BENCH_PAIRS", "10"))
find = os.path.join(root, build, "cli", "mirn-find")
launch = os.path.join(root, build, "bench", "launch")
scan = os.path.join(root, build, "bench", "memchr_scan")
big = os.path.join(corpus, "big.txt")
big4 = os.path.join(corpus, "big4.txt")
CORES = os.cpu_count()
# Batch output: in memory where there is room for it, so the disk does not time the run.
tmp = tempfile.mkdtemp(prefix="mirn-bench-", dir="/dev/shm" if os.access("/dev/shm", os.W_OK)
                       else None)
out = os.path.join(tmp, "out")
KEYS = {"rare": "蛍光灯", "straddle": "唐", "common": "の",
        "k1": "東京", "k2": "会議", "k3": "予定"}


@dataclass
class Cmd:
    label: str
    argv: object            # a list, or a string for bash
    threads: str            # as the table shows it
    env: dict = field(default_factory=dict)
    cwd: str = "."          # under the corpus
    to_file: str = None     # where its output goes instead of the pipe


@dataclass
class Pair:
    a: Cmd                  # ours
    b: Cmd                  # what it is compared with
    size: int = 0           # bytes searched, for GB/s
    goal: float = None      # the ratio a/b must not be above this
    goal_text: str = ""
    same_lines: bool = False  # a and b print the same lines; the difference is false lines
    background: str = None    # a command looping beside both while they run


@dataclass
class Section:
    title: str
    note: str
    pairs: list
    one_file: bool = False  # its peak RSS counts for the memory goal


def rg(key, *args):
    # rg refuses a key that is not UTF-8: the same literal as escaped bytes.
    escaped = "".join(f"\\x{b:02X}" for b in KEYS[key].encode("cp932"))
    return ["rg", "--no-unicode", "-n", "-e", f"(?-u){escaped}", *args]


def mirn_search(*keys, path=big):
    return [find, "search", *(a for k in keys for a in ("-k", KEYS[k])), path]


def batch(key, after, files):
    return [find, "batch", "-k", KEYS[key], "-A", str(after), "-o", out, *files]


def batch_tree(key, after):
    """The walk of the working folder by the batch itself, as the window's subfolder search."""
    return [find, "batch", "-r", "-k", KEYS[key], "-A", str(after), "-o", out, "."]


def ours(label, argv, threads, cwd="."):
    return Cmd(f"{label}, {threads} thread{'s' if threads > 1 else ''}", argv, str(threads),
               {"MIRN_THREADS": str(threads)}, cwd)


def listed(sub):
    """The files under a corpus folder, relative to it: a run over 100,000 names must fit on
    one command line."""
    base = os.path.join(corpus, sub)
    return sorted(os.path.relpath(os.path.join(d, f), base)
                  for d, _, fs in os.walk(base) for f in fs)


THREADS = sorted({1, 2, CORES})
tree, small, hits = listed("tree"), listed("small"), listed("hits")


def size_of(sub, names):
    return sum(os.path.getsize(os.path.join(corpus, sub, n)) for n in names)


# One file: rg searches a single file on one thread whatever its -j, so its side is 1.
RG1 = "1"
stream = f"while :; do {scan} {big4 if os.path.exists(big4) else big}; done > /dev/null"


def one_file(key, goals, keys=None, rg_cmd=None, path=big, background=None, capped=False):
    keys = keys or (key,)
    theirs = Cmd("rg", rg_cmd or rg(key, path), RG1)
    pairs = []
    for t in reversed(THREADS):
        goal = goals.get(t)
        # A search that stops early reads an unknown part of the file: no GB/s, no false lines.
        pairs.append(Pair(ours("mirn-find search", mirn_search(*keys, path=path), t), theirs,
                          0 if capped else os.path.getsize(path), goal and goal[0],
                          goal and goal[1], not capped, background))
    return pairs


def OneFile(title, note, pairs):
    return Section(title, note, pairs, one_file=True)


def against_one(title, sub, names, key, after, goal):
    label = f"mirn-find batch -A{after}"
    return Section(title, "Ours with threads against ours with one: the threads must not cost "
                   "time.",
                   [Pair(ours(label, batch(key, after, names), t, sub),
                         ours(label, batch(key, after, names), 1, sub), size_of(sub, names),
                         1.0, f"{goal}, {t} threads ≤ 1.0 × 1 thread")
                    for t in reversed(THREADS) if t > 1])


def walked(title, note, sub, names):
    return Section(title, note,
                   [Pair(ours("mirn-find batch -r -A3", batch_tree("k1", 3), t, sub),
                         Cmd(f"rg -A3 -j{t} . > file", rg("k1", "-A3", f"-j{t}", "."), str(t),
                             {}, sub, out + ".rg"),
                         size_of(sub, names)) for t in reversed(THREADS)])


three = " | ".join(shlex.join(rg(*k)) for k in (("k1", big), ("k2",), ("k3",)))
SECTIONS = [
    OneFile("One file (1 GiB), rare key 蛍光灯",
            "rg searches one file on one thread.",
            one_file("rare", {1: (0.8, "rare key, 1 thread ≤ 0.8 × rg"),
                              2: (0.45, "rare key, 2 threads ≤ 0.45 × rg"),
                              CORES: (0.2, f"rare key, {CORES} threads ≤ 0.2 × rg")})
            + [Pair(ours("mirn-find search", mirn_search("rare"), 1),
                    Cmd("read() + line count (the limit of a read loop)", [scan, big], "1"),
                    os.path.getsize(big))]),
    OneFile("One file, rare key, another process streaming through memory beside it",
            "One memchr_scan loop (read() and line count over the 4 GiB file) runs beside "
            "both sides; rg searches one file on one thread.",
            one_file("rare", {1: (1.0, "rare key, 1 thread, memory stream beside ≤ 1.0 × rg")},
                     background=stream)),
    OneFile("One file, straddling key 唐 (93 82)",
            "Its bytes also occur across two characters; rg finds those too (false lines).",
            one_file("straddle", {1: (0.4, "唐, 1 thread ≤ 0.4 × rg, 0 false lines")})),
    OneFile("One file, three keys 東京 会議 予定 (all in one line)",
            "rg | rg | rg: three processes, one thread each.",
            one_file("k1", {1: (0.9, "three keys, 1 thread ≤ 0.9 × rg | rg | rg")},
                     keys=("k1", "k2", "k3"), rg_cmd=three)),
    OneFile("One file, common key の (stops at 1000 hits)", "rg -m1000 on one thread.",
            one_file("common", {}, rg_cmd=rg("common", "-m1000", big), capped=True)),
]
if os.path.exists(big4):
    SECTIONS.append(OneFile(
        "4 GiB file, rare key (memory stays that of 1 GiB)",
        "rg searches one file on one thread; it maps the whole file.",
        one_file("rare", {}, path=big4)))
SECTIONS += [
    Section(f"Tree ({len(tree)} files of 50 KiB), rare key, count",
            "Ours: the batch step with 0 lines after; rg -c with the same thread count.",
            [Pair(ours("mirn-find batch -A0", batch("rare", 0, tree), t, "tree"),
                  Cmd(f"rg -c -j{t}", rg("rare", "-c", f"-j{t}", *tree), str(t), {}, "tree"),
                  size_of("tree", tree)) for t in reversed(THREADS)]),
    Section(f"Tree ({len(tree)} files), batch with 3 lines after each hit of 東京",
            "Both write to a file.",
            [Pair(ours("mirn-find batch -A3", batch("k1", 3, tree), t, "tree"),
                  Cmd(f"rg -A3 -j{t} > file", rg("k1", "-A3", f"-j{t}", *tree), str(t), {},
                      "tree", out + ".rg"),
                  size_of("tree", tree)) for t in reversed(THREADS)]),
    walked(f"Tree walked by batch -r ({len(tree)} files of 50 KiB in {len(tree) // 200} "
           "folders), 3 lines after each hit of 東京",
           "Ours walks the folder itself (-r) and searches while it walks; rg -A3 walks it "
           "too. Both write to a file. The peak RSS shows what the walk holds.", "tree", tree),
    walked(f"Small files walked by batch -r ({len(small)} files of about 1 KiB in "
           f"{len(small) // 1000} folders), 3 lines after each hit of 東京",
           "As above over many names: the walk streams them into the run, so the peak RSS "
           "does not follow the number of files.", "small", small),
    against_one(f"Many small files ({len(small)} files of about 1 KiB), batch -A3 東京",
                "small", small, "k1", 3, f"{len(small)} small files"),
    against_one(f"Files full of hits ({len(hits)} files, every line a hit of 東京), batch -A0",
                "hits", hits, "k1", 0, f"{len(hits)} files full of hits"),
    # The editor's open and save rows go here, as a section of their own.
]
# MIRN_BENCH_ONLY=WORD keeps the sections whose title holds WORD (a quick look while working).
if os.environ.get("MIRN_BENCH_ONLY"):
    SECTIONS = [s for s in SECTIONS if os.environ["MIRN_BENCH_ONLY"] in s.title]


def env_of(cmd):
    env = {k: v for k, v in os.environ.items() if k not in ("MIRN_THREADS",
                                                            "RIPGREP_CONFIG_PATH")}
    env.update(cmd.env)
    return env


def argv_of(cmd):
    return ["bash", "-c", cmd.argv] if isinstance(cmd.argv, str) else cmd.argv


def run(cmd):
    """Seconds, CPU seconds, peak RSS in MiB and lines printed by one run of `cmd`."""
    stats = os.path.join(tmp, "stats")
    sink = open(cmd.to_file, "wb") if cmd.to_file else subprocess.PIPE
    p = subprocess.Popen([launch, stats, *argv_of(cmd)], stdout=sink,
                         cwd=os.path.join(corpus, cmd.cwd), env=env_of(cmd))
    lines = 0
    if not cmd.to_file:
        fd = p.stdout.fileno()
        while chunk := os.read(fd, 1 << 20):
            lines += chunk.count(b"\n")
        p.stdout.close()
    else:
        sink.close()
    if p.wait() not in (0, 1):
        sys.exit(f"failed ({p.returncode}): {shlex.join(argv_of(cmd))[:300]}")
    with open(stats) as f:
        wall, cpu, rss_kib = f.read().split()
    # A pipeline's peak is that of its largest process.
    return float(wall), float(cpu), int(rss_kib) / 1024, lines


def start_background(shell):
    return subprocess.Popen(["bash", "-c", shell], cwd=corpus, start_new_session=True,
                            stdout=subprocess.DEVNULL)


def stop_background(p):
    if p:
        os.killpg(p.pid, signal.SIGTERM)  # the group this script started for it
        p.wait()


@dataclass
class Result:
    pair: Pair
    ratios: list
    a: list
    b: list
    load: tuple


def compare(pair):
    bg = start_background(pair.background) if pair.background else None
    try:
        if bg:
            time.sleep(1)
        load0 = os.getloadavg()[0]
        run(pair.a), run(pair.b)  # warm-up
        a, b = [], []
        for _ in range(PAIRS):
            a.append(run(pair.a))
            b.append(run(pair.b))
        load1 = os.getloadavg()[0]
    finally:
        stop_background(bg)
    return Result(pair, [x[0] / y[0] for x, y in zip(a, b)], a, b, (load0, load1))


def fmt_ratio(r):
    return f"{statistics.median(r.ratios):.2f} ({min(r.ratios):.2f}–{max(r.ratios):.2f})"


def met(r):
    return statistics.median(r.ratios) <= r.pair.goal


def false_lines(r):
    return max(x[3] for x in r.b) - max(x[3] for x in r.a)


def cell(text):
    return text.replace("|", "\\|")  # a pipe in a cell would end it


def profile(pair):
    """The top of a cpu-clock profile of our side (this machine has no hardware counters)."""
    data = os.path.join(tmp, "perf.data")
    bg = start_background(pair.background) if pair.background else None
    try:
        rec = subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4999", "-o",
                              data, "--", *argv_of(pair.a)],
                             cwd=os.path.join(corpus, pair.a.cwd), env=env_of(pair.a),
                             capture_output=True)
    finally:
        stop_background(bg)
    if rec.returncode != 0:
        return ["(perf record failed: " + rec.stderr.decode(errors="replace").strip()[:200] +
                ")"]
    rep = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "-q",
                          "--sort", "dso,symbol", "--percent-limit", "1.5"],
                         capture_output=True, text=True)
    rows = [re.sub(r"\s+", " ", l).strip().removesuffix(" - -") for l in rep.stdout.splitlines()
            if "%" in l]
    return rows[:14]


NOTES = "## Notes"


def kept_notes(path):
    """The hand-written notes section of the last results (profiles and reasons), kept as it
    is: a run rewrites the tables only."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return []
    start = text.find("\n" + NOTES + "\n")
    if start < 0:
        return []
    end = text.find("\n## ", start + 1)
    return text[start + 1:end if end >= 0 else len(text)].rstrip("\n").split("\n") + [""]


def main():
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load_start = os.getloadavg()
    results = []
    for s in SECTIONS:
        print(s.title, flush=True)
        rs = []
        for pair in s.pairs:
            r = compare(pair)
            print(f"  {pair.a.label} / {pair.b.label}: {fmt_ratio(r)}  load "
                  f"{r.load[0]:.1f}→{r.load[1]:.1f}", flush=True)
            rs.append(r)
        results.append((s, rs))
    load_end = os.getloadavg()

    report = ["# Benchmark results", "",
              f"Run of `bench/run` started {started}. Corpus: {big} "
              f"({os.path.getsize(big) / 2**30:.2f} GiB, CP932), {len(tree)} tree files, "
              f"{len(small)} small files, {len(hits)} files full of hits; {CORES} cores; page "
              f"cache warm. Every comparison is {PAIRS} interleaved pairs (A B A B …) after a "
              f"warm-up pair; the ratio is A/B pair by pair, its median with min–max. Output "
              f"goes to a pipe; rg prints line numbers as ours does. Load average (1 min) "
              f"{load_start[0]:.1f} / {load_start[1]:.1f} / {load_start[2]:.1f} at the start, "
              f"{load_end[0]:.1f} / {load_end[1]:.1f} / {load_end[2]:.1f} at the end; each row "
              f"gives it before and after its pairs.", ""]
    goals = [r for _, rs in results for r in rs if r.pair.goal is not None]
    rss_rows = [r for s, rs in results if s.one_file for r in rs]
    peak = max((max(x[2] for x in r.a) for r in rss_rows), default=float("nan"))
    report += ["## Goals", "",
               "| goal | measured: median (min–max) | load before → after | met |",
               "|---|---|---|---|"]
    for r in goals:
        # Our lines are the true hits; what rg prints beyond them are its false lines.
        extra = f"; rg: {false_lines(r)} false lines" if r.pair.same_lines else ""
        report.append(f"| {cell(r.pair.goal_text)} | {fmt_ratio(r)}{extra} | "
                      f"{r.load[0]:.1f} → {r.load[1]:.1f} | {'yes' if met(r) else 'no'} |")
    report.append(f"| peak RSS ≤ 64 MiB, one-file searches on 1 GiB and 4 GiB, any thread "
                  f"count | {peak:.1f} MiB | — | {'yes' if peak <= 64 else 'no'} |")
    report.append("")

    for s, rs in results:
        report += [f"## {s.title}", "", s.note, "",
                   "| ours | threads | compared with | threads | ours s | theirs s | × theirs: "
                   "median (min–max) | ours GB/s | ours CPU s | peak RSS MiB ours / theirs | "
                   "lines ours / theirs | load before → after |",
                   "|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for r in rs:
            ta = statistics.median(x[0] for x in r.a)
            tb = statistics.median(x[0] for x in r.b)
            cpu = statistics.median(x[1] for x in r.a)
            la, lb = max(x[3] for x in r.a), max(x[3] for x in r.b)
            gbs = f"{r.pair.size / ta / 1e9:.2f}" if r.pair.size else "—"
            report.append(
                f"| {cell(r.pair.a.label)} | {r.pair.a.threads} | {cell(r.pair.b.label)} | "
                f"{r.pair.b.threads} | {ta:.3f} | {tb:.3f} | {fmt_ratio(r)} | "
                f"{gbs} | {cpu:.3f} | "
                f"{max(x[2] for x in r.a):.1f} / {max(x[2] for x in r.b):.1f} | {la} / {lb} | "
                f"{r.load[0]:.1f} → {r.load[1]:.1f} |")
        report.append("")

    missed = [r for r in goals if not met(r)]
    if missed:
        report += ["## Profiles of the goals not met", "",
                   "`perf record -e cpu-clock` of our side (no hardware counters here), "
                   "samples by library and symbol.", ""]
        for r in missed:
            print("profile:", r.pair.goal_text, flush=True)
            report += [f"### {r.pair.goal_text}", "", "```", *profile(r.pair), "```", ""]
    path = os.path.join(root, "bench", "results.md")
    report += kept_notes(path)
    with open(path, "w") as f:
        f.write("\n".join(report))
    print("\n".join(report))


main()
