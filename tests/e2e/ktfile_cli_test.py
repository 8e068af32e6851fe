"""ktfile on a converted sample installation: the CSV of every data file read
back with Python's csv module and the SQLite export queried with sqlite3, each
matching the records field for field as this file decodes them; verify finds
no fault; nothing in the installation changes."""
import csv
import decimal
import fcntl
import hashlib
import io
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktformat as kt  # noqa: E402

KTFILE = os.environ.get("KTFILE", "ktfile")
PROGRAM = os.environ.get("UPLIFT67", "uplift67")
UPLIFT60 = os.environ.get("UPLIFT60", "uplift60")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def fields_of(raw):
    """(name, label, type, offset, length, digits, places) of each field descriptor."""
    out = []
    for i in range(struct.unpack_from("<H", raw, kt.H_FIELDS)[0]):
        t, name, off, length, digits, places = struct.unpack_from("<B16sHHBB", raw, kt.HEADER_LEN + 27 * i)
        name = name.decode("cp437").rstrip(" \0")
        out.append((name, name.split(":", 1)[1], t, off, length, digits, places))
    return out


def decode(t, b, digits, places):
    if t == kt.T_STRING:
        return b.decode("cp437").rstrip(" \0")
    if t == kt.T_LONG:
        return struct.unpack("<i", b)[0]
    if t == kt.T_SHORT:
        return struct.unpack("<h", b)[0]
    if t == kt.T_BYTE:
        return b[0]
    if t == kt.T_REAL:
        return struct.unpack("<d", b)[0]
    if t == kt.T_DECIMAL:
        # A sign nibble, then the digits, most significant first.
        number = int(b.hex()[1:1 + digits + places])
        value = decimal.Decimal(number).scaleb(-places)
        return -value if b[0] & 0x80 and number else value
    raise ValueError(t)


def memo_text(mem, link, length):
    out = b""
    while link and len(out) < length:
        at = 6 + 256 * (link - 1)
        block = mem[at:at + 256]
        link = struct.unpack_from("<I", block, 0)[0]
        text = block[4:].rstrip(b"\0")
        text += b" " * (252 - len(text))
        out += text
    return out[:length].decode("cp437").rstrip(" \0")


def live_rows(directory, name):
    """(record number, [field values], memo or None) of every live record."""
    raw = read(os.path.join(directory, name))
    h, slots = kt.parse(raw)
    fields = fields_of(raw)
    has_memo = h["attributes"] & 0x08
    mem = read(os.path.join(directory, name[:-4] + ".MEM")) if has_memo else b""
    memo_length = struct.unpack_from("<H", raw, kt.H_MEMO_LEN)[0]
    rows = []
    for n, (status, link, data) in enumerate(slots, 1):
        if status & 0x10:
            continue
        values = [decode(t, data[off:off + length], digits, places)
                  for (_, _, t, off, length, digits, places) in fields]
        rows.append((n, values, memo_text(mem, link, memo_length) if has_memo else None))
    return fields, rows


def digest(directory):
    return {n: hashlib.sha256(read(os.path.join(directory, n))).hexdigest()
            for n in sorted(os.listdir(directory))}


def ktfile(*args, cwd=None):
    return subprocess.run([KTFILE, *args], cwd=cwd, capture_output=True, timeout=120)


