"""Census conversion benchmark: UPLIFT67 and UPLIFT60 against sqlite3 on the same records.

Run by hand, from the repository root, with release builds of the programs:

    python3 bench/convert_bench.py --uplift67 build/release/converters/uplift67 \
        [--uplift60 build/release/converters/uplift60] [--records 100000]

An installation with one version-6 census file of --records records, every
one with remarks, is written in a scratch directory; uplift67 converts it
(Enter from a pipe), timed with its peak resident memory (/usr/bin/time). In the same run
sqlite3 loads the same records, every version-7 column and the remarks, from
CSV in one transaction and builds the five keys as indexes. The figures and
the ratio of the two times are printed.

With --uplift60, the same is done for an installation from version 5.x: one
census file of --records records in the layout before version 6, converted
by uplift60 (Y and Ctrl+Enter from a pipe), against sqlite3 loading the
version-6 records (with their Soundex codes) and building the six keys.
"""
import argparse
import csv
import os
import shutil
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
from uplift67_census_test import person  # noqa: E402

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
    if stdin_bytes is not None:
        p.stdin.write(stdin_bytes)
        p.stdin.close()
    err = p.stderr.read()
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


def write_installation(d, n):
    slots = [(person(i), REMARKS[i % len(REMARKS)]) for i in range(n)]
    write_profiles(d, kt.PRS)
    kc.write_census(d, "KINGS", kc.CEN, slots)
    return slots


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


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--uplift67", default=os.path.join("build", "release", "converters", "uplift67"))
    ap.add_argument("--uplift60", help="also benchmark this uplift60 on a pre-6 installation")
    ap.add_argument("--sqlite3", default="sqlite3")
    ap.add_argument("--records", type=int, default=100000)
    args = ap.parse_args()
    program = os.path.abspath(args.uplift67)
    root = tempfile.mkdtemp(prefix="convert-bench-")
    try:
        install = os.path.join(root, "install")
        os.mkdir(install)
        t = time.perf_counter()
        slots = write_installation(install, args.records)
        csv_path = os.path.join(root, "cnw.csv")
        write_csv(csv_path, [(kc.converted(data, seq), remarks) for seq, (data, remarks) in enumerate(slots, 1)],
                  kc.CNW)
        script = sqlite_script(root, csv_path)
        print("fixture: %d records written in %.1f s" % (args.records, time.perf_counter() - t))

        up_time, up_mem = run_measured([program], install, stdin_bytes=b"\r")
        h, _ = kt.parse(open(os.path.join(install, "KINGS.DAT"), "rb").read(kc.CNW.data_offset))
        if h["records"] != args.records or h["prefix"] != "CNW":
            raise SystemExit("conversion incomplete: %r" % h)
        sqlite_run = run_measured([args.sqlite3, os.path.join(root, "cnw.db")], root, stdin_path=script)
        report("uplift67", args.records, (up_time, up_mem), sqlite_run, 5)
        if args.uplift60:
            bench_uplift60(root, os.path.abspath(args.uplift60), args.sqlite3, args.records)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
