"""Runs the benchmark cases with hyperfine and writes bench/results.md."""
import json
import os
import subprocess
import sys
import tempfile

root, build, corpus = sys.argv[1:4]
find = os.path.join(root, build, "cli", "mirn-find")
scan = os.path.join(root, build, "bench", "memchr_scan")
big = os.path.join(corpus, "big.txt")
tree = sorted(
    os.path.join(d, f) for d, _, fs in os.walk(os.path.join(corpus, "tree")) for f in fs)
tmp = tempfile.mkdtemp(prefix="mirn-bench-")
KEYS = {"rare": "蛍光灯", "straddle": "唐", "common": "の",
        "k1": "東京", "k2": "会議", "k3": "予定"}


def keyfile(name):
    path = os.path.join(tmp, name + ".key")
    with open(path, "wb") as f:
        f.write(KEYS[name].encode("cp932"))
    return path


def rg(name, extra=""):
    # rg refuses a key file that is not UTF-8; the same literal as escaped bytes.
    escaped = "".join(f"\\x{b:02X}" for b in KEYS[name].encode("cp932"))
    return f"rg --no-unicode -e '(?-u){escaped}' {extra}"


def grep(name, extra=""):
    return f"LC_ALL=C grep -F -f {keyfile(name)} {extra}"


def mirn(*names, extra=""):
    keys = " ".join(f"-k '{KEYS[n]}'" for n in names)
    return f"{find} search {keys} {extra}"


treelist = os.path.join(tmp, "tree.list")
with open(treelist, "w") as f:
    f.write("\n".join(tree))
files = f"$(cat {treelist})"
out = os.path.join(tmp, "out")

threads = os.cpu_count()
big4 = os.path.join(corpus, "big4.txt")
T2 = "MIRN_THREADS=2 "
T1 = "MIRN_THREADS=1 "


def search_rows(*names, path=big, listed=True, one=True):
    cmd = mirn(*names, extra=path)
    rows = [(f"mirn-find search, {threads} threads", cmd, cmd if listed else None),
            ("mirn-find search, 2 threads", T2 + cmd, None)]
    if one:
        rows.append(("mirn-find search, 1 thread", T1 + cmd, None))
    return rows


def batch(key, after, env=""):
    return f"{env}{find} batch -k '{KEYS[key]}' -A {after} -o {out} {files}"


tree_bytes = sum(os.path.getsize(p) for p in tree)
# (case, bytes scanned, [(tool, command, command that prints the reported lines)])
CASES = [
    ("one file, rare key", os.path.getsize(big), [
        ("read + line count (limit)", f"{scan} {big}", None),
        *search_rows("rare"),
        ("rg", rg("rare", big), rg("rare", big)),
        ("grep -F (C locale)", grep("rare", big), grep("rare", big)),
    ]),
    ("one file, straddling key 唐 (93 82)", os.path.getsize(big), [
        *search_rows("straddle"),
        ("rg", rg("straddle", big), rg("straddle", big)),
        ("grep -F (C locale)", grep("straddle", big), grep("straddle", big)),
    ]),
    ("one file, three keys", os.path.getsize(big), [
        *search_rows("k1", "k2", "k3"),
        ("rg | rg | rg", f"{rg('k1', big)} | {rg('k2')} | {rg('k3')}",
         f"{rg('k1', big)} | {rg('k2')} | {rg('k3')}"),
    ]),
    ("one file, common key (stops at 1000 hits)", os.path.getsize(big), [
        *search_rows("common", listed=False),
        ("rg -m1000", rg("common", f"-m1000 {big}"), None),
    ]),
    ("tree, rare key, count", tree_bytes, [
        (f"mirn-find batch -A0, {threads} threads", batch("rare", 0), None),
        ("mirn-find batch -A0, 2 threads", batch("rare", 0, T2), None),
        (f"rg -c -j{threads}", rg("rare", f"-c -j{threads} {files}"), None),
        ("rg -c -j2", rg("rare", f"-c -j2 {files}"), None),
    ]),
    ("tree, batch with 3 lines after each hit", tree_bytes, [
        (f"mirn-find batch -A3, {threads} threads", batch("k1", 3), None),
        ("mirn-find batch -A3, 2 threads", batch("k1", 3, T2), None),
        (f"rg -A3 -j{threads} > file", rg("k1", f"-A3 -j{threads} {files} > {out}.rg"), None),
        ("rg -A3 -j2 > file", rg("k1", f"-A3 -j2 {files} > {out}.rg"), None),
    ]),
]
if os.path.exists(big4):
    CASES.append(("4 GiB file, rare key (memory stays that of 1 GiB)", os.path.getsize(big4), [
        *search_rows("rare", path=big4, one=False),
        ("rg", rg("rare", big4), rg("rare", big4)),
    ]))


def sh(cmd):
    return subprocess.run(["bash", "-c", cmd], capture_output=True)


def lines(cmd):
    return sh(cmd).stdout.count(b"\n")


def peak_rss_mib(cmd):
    script = os.path.join(tmp, "rss.sh")
    used = os.path.join(tmp, "rss.txt")
    with open(script, "w") as f:
        f.write(cmd + " > /dev/null\n")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", used, "bash", script],
                   capture_output=True)
    try:
        with open(used) as f:
            return int(f.read().split()[-1]) / 1024
    except (ValueError, IndexError, OSError):
        return float("nan")


def median(cmd):
    j = os.path.join(tmp, "h.json")
    # A pipe, not /dev/null: grep and rg stop at the first match when they see /dev/null.
    subprocess.run(["hyperfine", "--warmup", "1", "--runs", "10", "--output=pipe",
                    "--export-json", j, "-i", cmd], capture_output=True)
    with open(j) as f:
        return json.load(f)["results"][0]["median"]


report = ["# Benchmark results", "",
          f"Corpus: {big} ({os.path.getsize(big) / 2**30:.2f} GiB), {len(tree)} tree files; "
          f"{threads} cores; page cache warm; medians of 10 runs (hyperfine, output to a pipe); "
          f"load average at the start {os.getloadavg()[0]:.1f}.", ""]
limit = median(f"{scan} {big}")
for title, size, tools in CASES:
    print(title, flush=True)
    truth = None
    rows = []
    for tool, cmd, listcmd in tools:
        t = median(cmd)
        count = lines(listcmd) if listcmd else None
        if truth is None and tool.startswith("mirn") and count is not None:
            truth = count
        rows.append((tool, t, count, peak_rss_mib(cmd)))
        print(f"  {tool}: {t:.3f} s", flush=True)
    base = next((t for tool, t, _, _ in rows if tool.startswith("rg") and "-j2" not in tool),
                None)
    # Two threads of ours against rg with two threads where rg takes a thread count.
    base2 = next((t for tool, t, _, _ in rows if tool.startswith("rg") and "-j2" in tool), base)
    report += [f"## {title}", "",
               "| tool | median s | GB/s | × rg | × rg, same threads | × limit | peak RSS MiB "
               "| false lines |",
               "|---|---|---|---|---|---|---|---|"]
    for tool, t, count, rss in rows:
        false = "—" if count is None or truth is None else str(count - truth)
        same = base2 if "2 threads" in tool or "-j2" in tool else base
        cell = tool.replace("|", "\\|")  # a pipe in a cell would end it
        report.append(f"| {cell} | {t:.3f} | {size / t / 1e9:.2f} | {t / base:.2f} | "
                      f"{t / same:.2f} | {t / limit:.2f} | {rss:.1f} | {false} |")
    report.append("")
with open(os.path.join(root, "bench", "results.md"), "w") as f:
    f.write("\n".join(report))
print("\n".join(report))
