"""Census conversion benchmark: UPLIFT67 against sqlite3 on the same records.

Run by hand, from the repository root, with a release build of uplift67:

    python3 bench/convert_bench.py --uplift67 build/release/converters/uplift67 [--records 100000]

An installation with one version-6 census file of --records records, every
one with remarks, is written in a scratch directory; uplift67 converts it
(Enter from a pipe), timed with its peak resident memory (/usr/bin/time). In the same run
sqlite3 loads the same records, every version-7 column and the remarks, from
CSV in one transaction and builds the five keys as indexes. The figures and
the ratio of the two times are printed.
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


def write_installation(d, n):
    slots = [(person(i), REMARKS[i % len(REMARKS)]) for i in range(n)]
    with open(os.path.join(d, "PROFILE.DAT"), "wb") as f:
        f.write(kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
    datapro = [kt.PRS.record(DATA_FILE="KINGS", DESC="Kings County 1880")]
    with open(os.path.join(d, "DATAPRO.DAT"), "wb") as f:
        f.write(kt.data_file(kt.PRS, datapro))
    for k, key in enumerate(kt.PRS.keys, 1):
        with open(os.path.join(d, "DATAPRO.K0%d" % k), "wb") as f:
            f.write(kc.key_file(key, datapro))
    kc.write_census(d, "KINGS", kc.CEN, slots)
    return slots


def write_csv(path, slots):
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        for seq, (data, remarks) in enumerate(slots, 1):
            new = kc.converted(data, seq)
            out.writerow([field_text(g, new[g.offset:g.offset + g.length]) for g in kc.CNW.fields] + [remarks])


def sqlite_script(d, csv_path):
    columns = ", ".join("%s %s" % (g.label.lower(), "TEXT" if g.type == kt.T_STRING else "NUMERIC")
                        for g in kc.CNW.fields)
    script = os.path.join(d, "load.sql")
    with open(script, "w") as f:
        f.write("CREATE TABLE cnw (%s, remarks TEXT);\n" % columns)
        f.write("BEGIN;\n.import --csv '%s' cnw\n%sCOMMIT;\n" % (csv_path, SQL_INDEXES))
    return script


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--uplift67", default=os.path.join("build", "release", "converters", "uplift67"))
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
        write_csv(csv_path, slots)
        script = sqlite_script(root, csv_path)
        print("fixture: %d records written in %.1f s" % (args.records, time.perf_counter() - t))

        up_time, up_mem = run_measured([program], install, stdin_bytes=b"\r")
        h, _ = kt.parse(open(os.path.join(install, "KINGS.DAT"), "rb").read(kc.CNW.data_offset))
        if h["records"] != args.records or h["prefix"] != "CNW":
            raise SystemExit("conversion incomplete: %r" % h)
        sq_time, sq_mem = run_measured([args.sqlite3, os.path.join(root, "cnw.db")], root, stdin_path=script)

        print("%-28s %10s %14s %12s" % ("", "seconds", "records/s", "peak MiB"))
        print("%-28s %10.3f %14.0f %12.1f" % ("uplift67 conversion", up_time, args.records / up_time, up_mem))
        print("%-28s %10.3f %14.0f %12.1f" % ("sqlite3 load + 5 indexes", sq_time, args.records / sq_time, sq_mem))
        print("time ratio uplift67 / sqlite3: %.2f (target at most 0.25); peak memory target under 64 MiB"
              % (up_time / sq_time))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
