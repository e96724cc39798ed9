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
    return f"rg --no-unicode -F -f {keyfile(name)} {extra}"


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
# (case, bytes scanned, [(tool, command, command that prints the reported lines)])
CASES = [
    ("one file, rare key", os.path.getsize(big), [
        ("memchr scan (limit)", f"{scan} {big}", None),
        ("mirn-find search", mirn("rare", extra=big), mirn("rare", extra=big)),
        ("mirn-find search, 2 threads", f"MIRN_THREADS=2 {mirn('rare', extra=big)}", None),
        ("mirn-find search, 1 thread", f"MIRN_THREADS=1 {mirn('rare', extra=big)}", None),
        ("rg -F", rg("rare", big), rg("rare", big)),
        ("rg -F -j1", rg("rare", f"-j1 {big}"), None),
        ("grep -F (C locale)", grep("rare", big), grep("rare", big)),
    ]),
    ("one file, straddling key 唐 (93 82)", os.path.getsize(big), [
        ("mirn-find search", mirn("straddle", extra=big), mirn("straddle", extra=big)),
        ("mirn-find search, 1 thread",
         f"MIRN_THREADS=1 {mirn('straddle', extra=big)}", None),
        ("rg -F", rg("straddle", big), rg("straddle", big)),
        ("grep -F (C locale)", grep("straddle", big), grep("straddle", big)),
    ]),
    ("one file, three keys", os.path.getsize(big), [
        ("mirn-find search", mirn("k1", "k2", "k3", extra=big),
         mirn("k1", "k2", "k3", extra=big)),
        ("rg | rg | rg", f"{rg('k1', big)} | {rg('k2')} | {rg('k3')}",
         f"{rg('k1', big)} | {rg('k2')} | {rg('k3')}"),
    ]),
    ("one file, common key (stops at 1000 hits)", os.path.getsize(big), [
        ("mirn-find search", mirn("common", extra=big), None),
        ("rg -F -m1000", rg("common", f"-m1000 {big}"), None),
    ]),
    ("tree, rare key, count", sum(os.path.getsize(p) for p in tree), [
        ("mirn-find batch -A0", f"{find} batch -k '{KEYS['rare']}' -A 0 -o {out} {files}", None),
        ("mirn-find batch -A0, 2 threads",
         f"MIRN_THREADS=2 {find} batch -k '{KEYS['rare']}' -A 0 -o {out} {files}", None),
        (f"rg -c -j{threads}", rg("rare", f"-c -j{threads} {files}"), None),
        ("rg -c -j2", rg("rare", f"-c -j2 {files}"), None),
    ]),
    ("tree, batch with 3 lines after each hit", sum(os.path.getsize(p) for p in tree), [
        ("mirn-find batch -A3", f"{find} batch -k '{KEYS['k1']}' -A 3 -o {out} {files}", None),
        ("mirn-find batch -A3, 2 threads",
         f"MIRN_THREADS=2 {find} batch -k '{KEYS['k1']}' -A 3 -o {out} {files}", None),
        (f"rg -A3 -j{threads} > file", rg("k1", f"-A3 -j{threads} {files} > {out}.rg"), None),
        ("rg -A3 -j2 > file", rg("k1", f"-A3 -j2 {files} > {out}.rg"), None),
    ]),
]


def sh(cmd):
    return subprocess.run(["bash", "-c", cmd], capture_output=True)


def lines(cmd):
    return sh(cmd).stdout.count(b"\n")


def peak_rss_mib(cmd):
    r = sh(f"/usr/bin/time -f '%M' bash -c {json.dumps(cmd)} 2>&1 >/dev/null | tail -1")
    try:
        return int(r.stdout.split()[-1]) / 1024
    except (ValueError, IndexError):
        return float("nan")


def median(cmd):
    j = os.path.join(tmp, "h.json")
    subprocess.run(["hyperfine", "--warmup", "1", "--runs", "5", "--export-json", j, "-i",
                    cmd], capture_output=True)
    with open(j) as f:
        return json.load(f)["results"][0]["median"]


report = ["# Benchmark results", "",
          f"Corpus: {big} ({os.path.getsize(big) / 2**30:.2f} GiB), {len(tree)} tree files; "
          f"{threads} cores; page cache warm; medians of 5 runs (hyperfine).", ""]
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
    base = next((t for tool, t, _, _ in rows if tool.startswith("rg") and "-j2" not in tool
                 and "-j1" not in tool), None)
    report += [f"## {title}", "",
               "| tool | median s | GB/s | × rg | × limit | peak RSS MiB | false lines |",
               "|---|---|---|---|---|---|---|"]
    for tool, t, count, rss in rows:
        false = "—" if count is None or truth is None else str(count - truth)
        report.append(f"| {tool} | {t:.3f} | {size / t / 1e9:.2f} | "
                      f"{t / base:.2f} | {t / limit:.2f} | {rss:.1f} | {false} |")
    report.append("")
with open(os.path.join(root, "bench", "results.md"), "w") as f:
    f.write("\n".join(report))
print("\n".join(report))
