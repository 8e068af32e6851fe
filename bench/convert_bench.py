"""Census conversion benchmark: UPLIFT67 against the floor and sqlite3.

Run by hand, from the repository root, after a release build with the
benchmarks (cmake --preset ci; cmake --build --preset ci):

    python3 bench/convert_bench.py [--build build/ci] [--records 10000 100000 1000000] [--runs 5]

For each size, make_sample writes a version-6 installation with one census
file of that many records (remarks of every length, some deleted slots).
Then, five times over, side by side: uplift67 converts a fresh copy of it
(Enter from a pipe); the floor (bench/floor.cpp) writes the same files with
the same per-record writes and nothing else (memo block, record and header,
each written to the kernel at once), and again with the header rewrite a
store into a mapping of the first page, as uplift67 does it; sqlite3 (Debian's, a database
file with its defaults: rollback journal, full synchronous) loads the same
converted records from CSV in one transaction and builds the five keys as
indexes. Each time is the wall time of the process, its peak resident memory
from /usr/bin/time; the table gives the medians and the ratios of the
medians. The floor's files are checked against uplift67's, byte for byte but
the data file's change stamp.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402

SQL_INDEXES = """
CREATE INDEX name_key ON cnw (last_name COLLATE NOCASE, first_name COLLATE NOCASE, county COLLATE NOCASE,
                              census_date);
CREATE INDEX county_key ON cnw (county COLLATE NOCASE, last_name COLLATE NOCASE, first_name COLLATE NOCASE,
                                census_date);
CREATE UNIQUE INDEX seq_key ON cnw (sequence);
CREATE INDEX hh_key ON cnw (census_date, county COLLATE NOCASE, town COLLATE NOCASE, house_hold COLLATE NOCASE,
                            family_num COLLATE NOCASE);
CREATE INDEX sdx_key ON cnw (soundex, last_name, first_name);
"""

OWN_FILES = ("PROFILE", "DATAPRO")


def run_measured(argv, cwd, stdin_bytes=None, stdin_path=None):
    """Wall time in seconds and peak resident memory in MiB of one child process.

    The memory comes from /usr/bin/time: the rusage of a child forked from
    this interpreter would count the interpreter's own pages from before exec.
    """
    fd, report = tempfile.mkstemp(prefix="peak-rss-")
    os.close(fd)
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.PIPE
    start = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd, stdin=stdin,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        if stdin_bytes is not None:
            p.stdin.write(stdin_bytes)
            p.stdin.close()
        err = p.stderr.read()
    finally:
        p.wait()
    elapsed = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    if p.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (argv[0], p.returncode, err.decode(errors="replace")))
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(report)
    return elapsed, peak_kib / 1024.0


def census_base(directory):
    for name in sorted(os.listdir(directory)):
        base, ext = os.path.splitext(name)
        if ext.upper() == ".DAT" and base.upper() not in OWN_FILES:
            return base
    raise SystemExit("make_sample wrote no census file")


def sqlite_script(d, csv_path):
    columns = ", ".join("%s %s" % (g.label.lower(), "TEXT" if g.type == kt.T_STRING else "NUMERIC")
                        for g in kc.CNW.fields)
    script = os.path.join(d, "load.sql")
    with open(script, "w") as f:
        f.write("CREATE TABLE cnw (%s, remarks TEXT);\n" % columns)
        f.write("BEGIN;\n.import --csv '%s' cnw\n%sCOMMIT;\n" % (csv_path, SQL_INDEXES))
    return script


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_files(converted, floor_dir, base):
    """Whether the floor wrote what uplift67 did (data file change stamp aside)."""
    for ext in ["DAT", "MEM"] + ["K%02d" % k for k in range(1, 6)]:
        a, b = read(os.path.join(converted, base + "." + ext)), read(os.path.join(floor_dir, base + "." + ext))
        if ext == "DAT":
            a, b = kt.without_stamp(a), kt.without_stamp(b)
        if a != b:
            return False
    return True


def bench_size(args, root, records):
    pristine = os.path.join(root, "pristine")
    os.mkdir(pristine)
    t = time.perf_counter()
    subprocess.run([args.make_sample, "--dir", pristine, "--files", "1", "--records", str(records)], check=True,
                   stdout=subprocess.DEVNULL)
    base = census_base(pristine)
    source = os.path.join(pristine, base + ".DAT")
    h, _ = kt.parse(read(source)[:kc.CEN.data_offset])
    live = h["records"] - h["deleted"]
    csv_path = os.path.join(root, "cnw.csv")
    subprocess.run([args.floor, "--csv", source, csv_path], check=True)
    script = sqlite_script(root, csv_path)
    print("%d records (%d live): fixture written in %.1f s" % (records, live, time.perf_counter() - t), flush=True)

    names = ("uplift67", "floor", "floor stored", "sqlite3")
    times = {k: [] for k in names}
    peaks = {k: [] for k in names}
    identical = None
    for run in range(args.runs):
        work = os.path.join(root, "work")
        floor_dir = os.path.join(root, "floor")
        db = os.path.join(root, "cnw.db")
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(floor_dir, ignore_errors=True)
        for p in (db, db + "-journal"):
            if os.path.exists(p):
                os.remove(p)
        shutil.copytree(pristine, work)

        s, m = run_measured([args.uplift67], work, stdin_bytes=b"\r")
        times["uplift67"].append(s)
        peaks["uplift67"].append(m)
        h, _ = kt.parse(read(os.path.join(work, base + ".DAT"))[:kc.CNW.data_offset])
        if h["records"] != live or h["prefix"] != "CNW":
            raise SystemExit("conversion incomplete: %r" % h)
        for name, argv in (("floor", [args.floor]), ("floor stored", [args.floor, "--stored"])):
            shutil.rmtree(floor_dir, ignore_errors=True)
            os.mkdir(floor_dir)
            s, m = run_measured(argv + [source, floor_dir], root)
            times[name].append(s)
            peaks[name].append(m)
            if identical is not False:
                identical = same_files(work, floor_dir, base)
        s, m = run_measured([args.sqlite3, db], root, stdin_path=script)
        times["sqlite3"].append(s)
        peaks["sqlite3"].append(m)

    med = {k: statistics.median(v) for k, v in times.items()}
    print("%-14s %10s %12s %12s" % ("", "median s", "records/s", "peak MiB"))
    for k in names:
        print("%-14s %10.3f %12.0f %12.1f" % (k, med[k], live / med[k], max(peaks[k])))
    print("uplift67 / floor %.2f (target at most 1.40), / floor stored %.2f; uplift67 / sqlite3 %.2f "
          "(target at most 0.30); uplift67 peak %.1f MiB (target under 64); the floors' files %s"
          % (med["uplift67"] / med["floor"], med["uplift67"] / med["floor stored"],
             med["uplift67"] / med["sqlite3"], max(peaks["uplift67"]),
             "identical" if identical else "DIFFERENT"), flush=True)
    print("runs: " + "; ".join("%s %s" % (k, " ".join("%.3f" % x for x in v)) for k, v in times.items()))
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join("build", "ci"), help="build directory with the benchmarks")
    ap.add_argument("--sqlite3", default="sqlite3")
    ap.add_argument("--records", type=int, nargs="+", default=[10000, 100000, 1000000])
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    args.uplift67 = os.path.join(build, "converters", "uplift67")
    args.make_sample = os.path.join(build, "tools", "make_sample")
    args.floor = os.path.join(build, "bench", "floor")
    print("cores: %d" % os.cpu_count())
    for records in args.records:
        root = tempfile.mkdtemp(prefix="convert-bench-")
        try:
            bench_size(args, root, records)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