class ConvertedInstallation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="ktfile-e2e-")
        subprocess.run([MAKE_SAMPLE, "--dir", cls.dir, "--files", "2", "--records", "120"],
                       check=True, capture_output=True, timeout=120)
        r = subprocess.run([PROGRAM], cwd=cls.dir, input=b"\r", capture_output=True, timeout=120)
        assert r.returncode == 0, r.stderr
        cls.names = sorted(n for n in os.listdir(cls.dir) if n.endswith(".DAT"))
        cls.census = [n for n in cls.names if n not in ("PROFILE.DAT", "DATAPRO.DAT")]
        cls.before = digest(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def tearDown(self):
        self.assertEqual(digest(self.dir), self.before, "ktfile changed the installation")

    def test_verify_finds_the_converted_installation_sound(self):
        r = ktfile("verify", self.dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.decode(), "%d files verified, 0 faults\n" % len(self.names))

    def test_csv_matches_every_record_field_for_field(self):
        for name in self.names:
            fields, rows = live_rows(self.dir, name)
            r = ktfile("records", os.path.join(self.dir, name))
            self.assertEqual(r.returncode, 0, r.stderr)
            table = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
            has_memo = rows and rows[0][2] is not None
            self.assertEqual(table[0], ["record"] + [f[0] for f in fields] + ([fields[0][0][:4] + "REMARKS"] if has_memo else []))
            self.assertEqual(len(table) - 1, len(rows), name)
            for got, (n, values, memo) in zip(table[1:], rows):
                self.assertEqual(int(got[0]), n)
                for (fname, _, t, _, _, _, _), text, want in zip(fields, got[1:], values):
                    if t == kt.T_STRING:
                        self.assertEqual(text, want, (name, n, fname))
                    elif t == kt.T_DECIMAL:
                        self.assertEqual(decimal.Decimal(text), want, (name, n, fname))
                    elif t == kt.T_REAL:
                        self.assertEqual(float(text), want, (name, n, fname))
                    else:
                        self.assertEqual(int(text), want, (name, n, fname))
                if has_memo:
                    self.assertEqual(got[-1], memo, (name, n))
            self.assertTrue(any(r[2] for r in rows) or not has_memo, "some remarks expected in " + name)

    def test_jsonl_holds_numbers_as_numbers(self):
        name = self.census[0]
        fields, rows = live_rows(self.dir, name)
        r = ktfile("records", os.path.join(self.dir, name), "--format", "jsonl")
        self.assertEqual(r.returncode, 0, r.stderr)
        objects = [json.loads(line) for line in r.stdout.decode().splitlines()]
        self.assertEqual(len(objects), len(rows))
        first = objects[0]
        self.assertEqual(first["record"], rows[0][0])
        self.assertEqual(first["CNW:SEQUENCE"], rows[0][1][0])
        self.assertIsInstance(first["CNW:CENSUS_DATE"], int)

    def test_sqlite_export_matches_every_record_field_for_field(self):
        out = os.path.join(tempfile.mkdtemp(prefix="ktfile-db-"), "census.db")
        try:
            r = ktfile("export", self.dir, "--sqlite", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            db = sqlite3.connect(out)
            tables = sorted(t for (t,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'"))
            self.assertEqual(tables, sorted(n[:-4] for n in self.names))
            for name in self.names:
                fields, rows = live_rows(self.dir, name)
                got = db.execute('SELECT * FROM "%s" ORDER BY record' % name[:-4]).fetchall()
                self.assertEqual(len(got), len(rows), name)
                for row, (n, values, memo) in zip(got, rows):
                    want = [n] + [float(v) if isinstance(v, decimal.Decimal) and v % 1 else
                                  int(v) if isinstance(v, decimal.Decimal) else v for v in values]
                    if memo is not None:
                        want.append(memo)
                    self.assertEqual(list(row), want, (name, n))
            indexes = {i for (i,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
            census = self.census[0][:-4]
            self.assertIn(census + "_NAME_KEY", indexes)
            plan = " ".join(str(p) for p in db.execute(
                'EXPLAIN QUERY PLAN SELECT * FROM "%s" WHERE LAST_NAME = ? COLLATE NOCASE' % census, ("smith",)))
            self.assertIn(census + "_NAME_KEY", plan)
            db.close()
        finally:
            shutil.rmtree(os.path.dirname(out), ignore_errors=True)

    def test_sqlite_export_refuses_an_existing_file(self):
        out = os.path.join(tempfile.mkdtemp(prefix="ktfile-db-"), "census.db")
        try:
            with open(out, "wb") as f:
                f.write(b"keep")
            r = ktfile("export", self.dir, "--sqlite", out)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(read(out), b"keep")
        finally:
            shutil.rmtree(os.path.dirname(out), ignore_errors=True)

    def test_keys_lists_entries_in_key_order(self):
        name = os.path.join(self.dir, self.census[0])
        r = ktfile("keys", name, "SEQ_KEY")
        self.assertEqual(r.returncode, 0, r.stderr)
        table = list(csv.reader(io.StringIO(r.stdout.decode(), newline="")))
        self.assertEqual(table[0], ["record", "CNW:SEQUENCE"])
        sequence = [float(row[1]) for row in table[1:]]
        self.assertEqual(sequence, sorted(sequence))
        self.assertEqual(len(sequence), len(live_rows(self.dir, self.census[0])[1]))

    def test_help_of_every_command(self):
        for command in ("schema", "records", "keys", "verify", "check", "export"):
            r = ktfile(command, "--help")
            self.assertEqual(r.returncode, 0, command)
            self.assertIn(b"usage: ktfile " + command.encode(), r.stdout)
        self.assertIn(b"not merged into persons", ktfile("export", "--help").stdout)
        self.assertEqual(ktfile().returncode, 2)
        self.assertEqual(ktfile("nonsense").returncode, 2)


class CheckInstallation(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ktfile-check-")
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, "--files", "2", "--records", "20"],
                       check=True, capture_output=True, timeout=120)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check(self):
        before = digest(self.dir)
        r = ktfile("check", self.dir)
        self.assertEqual(digest(self.dir), before, "ktfile check changed the installation")
        return r.returncode, r.stdout.decode()

    def test_version_6_installation_needs_uplift67_and_lists_its_files(self):
        code, text = self.check()
        self.assertEqual(code, 0, text)
        self.assertIn("Needs: UPLIFT67 (version 6 to version 7).", text)
        self.assertIn("Census files DATAPRO.DAT lists (2):", text)
        self.assertRegex(text, r"KINGS185\.DAT +version-6 census file, \d+ records")

    def test_converted_installation_needs_nothing(self):
        r = subprocess.run([PROGRAM], cwd=self.dir, input=b"\r", capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        code, text = self.check()
        self.assertEqual(code, 0, text)
        self.assertIn("Needs: nothing. The installation is at version 7.", text)

    def test_missing_census_file_and_leftovers_are_named(self):
        os.remove(os.path.join(self.dir, "KINGS185.DAT"))
        shutil.copy(os.path.join(self.dir, "PROFILE.DAT"), os.path.join(self.dir, "OLDPRO.DAT"))
        code, text = self.check()
        self.assertEqual(code, 1, text)
        self.assertRegex(text, r"KINGS185\.DAT +no such file")
        self.assertIn("Left by a stopped run: OLDPRO.DAT", text)

    def test_a_stopped_run_is_finished_by_the_plan_uplift67_makes(self):
        # PROFILE.DAT moved aside as the first step of a run does.
        os.rename(os.path.join(self.dir, "PROFILE.DAT"), os.path.join(self.dir, "OLDPRO.DAT"))
        code, text = self.check()
        self.assertEqual(code, 0, text)
        self.assertRegex(text, r"PROFILE\.DAT +finish a stopped run: move the rest of its files to OLDPRO\.DAT")
        self.assertRegex(text, r"KINGS185\.DAT +convert\n")
        self.assertIn("UPLIFT67's checks before it changes a file find nothing to stop it.", text)

    def test_the_first_halt_of_a_run_is_named(self):
        # A header that counts fewer records than the file holds: the run
        # would lose records, and refuses the file before it starts.
        path = os.path.join(self.dir, "KINGS185.DAT")
        raw = bytearray(read(path))
        struct.pack_into("<I", raw, kt.H_RECORDS, 3)
        with open(path, "wb") as f:
            f.write(raw)
        code, text = self.check()
        self.assertEqual(code, 1, text)
        self.assertIn("UPLIFT67 would halt before it changes a file: %s: INVALID DATA FILE (error 36)" % path, text)

    def test_refused_while_a_conversion_holds_the_lock_and_beside_another_check(self):
        fd = os.open(self.dir, os.O_RDONLY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            code, text = self.check()
            self.assertEqual(code, 75, text)
            fcntl.flock(fd, fcntl.LOCK_SH)
            code, text = self.check()
            self.assertEqual(code, 0, text)
        finally:
            os.close(fd)

    def test_before_version_6_needs_uplift60_first(self):
        shutil.rmtree(self.dir)
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, "--version", "5", "--files", "1", "--records", "10"],
                       check=True, capture_output=True, timeout=120)
        code, text = self.check()
        self.assertEqual(code, 0, text)
        self.assertIn("Needs: UPLIFT60 (files from before version 6), then UPLIFT67.", text)
        self.assertRegex(text, r"What UPLIFT60 would do:\n  KINGS185\.DAT +convert\n")
        r = subprocess.run([UPLIFT60], cwd=self.dir, input=b"y\n", capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        code, text = self.check()
        self.assertEqual(code, 0, text)
        self.assertIn("Needs: UPLIFT67 (version 6 to version 7).", text)
        self.assertRegex(text, r"KINGS185\.DAT +version-6 census file, \d+ records")
        r = ktfile("verify", self.dir)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
