"""UPLIFT67 converting census files end to end: the real program in a scratch
directory, keys from a pipe; every converted file checked byte for byte."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from uplift67_test import read, snapshot, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
ENTER = b"\r"

LAST = ["Smith", "SMITH", "smith", "M\xfcller", "O'Brien", "Van Dyke", "Schmidt", "Jones", "Kowalski",
        "Abernathy-Lloyd"]
FIRST = ["John", "Mary", "Wilhelm", "Anna", "Patrick", "Ellen", "Jan", "Sarah"]
COUNTY = ["Adams", "Erie", "KINGS", "kings", "Montgomery"]
TOWN = ["Buffalo", "Brooklyn", "Gettysburg", "Tonawanda Falls"]
OCCUPATION = ["Farmer", "Blacksmith's ap", "Keeping house", "", "Laborer", "SCHOOL TEACHER"]
REMARKS = ["", "Born at sea.", "x" * 200, ("Family came from Bremen; " * 8)[:180] + " " * 20,
           "line one".ljust(40) + "line two".ljust(40) + "  indented third line", "  leading blanks kept"]


def person(i, **over):
    """A version-6 census record, varied by i; fields in `over` replace the defaults."""
    values = {
        "STATE": "NY", "COUNTY": COUNTY[i % 5], "TOWN": TOWN[i % 4], "CENSUS_DATE": 1850 + 10 * (i % 6),
        "PAGE_NUMBER": str(100 + i % 37), "FAMILY_NUM": str(i // 3), "REEL": "M%d" % (500 + i % 9),
        "HOUSE_HOLD": str(i // 4), "LAST_NAME": LAST[i % len(LAST)], "FIRST_NAME": FIRST[(i * 7) % len(FIRST)],
        "SOUNDEX": ["S530", "M460", "O165", "s530"][i % 4], "AGE": str(i % 90), "AGE_MONTHS": str(i % 12),
        "SEX": "MF"[i % 2], "BIRTH_YEAR": str(1800 + i % 80), "BIRTH_MONTH": "Jan", "RACE": "W",
        "RELATIONSHIP": ["Head", "Wife", "Son", "Daughter"][i % 4], "OCCUPATION": OCCUPATION[i % 6],
        "MAR_STATUS": "M", "MAR_MONTH": "Jun", "YRS_MARRIED": i % 50, "NUM_CHILDREN": i % 13,
        "NUM_LIVING": i % 7, "PROPERTY": [0, 1500, -3, 2147483647][i % 4], "PERSONAL": i * 17,
        "BIRTHPLACE": "Ireland", "FATHER_BORN": "County Cork", "MOTHER_BORN": "Hesse-Darmstadt",
        "IMM_YEAR": [0, 1847, -1][i % 3], "NATURALIZED": "Y", "LANGUAGE": "German", "MARR_1": "",
        "FATHER_FB": "Y", "MOTHER_FB": "N", "CW_VET": "UY"[i % 2],
    }
    for c in "ABCDEFGHIJKLM":
        values[c] = c + str(i % 10)
        values[c + "1"] = str(i % 100)
    values.update(over)
    return kc.record(kc.CEN, values)


def live(i, **over):
    return (person(i, **over), REMARKS[i % len(REMARKS)])


def deleted(i):
    return ("deleted", person(1000 + i, LAST_NAME="Deleted"), "remarks of a deleted record")


def many(n, start=0):
    return [live(i) for i in range(start, start + n)]


class CensusInstallation(unittest.TestCase):
    def setUp(self):
        # The scratch directory sits in a parent of its own, to see that nothing lands beside it.
        self.parent = tempfile.mkdtemp(prefix="uplift67-census-")
        self.dir = os.path.join(self.parent, "install")
        os.mkdir(self.dir)

    def tearDown(self):
        for path in getattr(self, "immutable", ()):
            subprocess.run(["chattr", "-i", path], capture_output=True)
        self.immutable = []
        shutil.rmtree(self.parent, ignore_errors=True)

    def make_read_only(self, path):
        """A file this process cannot open for writing, root or not."""
        if os.geteuid() != 0:
            os.chmod(path, 0o444)
        elif subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
            self.immutable = getattr(self, "immutable", []) + [path]
        else:
            self.skipTest("no way to make a file read-only for root here")

    def path(self, name):
        return os.path.join(self.dir, name)

    def install(self, files):
        """PROFILE.DAT, DATAPRO.DAT listing `files` [(name, desc, slots or None)], and the census files;
        None leaves a listed file missing."""
        write(self.path("PROFILE.DAT"), kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
        self.datapro = [kt.PRS.record(DATA_FILE=name, DESC=desc) for name, desc, _ in files]
        write(self.path("DATAPRO.DAT"), kt.data_file(kt.PRS, self.datapro))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, self.datapro))
        for name, _desc, slots in files:
            if slots is not None:
                kc.write_census(self.dir, name, kc.CEN, slots)

    def run_program(self):
        r = subprocess.run([PROGRAM], cwd=self.dir, input=ENTER, capture_output=True, timeout=300)
        self.stderr = r.stderr
        return r.returncode

    def assert_converted(self, base, slots):
        expected = kc.expected_conversion(slots)
        for ext, want in expected.items():
            got = read(self.path(base + "." + ext))
            if ext == "DAT":
                got = kt.without_stamp(got)
            self.assertEqual(len(got), len(want), "%s.%s length" % (base, ext))
            self.assertEqual(got, want, "%s.%s" % (base, ext))

    def assert_untouched(self, base, slots):
        for ext, want in kc.census_files(kc.CEN, slots).items():
            self.assertEqual(read(self.path(base + "." + ext)), want, "%s.%s changed" % (base, ext))

    def assert_datapro_unchanged_by_phase(self):
        want = [kt.PRD.record(DATA_FILE=r[0:8].decode("latin-1"), DESC=r[8:33].decode("latin-1"), SEQUENCE=0)
                for r in self.datapro]
        self.assertEqual(kt.without_stamp(read(self.path("DATAPRO.DAT"))),
                         kt.without_stamp(kt.data_file(kt.PRD, want)))
        for n, key in enumerate(kt.PRD.keys, 1):
            self.assertEqual(read(self.path("DATAPRO.K0%d" % n)), kc.key_file(key, want))

    def assert_no_olddata(self):
        self.assertEqual([n for n in os.listdir(self.dir) if n.upper().startswith("OLDDATA.")], [])

    def assert_unchanged(self, before):
        """Every file as it was (the dump report aside), and nothing beside the directory."""
        after = snapshot(self.dir)
        after.pop("VORDANE.DMP", None)
        self.assertEqual(sorted(after), sorted(before))
        self.assertEqual(after, before)
        self.assertIn(b"State: Nothing was changed.", self.stderr)

    def assert_halt(self, code, message, name):
        self.assertIn(b"ERROR CODE:%d %s" % (code, message), self.stderr)
        self.assertIn(name.encode(), self.stderr)


class Conversion(CensusInstallation):
    def test_several_files_converted_byte_for_byte(self):
        kings = many(250)  # three levels in the ten-entry keys
        erie = [live(0), deleted(1), live(2), deleted(3), deleted(4)] + many(24, 5) + [deleted(30)]
        adams = [live(7, OCCUPATION="Carriage painte", LAST_NAME="Smith", FIRST_NAME="John")]
        files = [("KINGS", "Kings County 1880", kings), ("ERIE", "Erie County 1900", erie),
                 ("ADAMS", "Adams 1850", adams)]
        self.install(files)
        self.assertEqual(self.run_program(), 0, self.stderr)
        for name, _desc, slots in files:
            self.assert_converted(name, slots)
        self.assert_no_olddata()
        self.assert_datapro_unchanged_by_phase()
        want = ["DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02", "PROFILE.DAT"]
        for name, _d, _s in files:
            want += kc.v7_names(name)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(want))
        self.assertEqual(os.listdir(self.parent), ["install"])

    def test_records_numbered_from_one_in_each_file_fields_and_remarks_carried(self):
        first = [live(i) for i in range(12)]
        second = [deleted(0), live(12), live(13)]
        self.install([("ONE", "First", first), ("TWO", "Second", second)])
        self.assertEqual(self.run_program(), 0, self.stderr)
        for base, slots in (("ONE", first), ("TWO", second)):
            h, recs = kt.parse(read(self.path(base + ".DAT")))
            memo = kc.MemoFile(read(self.path(base + ".MEM")))
            sources = [s for s in slots if s[0] != "deleted"]
            self.assertEqual((h["records"], h["deleted"], h["last"], h["first"]), (len(sources), 0, len(sources), 1))
            self.assertEqual(len(recs), len(sources))
            for seq, ((status, link, data), (old, remarks)) in enumerate(zip(recs, sources), 1):
                self.assertEqual(status, 0x01)
                self.assertEqual(struct.unpack_from("<d", data, 0)[0], float(seq))
                occupation = kc.CNW.field("OCCUPATION")
                self.assertEqual(data[occupation.offset:occupation.offset + 20], old[117:132] + b" " * 5)
                self.assertEqual(memo.read(link), remarks.encode("latin-1").ljust(200))
                if remarks == "":
                    self.assertEqual(link, 0)
                for label in ("STREET", "HOUSE_NUM", "ENUM_DIST", "FATHER_LANG", "MOTHER_LANG", "WORK_PLACE",
                              "TYPE_WORKER"):
                    f = kc.CNW.field(label)
                    self.assertEqual(data[f.offset:f.offset + f.length], b" " * f.length, label)
                self.assertEqual(data[285:288], b"\0\0\0", "YEAR_NATUR")

    def test_file_without_live_records_gives_empty_file_and_empty_keys(self):
        all_deleted = [deleted(0), deleted(1), deleted(2)]
        self.install([("GONE", "All deleted", all_deleted), ("NONE", "No slot at all", []),
                      ("AFTER", "After them", many(3))])
        self.assertEqual(self.run_program(), 0, self.stderr)
        for base, slots in (("GONE", all_deleted), ("NONE", []), ("AFTER", many(3))):
            self.assert_converted(base, slots)
        for k, key in enumerate(kc.CNW.keys, 1):
            self.assertEqual(read(self.path("GONE.K%02d" % k)), kc.empty_key_file(key))
        self.assertEqual(os.path.getsize(self.path("GONE.DAT")), 2199)
        self.assert_no_olddata()

    def test_records_with_blank_key_components_left_out_of_those_keys_only(self):
        blank_county_key = dict(COUNTY="", LAST_NAME="", FIRST_NAME="", CENSUS_DATE=0)
        blank_hh_key = dict(CENSUS_DATE=0, COUNTY="", TOWN="", HOUSE_HOLD="", FAMILY_NUM="")
        slots = [live(0), live(1, **blank_county_key), live(2, **blank_hh_key),
                 # A negative zero census date is not blank.
                 live(3, COUNTY="", LAST_NAME="", FIRST_NAME="", CENSUS_DATE=b"\x80\0\0"),
                 live(4, **blank_county_key, TOWN="", HOUSE_HOLD="", FAMILY_NUM="", SOUNDEX=""), live(5)]
        self.install([("BLANKS", "Blank keys", slots)])
        self.assertEqual(self.run_program(), 0, self.stderr)
        self.assert_converted("BLANKS", slots)
        in_key = {}
        for k, key in enumerate(kc.CNW.keys, 1):
            _h, ents = kc.read_key_file(read(self.path("BLANKS.K%02d" % k)))
            in_key[key.label] = sorted(r for _v, r in ents)
        everyone = [1, 2, 3, 4, 5, 6]
        self.assertEqual(in_key, {"NAME_KEY": everyone, "COUNTY_KEY": [1, 3, 4, 6], "SEQ_KEY": everyone,
                                  "HH_KEY": [1, 2, 4, 6], "SDX_KEY": everyone})
        self.assertFalse(os.path.exists(self.path("BLANKS.BLD")))

    def test_leftover_olddata_files_are_replaced(self):
        slots = many(5)
        self.install([("KINGS", "Kings", slots)])
        for ext in ("DAT", "K01", "K06", "MEM"):
            write(self.path("OLDDATA." + ext), b"left from an earlier run")
        self.assertEqual(self.run_program(), 0, self.stderr)
        self.assert_converted("KINGS", slots)
        self.assert_no_olddata()


class RecordLoop(CensusInstallation):
    """Every live record converted exactly once, whatever the header's last record number says."""

    CASES = [
        ("last names a deleted slot", [live(0), live(1), deleted(2), live(3), live(4)], 3),
        ("last is zero", many(6), 0),
        ("last below the record count", many(6), 2),
        ("last below the count with deleted slots after it", [live(0), deleted(1), live(2), deleted(3), live(4)], 1),
    ]

    def test_every_live_record_once(self):
        for label, slots, last in self.CASES:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.install([("KINGS", "Kings", [])])
                for ext, raw in kc.census_files(kc.CEN, slots, last=last).items():
                    write(self.path("KINGS." + ext), raw)
                self.assertEqual(self.run_program(), 0, self.stderr)
                self.assert_converted("KINGS", slots)


