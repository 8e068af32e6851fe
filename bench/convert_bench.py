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

With --uplift60, an installation from version 5.x (one census file of each
size in the layout before version 6, written by the test helpers) is also
converted by uplift60 (Y and Ctrl+Enter from a pipe), once, against sqlite3
loading the version-6 records (with their Soundex codes) and building the
six keys.
"""
import argparse
import csv
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
import ktpre6 as k6  # noqa: E402
from uplift60_test import person as pre6_person  # noqa: E402

REMARKS = ["Born at sea.", "x" * 200, ("Family came from Bremen; " * 8)[:180],
           "line one".ljust(40) + "line two".ljust(40) + "third line", "Enumerated twice, see page 12."]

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

# The six keys of the version-6 census file.
SQL_INDEXES_V6 = """
CREATE INDEX name_key ON cen (last_name COLLATE NOCASE, first_name COLLATE NOCASE, county COLLATE NOCASE,
                              census_date);
CREATE INDEX county_key ON cen (county COLLATE NOCASE, last_name COLLATE NOCASE, first_name COLLATE NOCASE,
                                census_date);
CREATE INDEX page_key ON cen (page_number COLLATE NOCASE, last_name COLLATE NOCASE, first_name COLLATE NOCASE,
                              census_date);
CREATE INDEX reel_key ON cen (reel COLLATE NOCASE, last_name COLLATE NOCASE, first_name COLLATE NOCASE,
                              census_date);
CREATE INDEX hh_key ON cen (census_date, county COLLATE NOCASE, town COLLATE NOCASE, house_hold COLLATE NOCASE,
                            family_num COLLATE NOCASE);
CREATE INDEX sdx_key ON cen (soundex, last_name, first_name);
"""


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


def field_text(f, raw):
    if f.type == kt.T_STRING:
        return raw.decode("latin-1").rstrip()
    if f.type == kt.T_DECIMAL:
        digits = "".join("%d%d" % (b >> 4, b & 15) for b in raw)[1:]
        return ("-" if raw[0] & 0x80 else "") + str(int(digits))
    fmt = {kt.T_LONG: "<i", kt.T_BYTE: "<B", kt.T_REAL: "<d"}[f.type]
    v = struct.unpack(fmt, raw)[0]
    return repr(int(v)) if f.type == kt.T_REAL else str(v)


def write_profiles(d, datapro_decl):
    """PROFILE.DAT, and DATAPRO.DAT in the layout `datapro_decl` listing the one census file KINGS."""
    with open(os.path.join(d, "PROFILE.DAT"), "wb") as f:
        f.write(kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
    datapro = [datapro_decl.record(DATA_FILE="KINGS", DESC="Kings County 1880")]
    with open(os.path.join(d, "DATAPRO.DAT"), "wb") as f:
        f.write(kt.data_file(datapro_decl, datapro))
    for k, key in enumerate(datapro_decl.keys, 1):
        with open(os.path.join(d, "DATAPRO.K0%d" % k), "wb") as f:
            f.write(kc.key_file(key, datapro))


OWN_FILES = ("PROFILE", "DATAPRO")


def census_base(directory):
    for name in sorted(os.listdir(directory)):
        base, ext = os.path.splitext(name)
        if ext.upper() == ".DAT" and base.upper() not in OWN_FILES:
            return base
    raise SystemExit("make_sample wrote no census file")


def write_pre6_installation(d, n):
    """An installation from version 5.x: its census file KINGS of n records in the layout before version 6."""
    remarks = [r[:k6.REMARKS_WIDTH] for r in REMARKS]
    slots = [pre6_person(i, REMARKS=remarks[i % len(remarks)]) for i in range(n)]
    write_profiles(d, k6.PRD60)
    k6.write_files(d, "KINGS", slots)
    return slots


def write_csv(path, rows, decl):
    """rows: (record data in the layout of decl, remarks)."""
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        for data, remarks in rows:
            text = remarks.decode("latin-1").rstrip() if isinstance(remarks, bytes) else remarks
            out.writerow([field_text(g, data[g.offset:g.offset + g.length]) for g in decl.fields] + [text])


def sqlite_script(d, csv_path, table="cnw", decl=kc.CNW, indexes=SQL_INDEXES):
    columns = ", ".join("%s %s" % (g.label.lower(), "TEXT" if g.type == kt.T_STRING else "NUMERIC")
                        for g in decl.fields)
    script = os.path.join(d, "load-%s.sql" % table)
    with open(script, "w") as f:
        f.write("CREATE TABLE %s (%s, remarks TEXT);\n" % (table, columns))
        f.write("BEGIN;\n.import --csv '%s' %s\n%sCOMMIT;\n" % (csv_path, table, indexes))
    return script


def report(name, records, program_run, sqlite_run, keys):
    (up_time, up_mem), (sq_time, sq_mem) = program_run, sqlite_run
    print("%-28s %10s %14s %12s" % ("", "seconds", "records/s", "peak MiB"))
    print("%-28s %10.3f %14.0f %12.1f" % (name + " conversion", up_time, records / up_time, up_mem))
    print("%-28s %10.3f %14.0f %12.1f" % ("sqlite3 load + %d indexes" % keys, sq_time, records / sq_time, sq_mem))
    print("time ratio %s / sqlite3: %.2f (target at most 0.25); peak memory target under 64 MiB"
          % (name, up_time / sq_time))


def bench_uplift60(root, program, sqlite3, n):
    install = os.path.join(root, "install60")
    os.mkdir(install)
    t = time.perf_counter()
    slots = write_pre6_installation(install, n)
    csv_path = os.path.join(root, "cen.csv")
    write_csv(csv_path, [k6.converted(s) for s in slots], kc.CEN)
    script = sqlite_script(root, csv_path, "cen", kc.CEN, SQL_INDEXES_V6)
    print("fixture: %d pre-6 records written in %.1f s" % (n, time.perf_counter() - t))
    run = run_measured([program], install, stdin_bytes=b"y\n")
    h, _ = kt.parse(open(os.path.join(install, "KINGS.DAT"), "rb").read(kc.CEN.data_offset))
    if h["records"] != n or h["prefix"] != "CEN":
        raise SystemExit("conversion incomplete: %r" % h)
    report("uplift60", n, run, run_measured([sqlite3, os.path.join(root, "cen.db")], root, stdin_path=script), 6)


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
    ap.add_argument("--uplift60", action="store_true", help="also uplift60 on an installation from version 5.x")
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
            if args.uplift60:
                bench_uplift60(root, os.path.join(build, "converters", "uplift60"), args.sqlite3, records)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
