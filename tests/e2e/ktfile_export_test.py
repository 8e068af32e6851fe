"""ktfile export, all or nothing: an installation with a file that cannot be
read is refused whole (exit 1, no output, every such file named); --partial
writes every record it can read and lists what it left out; one data file
alone; GEDCOM to standard output."""
import csv
import io
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ktformat as kt  # noqa: E402

KTFILE = os.environ.get("KTFILE", "ktfile")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")


def ktfile(*args):
    return subprocess.run([KTFILE, *args], capture_output=True, timeout=120)


def live_numbers(path):
    """The record numbers of the live slots of a whole data file."""
    with open(path, "rb") as f:
        _h, slots = kt.parse(f.read())
    return [n for n, (status, _link, _data) in enumerate(slots, 1) if not status & 0x10]


class Exports(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ktfile-export-")
        self.dir = os.path.join(self.root, "install")
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, "--files", "2", "--records", "60"],
                       check=True, capture_output=True, timeout=120)
        self.kings = os.path.join(self.dir, "KINGS185.DAT")
        self.erie = os.path.join(self.dir, "ERIE1860.DAT")
        self.kings_live = live_numbers(self.kings)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def out(self, name):
        return os.path.join(self.root, name)

    def damage(self):
        """KINGS185.DAT cut in its last slots; ERIE1860.DAT without its signature."""
        size = os.path.getsize(self.kings)
        os.truncate(self.kings, size - 50)
        with open(self.erie, "r+b") as f:
            f.write(b"XXXX")


    def test_all_or_nothing_names_every_unreadable_file_and_writes_nothing(self):
        self.damage()
        for fmt, name in (("--sqlite", "x.db"), ("--gedcom", "x.ged")):
            r = ktfile("export", self.dir, fmt, self.out(name))
            self.assertEqual(r.returncode, 1, r.stderr)
            err = r.stderr.decode()
            self.assertIn("cannot read %s: not a data file" % self.erie, err, fmt)
            self.assertRegex(err, r"cannot read %s from record \d+: INVALID DATA FILE \(error 36\)" % re.escape(self.kings))
            self.assertIn("2 files could not be read; nothing is written", err)
            self.assertEqual(r.stdout, b"", fmt)
            self.assertEqual(os.listdir(self.root), ["install"], fmt)

    def test_partial_sqlite_writes_what_it_can_read_and_lists_the_rest(self):
        self.damage()
        r = ktfile("export", self.dir, "--sqlite", self.out("x.db"), "--partial")
        self.assertEqual(r.returncode, 0, r.stderr)
        db = sqlite3.connect(self.out("x.db"))
        try:
            tables = {t for (t,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
            self.assertEqual(tables, {"PROFILE", "DATAPRO", "KINGS185", "left_out"})
            got = [n for (n,) in db.execute("SELECT record FROM KINGS185 ORDER BY record")]
            # Every whole live slot before the cut one, in order: the cut is the last slot.
            self.assertEqual(got, self.kings_live[:len(got)])
            self.assertEqual(len(got), len(self.kings_live) - 1)
            left = db.execute("SELECT file, record, reason, records FROM left_out ORDER BY file").fetchall()
            self.assertEqual(left, [
                (self.erie, None, "not a data file: no data file signature at the start", None),
                (self.kings, got[-1] + 1, "INVALID DATA FILE (error 36)", 1),
            ])
        finally:
            db.close()
        self.assertIn(b"left out the whole of ERIE1860.DAT, 1 record of KINGS185.DAT from record", r.stderr)

    def test_partial_gedcom_notes_what_it_left_out(self):
        self.damage()
        r = ktfile("export", self.dir, "--gedcom", "-", "--partial")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertEqual(text.count(" INDI\n"), len(self.kings_live) - 1)
        note = text[text.index("0 @N1@ NOTE\n"):]
        self.assertIn("1 CONT %s, the whole file: not a data file" % self.erie, note)
        self.assertRegex(note, r"1 CONT %s, from record \d+: INVALID DATA FILE \(error 36\)\n0 TRLR\n$" % re.escape(self.kings))
        self.assertIn(b"the note @N1@ lists them", r.stderr)
        # Without --partial nothing reaches standard output.
        r = ktfile("export", self.dir, "--gedcom", "-")
        self.assertEqual((r.returncode, r.stdout), (1, b""))

    def test_partial_csv_and_json_lines_carry_what_they_left_out(self):
        self.damage()
        r = ktfile("export", self.kings, "--csv", "-", "--partial")
        self.assertEqual(r.returncode, 0, r.stderr)
        table = list(csv.reader(io.StringIO(r.stdout.decode(), newline="")))
        self.assertEqual(table[0][0], "record")
        self.assertEqual(table[0][-1], "left_out")
        records = [int(row[0]) for row in table[1:-1]]
        self.assertEqual(records, self.kings_live[:-1])
        self.assertTrue(all(row[-1] == "" for row in table[1:-1]))
        self.assertEqual(table[-1][0], str(records[-1] + 1))
        self.assertEqual(table[-1][-1], "INVALID DATA FILE (error 36)")
        self.assertEqual(set(table[-1][1:-1]), {""})
        r = ktfile("export", self.kings, "--jsonl", self.out("k.jsonl"), "--partial")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("k.jsonl")) as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([o["record"] for o in lines[:-1]], self.kings_live[:-1])
        self.assertEqual(lines[-1], {"left_out": {"file": self.kings, "record": records[-1] + 1,
                                                  "reason": "INVALID DATA FILE (error 36)", "records": 1}})
        r = ktfile("export", self.erie, "--jsonl", "-", "--partial")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["left_out"]["record"], None)
        r = ktfile("export", self.erie, "--csv", "-", "--partial")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"record,left_out\r\n,not a data file: no data file signature at the start\r\n")
        # All or nothing here too; a directory is refused for the one-file formats.
        r = ktfile("export", self.kings, "--csv", "-")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        r = ktfile("export", self.dir, "--csv", self.out("d.csv"))
        self.assertEqual(r.returncode, 2)
        self.assertFalse(os.path.exists(self.out("d.csv")))

    def test_one_data_file_alone(self):
        r = ktfile("export", self.kings, "--sqlite", self.out("k.db"))
        self.assertEqual(r.returncode, 0, r.stderr)
        db = sqlite3.connect(self.out("k.db"))
        try:
            tables = [t for (t,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
            self.assertEqual(tables, ["KINGS185"])
            self.assertEqual([n for (n,) in db.execute("SELECT record FROM KINGS185 ORDER BY record")], self.kings_live)
        finally:
            db.close()
        # The other files may be damaged: only the one named is read.
        with open(self.erie, "r+b") as f:
            f.write(b"XXXX")
        r = ktfile("export", self.kings, "--gedcom", self.out("k.ged"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("k.ged"), "rb") as f:
            self.assertEqual(f.read().count(b" INDI\n"), len(self.kings_live))

    def test_gedcom_to_standard_output_is_the_file_and_sqlite_is_refused(self):
        r = ktfile("export", self.dir, "--gedcom", self.out("all.ged"))
        self.assertEqual(r.returncode, 0, r.stderr)
        log = r.stdout
        r = ktfile("export", self.dir, "--gedcom", "-")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("all.ged"), "rb") as f:
            whole = f.read()
        date = re.compile(rb"^1 DATE .*$", re.M)  # the day of the export
        self.assertEqual(date.sub(b"", r.stdout, 1), date.sub(b"", whole, 1))
        self.assertEqual(r.stderr, log)  # what it did goes to standard error instead
        self.assertFalse(os.path.exists("-"))
        r = ktfile("export", self.dir, "--sqlite", "-")
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertIn(b"cannot go to standard output", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