class Halts(CensusInstallation):
    def test_missing_census_file_halts_naming_it_before_anything_changes(self):
        first, third = many(4), many(3, 10)
        self.install([("FIRST", "First", first), ("MISSING", "Not there", None), ("THIRD", "Third", third)])
        before = snapshot(self.dir)
        self.assertEqual(self.run_program(), 255)
        self.assert_halt(2, b"FILE NOT FOUND", "MISSING.DAT")
        self.assertNotIn(b"OLDDATA", self.stderr)
        self.assert_unchanged(before)

    def test_guard_halts_before_the_rename(self):
        first, second, third = many(4), many(5, 20), many(3, 40)

        def version_7(d):
            for ext in ("DAT", "MEM", "K01", "K02", "K03", "K04", "K05", "K06"):
                os.remove(os.path.join(d, "SECOND." + ext))
            files = kc.census_files(kc.CNW, [(kc.converted(s[0], n), s[1]) for n, s in enumerate(second, 1)])
            for ext, raw in files.items():
                write(os.path.join(d, "SECOND." + ext), raw)

        cases = [
            ("already version 7", version_7, 47, b"INVALID RECORD DECLARATION"),
            ("key file missing", lambda d: os.remove(os.path.join(d, "SECOND.K04")), 46,
             b"KEY FILE MUST BE REBUILT"),
            ("memo file missing", lambda d: os.remove(os.path.join(d, "SECOND.MEM")), 73, b"MEMO FILE NOT FOUND"),
            ("read-only", lambda d: self.make_read_only(os.path.join(d, "SECOND.DAT")), 67,
             b"FILE OPENED READ-ONLY"),
        ]
        for label, spoil, code, message in cases:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.install([("FIRST", "First", first), ("SECOND", "Second", second), ("THIRD", "Third", third)])
                spoil(self.dir)
                before = snapshot(self.dir)
                self.assertEqual(self.run_program(), 255)
                self.assert_halt(code, message, "SECOND.DAT")
                # Checked before anything changes: FIRST is not converted either.
                self.assert_unchanged(before)

    def test_rename_that_would_fail_halts_before_anything_changes(self):
        slots = many(5)
        self.install([("KINGS", "Kings", slots)])
        os.mkdir(self.path("OLDDATA.K03"))  # a name the rename cannot take over
        before = {n: read(self.path(n)) for n in os.listdir(self.dir) if os.path.isfile(self.path(n))}
        self.assertEqual(self.run_program(), 255)
        # The entry in the way is named, and what it is.
        self.assert_halt(5, b"ACCESS DENIED", "OLDDATA.K03")
        self.assertIn(b"Cause: OLDDATA.K03: a directory", self.stderr)
        self.assert_untouched("KINGS", slots)
        after = {n: read(self.path(n)) for n in os.listdir(self.dir) if os.path.isfile(self.path(n))}
        after.pop("VORDANE.DMP", None)
        self.assertEqual(after, before)
        self.assertTrue(os.path.isdir(self.path("OLDDATA.K03")))

    def test_data_file_that_is_not_a_bare_name_halts_with_45(self):
        first, third = many(3), many(2, 5)
        for bad in ("\\TMP\\X", "A:X", "..", "SUB/X"):
            with self.subTest(bad):
                self.tearDown()
                self.setUp()
                outside = ["/tmp/X.DAT", "/tmp/OLDDATA.DAT", "/X.DAT"]
                existed = [p for p in outside if os.path.exists(p)]
                self.install([("FIRST", "First", first), (bad, "Elsewhere", None), ("THIRD", "Third", third)])
                before = snapshot(self.dir)
                self.assertEqual(self.run_program(), 255)
                self.assert_halt(45, b"INVALID FILENAME", bad)
                self.assert_unchanged(before)
                self.assertEqual(os.listdir(self.parent), ["install"])
                self.assertEqual([p for p in outside if os.path.exists(p)], existed)


class Oracle(unittest.TestCase):
    """The statement of the formats the tests compare against, on its worked examples."""

    def shape(self, n):
        key = kt.Key("K", 0x70, [(kt.T_STRING, 1, 0, 43)])  # entry 47: ten a node
        ents = [(("%043d" % i).encode(), i + 1) for i in range(n)]
        raw = kc.packed_key_file(key, ents)
        head, got = kc.read_key_file(raw)
        self.assertEqual(got, ents)
        return raw, head

    def node(self, raw, n):
        return struct.unpack_from("<BIII", raw, 512 * n)

    def test_packed_trees(self):
        raw, head = self.shape(25)
        self.assertEqual((head["nodes"], head["depth"], head["last_leaf"]), (4, 2, 4))
        self.assertEqual([self.node(raw, n) for n in (1, 2, 3, 4)],
                         [(3, 0, 0, 0), (10, 3, 0, 1), (10, 4, 2, 1), (5, 0, 3, 1)])
        self.assertEqual(struct.unpack_from("<I", raw, 512 + 13 + 47 * 2)[0], 4)
        raw, head = self.shape(101)
        self.assertEqual((head["nodes"], head["depth"], head["last_leaf"]), (14, 3, 14))
        self.assertEqual([self.node(raw, n) for n in (1, 2, 3, 4, 13, 14)],
                         [(2, 0, 0, 0), (10, 3, 0, 1), (1, 0, 2, 1), (10, 5, 0, 2), (10, 14, 12, 2), (1, 0, 13, 3)])
        raw, head = self.shape(10)
        self.assertEqual((head["nodes"], head["depth"], self.node(raw, 1)), (1, 1, (10, 0, 0, 0)))

    def test_empty_and_single_leaf_key_files(self):
        # (attribute, entries a node, components, entry size) of the five keys.
        for key, (attr, capacity, parts, size) in zip(kc.CNW.keys, [(0x70, 10, 4, 47), (0x30, 10, 4, 47),
                                                                      (0x40, 41, 1, 12), (0x30, 11, 5, 42),
                                                                      (0x50, 12, 3, 39)]):
            head = struct.pack("<6I4x", 1, 0, 1, 1, 0, 0) + struct.pack("<BBBHH", attr, capacity, parts, size, 1)
            self.assertEqual(kc.empty_key_file(key), head.ljust(512, b"\0") + bytes(512), key.label)
        # One leaf under the header; upper-cased values, entries in key order.
        key = kt.PRD.keys[0]
        raw = kc.key_file(key, [kt.PRD.record(DATA_FILE="erie"), kt.PRD.record(DATA_FILE="ADAMS")])
        head = struct.pack("<6I4x", 1, 2, 1, 1, 1, 2) + struct.pack("<BBBHH", 0x60, 41, 1, 12, 1)
        leaf = struct.pack("<BIII", 2, 0, 0, 0) + struct.pack("<I", 2) + b"ADAMS   " + struct.pack("<I", 1) + b"ERIE    "
        self.assertEqual(raw, head.ljust(512, b"\0") + leaf.ljust(512, b"\0"))

    def test_memo_blocks_and_trailing_zeros(self):
        m = kc.MemoFile()
        text = b"y" * 180 + b" " * 20
        self.assertEqual(m.write(text), 1)
        self.assertEqual(m.raw[6 + 4 + 180:6 + 256], bytes(72))
        self.assertEqual(m.read(1), text)
        self.assertEqual(m.write(b" " * 200), 0)
        self.assertEqual(m.read(0), b" " * 200)
        # A free chain 9 -> 4 -> 0 and a memo of three blocks.
        m = kc.MemoFile(b"\x4d\x33" + struct.pack("<I", 9) + bytes(256 * 10))
        struct.pack_into("<I", m.raw, 6 + 256 * 8, 4)
        self.assertEqual(m.write(b"z" * 600), 9)
        self.assertEqual((m.free_head, struct.unpack_from("<I", m.raw, 6 + 256 * 3)[0]), (0, 11))
        self.assertEqual(m.read(9, 600), b"z" * 600)

    def test_key_value_encodings(self):
        key = kc.CEN.keys[0]
        data = person(0, LAST_NAME="Smith", FIRST_NAME="John", COUNTY="Adams", CENSUS_DATE=1880)
        self.assertEqual(kc.key_value(key, data), b"SMITH".ljust(15) + b"JOHN".ljust(15) + b"ADAMS".ljust(10)
                         + b"\x80\x18\x80")
        self.assertEqual(kc.encode_component(kt.T_STRING, b"M\xfcller", True), b"M\xfcLLER")
        reals = [kc.encode_component(kt.T_REAL, struct.pack("<d", v), False) for v in (-2, -1, -0.5, 0, 0.5, 1)]
        self.assertEqual(reals, sorted(reals))
        minus_zero = kc.encode_component(kt.T_REAL, struct.pack("<d", -0.0), False)
        self.assertTrue(kc.component_blank(kt.T_REAL, minus_zero))
        self.assertTrue(kc.component_blank(kt.T_DECIMAL, kc.encode_component(kt.T_DECIMAL, b"\0\0\0", False)))
        self.assertFalse(kc.component_blank(kt.T_DECIMAL, kc.encode_component(kt.T_DECIMAL, b"\x80\0\0", False)))
        self.assertTrue(kc.component_blank(kt.T_STRING, b"\0ADAMS"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
