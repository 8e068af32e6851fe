"""UPLIFT60 end to end: the real program in a scratch directory, keys from a
pipe ("Y" or "N", then LF for Ctrl+Enter; Esc), every converted file checked
byte for byte against the statement of the formats."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
import ktnational  # noqa: E402
import ktpre6 as k6  # noqa: E402
from uplift67_test import read, snapshot, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT60", "uplift60")
YES, NO, ESC = b"y\n", b"n\n", b"\x1b"
# Down leaves the choice without storing anything: the answer stays blank.
BLANK = b"\x1b[B\n"

LAST = ["Smith", "SMITH", "Lloyd", "Pfister", "Jackson", "O'Neill", "Van Dyke", "Tuttle", "M\xfcller", "",
        "Gutierrez", "Lee"]
FIRST = ["John", "Mary", "Wilhelm", "Anna", "Patrick", "Ellen", "Jan", "Sarah"]
REMARKS = ["", "Born at sea.", "x" * 40, "Came from Bremen in 1852".ljust(38) + "..", "  leading blanks kept"]


def person(i, **over):
    """A pre-6 census record, varied by i; fields in `over` replace the defaults."""
    values = {
        "STATE": "NY", "COUNTY": ["Adams", "Erie", "KINGS", "kings"][i % 4], "TOWN": "Buffalo",
        "CENSUS_DATE": 1850 + 10 * (i % 5), "PAGE_NUMBER": str(100 + i % 37), "FAMILY_NUM": str(i // 3),
        "REEL": "M%d" % (500 + i % 9), "HOUSE_HOLD": str(i // 4), "LAST_NAME": LAST[i % len(LAST)],
        "FIRST_NAME": FIRST[(i * 7) % len(FIRST)], "AGE": str(i % 90), "SEX": "MF"[i % 2],
        "BIRTH_YEAR": str(1800 + i % 80), "BIRTH_MONTH": "Jan", "RACE": "W",
        "RELATIONSHIP": ["Head", "Wife", "Son"][i % 3], "OCCUPATION": ["Farmer", "", "Blacksmith's ap"][i % 3],
        "MAR_STATUS": "M", "MAR_MONTH": "Jun", "YRS_MARRIED": i % 50, "NUM_CHILDREN": i % 13, "NUM_LIVING": i % 7,
        "PROPERTY": [0, 1500, -3, 2147483647][i % 4], "PERSONAL": i * 17, "BIRTHPLACE": "Ireland",
        "FATHER_BORN": "County Cork", "MOTHER_BORN": "Hesse-Darmstadt", "IMM_YEAR": [0, 1847, -1][i % 3],
        "NATURALIZED": "Y", "LANGUAGE": "German", "MARR_1": "", "FATHER_FB": "Y", "MOTHER_FB": "N",
        "CW_VET": "UY"[i % 2], "REMARKS": REMARKS[i % len(REMARKS)],
    }
    for c in "ABCDEFGHIJKLM":
        values[c] = c + str(i % 10)
        values[c + "1"] = str(i % 100)
    values.update(over)
    return k6.record(values)


def deleted(i):
    return ("deleted", person(1000 + i, LAST_NAME="Deleted", REMARKS="a deleted record"))


def many(n, start=0):
    return [person(i) for i in range(start, start + n)]


class Installation(unittest.TestCase):
    def setUp(self):
        # The scratch directory sits in a parent of its own, to see that nothing lands beside it.
        self.parent = tempfile.mkdtemp(prefix="uplift60-")
        self.dir = os.path.join(self.parent, "install")
        os.mkdir(self.dir)

    def tearDown(self):
        shutil.rmtree(self.parent, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def put_datapro(self, entries, **kw):
        """PROFILE.DAT and a version-6 DATAPRO.DAT listing entries [(name, desc)], with its key files."""
        write(self.path("PROFILE.DAT"), kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
        self.datapro = [k6.PRD60.record(DATA_FILE=name, DESC=desc) for name, desc in entries]
        write(self.path("DATAPRO.DAT"), kt.data_file(k6.PRD60, self.datapro, **kw))
        live = [n for n in range(1, len(self.datapro) + 1) if n not in kw.get("deleted_slots", ())]
        for n, key in enumerate(k6.PRD60.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, self.datapro, live))

    def install(self, files, **kw):
        """DATAPRO.DAT listing `files` [(name, desc, slots or None)] and the pre-6 census files;
        None leaves a listed file missing."""
        self.put_datapro([(name, desc) for name, desc, _ in files], **kw)
        for name, _desc, slots in files:
            if slots is not None:
                k6.write_files(self.dir, name, slots)

    def run_program(self, keys=YES):
        r = subprocess.run([PROGRAM], cwd=self.dir, input=keys, capture_output=True, timeout=300)
        self.stderr = r.stderr
        return r.returncode

    def assert_converted(self, base, slots):
        # The new files are created under the name as DOS stores it, in upper case.
        base = base.upper()
        for ext, want in k6.expected_conversion(slots).items():
            got = read(self.path(base + "." + ext))
            if ext == "DAT":
                got = kt.without_stamp(got)
            self.assertEqual(len(got), len(want), "%s.%s length" % (base, ext))
            self.assertEqual(got, want, "%s.%s" % (base, ext))

    def assert_untouched(self, base, slots, **kw):
        for ext, want in k6.files(slots, **kw).items():
            self.assertEqual(read(self.path(base + "." + ext)), want, "%s.%s changed" % (base, ext))
        self.assertFalse(os.path.exists(self.path(base + ".MEM")))

    def assert_no_kttemp(self):
        self.assertEqual([n for n in os.listdir(self.dir) if n.upper().startswith("KTTEMP.")], [])

    def assert_unchanged(self, before):
        """Every file as it was (the dump report aside), and the State line says so."""
        after = snapshot(self.dir)
        after.pop("VORDANE.DMP", None)
        self.assertEqual(after, before)
        self.assertIn(b"State: Nothing was changed.", self.stderr)

    def assert_halt(self, code, message, name):
        self.assertIn(b"VORDANE Version 2.1 Release 2107", self.stderr)
        self.assertIn(b"ERROR CODE:%d %s" % (code, message), self.stderr)
        self.assertIn(name.encode(), self.stderr)


class DataProfilePath(Installation):
    def test_every_listed_file_converted_byte_for_byte(self):
        kings = many(120)  # keys of several levels
        erie = [person(0), deleted(1), person(2), deleted(3), deleted(4)] + many(14, 5) + [deleted(30)]
        adams = [person(7, LAST_NAME="Smith", REMARKS="")]
        files = [("KINGS", "Kings County 1880", kings), ("erie", "Erie County 1900", erie),
                 ("ADAMS", "Adams 1850", adams)]
        self.install(files)
        profile = read(self.path("PROFILE.DAT"))
        datapro = {n: read(self.path(n)) for n in ("DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02")}
        self.assertEqual(self.run_program(YES), 0, self.stderr)
        for name, _desc, slots in files:
            self.assert_converted(name, slots)
        self.assert_no_kttemp()
        # The profile file and the data profile are not changed.
        self.assertEqual(read(self.path("PROFILE.DAT")), profile)
        self.assertEqual({n: read(self.path(n)) for n in datapro}, datapro)
        want = list(datapro) + ["PROFILE.DAT"]
        for name, _d, _s in files:
            want += k6.v6_names(name.upper())
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(want))
        self.assertEqual(os.listdir(self.parent), ["install"])

    def test_soundex_age_months_and_remarks_of_each_record(self):
        slots = [person(0, LAST_NAME="SMITH", REMARKS=""), person(1, LAST_NAME="Ashcraft", REMARKS="x" * 40),
                 person(2, LAST_NAME="", REMARKS="  two leading blanks"), person(3, LAST_NAME="Tymczak")]
        self.install([("KINGS", "Kings", slots)])
        self.assertEqual(self.run_program(YES), 0, self.stderr)
        h, recs = kt.parse(read(self.path("KINGS.DAT")))
        memo = kc.MemoFile(read(self.path("KINGS.MEM")))
        self.assertEqual(h["prefix"], "CEN")
        sdx, months = kc.CEN.field("SOUNDEX"), kc.CEN.field("AGE_MONTHS")
        codes = [data[sdx.offset:sdx.offset + 5] for _s, _l, data in recs]
        self.assertEqual(codes, [b"S5300", b"A2261", b" 0000", b"T5222"])
        self.assertEqual({data[months.offset:months.offset + 2] for _s, _l, data in recs}, {b"  "})
        remarks = [memo.read(link) for _s, link, _d in recs]
        self.assertEqual(remarks, [b" " * 200, b"x" * 40 + b" " * 160, b"  two leading blanks".ljust(200),
                                   REMARKS[3 % 5].encode().ljust(200)])
        self.assertEqual(recs[0][1], 0, "blank remarks take no memo block")

    def test_blank_answer_takes_the_data_profile_path(self):
        slots = many(5)
        self.install([("KINGS", "Kings", slots)])
        k6.write_files(self.dir, "KTT", many(3, 50))
        self.assertEqual(self.run_program(BLANK), 0, self.stderr)
        self.assert_converted("KINGS", slots)
        self.assert_untouched("KTT", many(3, 50))

    def test_file_without_live_records_gives_empty_file(self):
        gone = [deleted(0), deleted(1)]
        self.install([("GONE", "All deleted", gone), ("NONE", "No slot at all", []), ("AFTER", "After", many(3))])
        self.assertEqual(self.run_program(YES), 0, self.stderr)
        for base, slots in (("GONE", gone), ("NONE", []), ("AFTER", many(3))):
            self.assert_converted(base, slots)
        self.assertEqual(os.path.getsize(self.path("GONE.DAT")), 2017)
        for k, key in enumerate(kc.CEN.keys, 1):
            self.assertEqual(read(self.path("GONE.K%02d" % k)), kc.empty_key_file(key))

    def test_empty_datapro_converts_nothing(self):
        self.put_datapro([])
        k6.write_files(self.dir, "KTT", many(3))
        before = snapshot(self.dir)
        self.assertEqual(self.run_program(YES), 0, self.stderr)
        self.assertEqual(snapshot(self.dir), before)

    def test_missing_datapro_halts_naming_it(self):
        k6.write_files(self.dir, "KTT", many(3))
        before = snapshot(self.dir)
        self.assertEqual(self.run_program(YES), 255)
        self.assert_halt(2, b"FILE NOT FOUND", "DATAPRO.DAT")
        after = snapshot(self.dir)
        after.pop("VORDANE.DMP")
        self.assertEqual(after, before)

    def test_leftover_kttemp_is_replaced(self):
        slots = many(6)
        self.install([("KINGS", "Kings", slots)])
        for ext in ("DAT", "K01", "K05"):
            write(self.path("KTTEMP." + ext), b"left from an earlier run")
        self.assertEqual(self.run_program(YES), 0, self.stderr)
        self.assert_converted("KINGS", slots)
        self.assert_no_kttemp()


class DataProfileLoop(Installation):
    """Every listed file converted exactly once, whatever DATAPRO.DAT's header says."""

    def test_each_listed_file_once(self):
        entries = [("ONE", "First"), ("TWO", "Second"), ("GONE", "Deleted entry"), ("THREE", "Third")]
        cases = [("last names a deleted entry", 3, (3,)), ("last is zero", 0, ()), ("last below the count", 1, ()),
                 ("last below the count with deleted entries", 1, (3,))]
        for label, last, deleted_slots in cases:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.put_datapro(entries, last=last, deleted_slots=deleted_slots)
                sources = {"ONE": many(2), "TWO": many(3, 10), "GONE": many(2, 20), "THREE": many(4, 30)}
                for name, slots in sources.items():
                    k6.write_files(self.dir, name, slots)
                self.assertEqual(self.run_program(YES), 0, self.stderr)
                for name, slots in sources.items():
                    if name == "GONE" and deleted_slots:
                        self.assert_untouched(name, slots)
                    else:
                        self.assert_converted(name, slots)
                self.assert_no_kttemp()


class RecordLoop(Installation):
    """Every live record converted exactly once, whatever the header's last record number says."""

    CASES = [
        ("last names a deleted slot", [person(0), person(1), deleted(2), person(3), person(4)], 3),
        ("last is zero", many(6), 0),
        ("last below the record count", many(6), 2),
        ("last below the count with deleted slots after it", [person(0), deleted(1), person(2), deleted(3),
                                                              person(4)], 1),
        ("last past the end", many(3), 9),
    ]

    def test_every_live_record_once(self):
        for label, slots, last in self.CASES:
            for keys, base in ((YES, "KINGS"), (NO, "KTT")):
                with self.subTest(label, path=base):
                    self.tearDown()
                    self.setUp()
                    self.put_datapro([("KINGS", "Kings")] if base == "KINGS" else [])
                    k6.write_files(self.dir, base, slots, last=last, link=0x01020304)
                    self.assertEqual(self.run_program(keys), 0, self.stderr)
                    self.assert_converted(base, slots)


class SingleFilePath(Installation):
    def test_ktt_converted_under_its_own_name(self):
        slots = [person(0), deleted(1)] + many(30, 2)
        listed = many(4, 80)
        self.install([("KINGS", "Kings", listed)])
        k6.write_files(self.dir, "KTT", slots)
        self.assertEqual(self.run_program(NO), 0, self.stderr)
        self.assert_converted("KTT", slots)
        self.assert_untouched("KINGS", listed)
        self.assert_no_kttemp()

    def test_lower_case_ktt_converted_under_its_name(self):
        slots = many(4)
        for ext, raw in k6.files(slots).items():
            write(self.path("ktt." + ext.lower()), raw)
        self.assertEqual(self.run_program(NO), 0, self.stderr)
        # The old files are gone; the new ones carry the name as DOS stores it.
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(k6.v6_names("KTT")))
        self.assert_converted("KTT", slots)

    def test_leftover_kttemp_of_an_interrupted_run_is_converted(self):
        # The old file was moved aside and the run stopped before the new one was made.
        slots = many(7)
        k6.write_files(self.dir, "KTTEMP", slots, decl=k6.KTO)
        self.assertEqual(self.run_program(NO), 0, self.stderr)
        self.assert_converted("KTT", slots)
        self.assert_no_kttemp()

    def test_missing_ktt_halts_naming_it_before_anything_changes(self):
        self.assertEqual(self.run_program(NO), 255)
        self.assert_halt(2, b"FILE NOT FOUND", "KTT.DAT")
        self.assertNotIn(b"KTTEMP", self.stderr)
        self.assertIn(b"State: Nothing was changed.", self.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["VORDANE.DMP"])

    def test_esc_and_end_of_input_touch_nothing(self):
        k6.write_files(self.dir, "KTT", many(3))
        self.put_datapro([("KTT", "Listed too")])
        before = snapshot(self.dir)
        for keys in (ESC, b"", b"n\x1b\x1b", b"y\r\x1b"):
            with self.subTest(keys=keys):
                self.assertEqual(self.run_program(keys), 0, self.stderr)
                self.assertEqual(snapshot(self.dir), before)


class Halts(Installation):
    def test_file_of_another_layout_halts_47_before_anything_of_it_is_renamed(self):
        first, second, third = many(4), many(5, 20), many(3, 40)

        def version_6(d):
            for name in k6.pre6_names("SECOND"):
                os.remove(os.path.join(d, name))
            kc.write_census(d, "SECOND", kc.CEN, [k6.converted(s) for s in second])

        def version_7(d):
            for name in k6.pre6_names("SECOND"):
                os.remove(os.path.join(d, name))
            kc.write_census(d, "SECOND", kc.CNW,
                            [(kc.converted(k6.converted(s)[0], n), b"") for n, s in enumerate(second, 1)])

        cases = [("already version 7", version_7, 47, b"INVALID RECORD DECLARATION"),
                 ("already version 6", version_6, 47, b"INVALID RECORD DECLARATION"),
                 ("key file missing", lambda d: os.remove(os.path.join(d, "SECOND.K04")), 46,
                  b"KEY FILE MUST BE REBUILT")]
        for label, spoil, code, message in cases:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.install([("FIRST", "First", first), ("SECOND", "Second", second), ("THIRD", "Third", third)])
                spoil(self.dir)
                before = snapshot(self.dir)
                self.assertEqual(self.run_program(YES), 255)
                self.assert_halt(code, message, "SECOND.DAT")
                # Checked before anything changes: FIRST is not converted either.
                self.assert_unchanged(before)

    def test_failed_rename_halts_before_the_new_file_is_created(self):
        slots = many(5)
        self.install([("KINGS", "Kings", slots)])
        old = k6.files(slots)
        os.mkdir(self.path("KTTEMP.K03"))  # a name the rename cannot take over
        self.assertEqual(self.run_program(YES), 255)
        # The entry in the way is named, and what it is.
        self.assert_halt(5, b"ACCESS DENIED", "KTTEMP.K03")
        self.assertIn(b"Cause: KTTEMP.K03: a directory", self.stderr)
        self.assertFalse(os.path.exists(self.path("KINGS.MEM")))
        names = set(os.listdir(self.dir))
        self.assertNotIn("KINGS.K06", names)
        # Every old file is still there, under one name or the other.
        for ext, raw in old.items():
            got = [read(self.path(b + "." + ext)) for b in ("KINGS", "KTTEMP") if b + "." + ext in names
                   and os.path.isfile(self.path(b + "." + ext))]
            self.assertEqual(got, [raw], ext)

    def test_data_file_that_is_not_a_bare_name_halts_with_45(self):
        first, third = many(3), many(2, 5)
        for bad in ("\\TMP\\X", "A:X", "..", "SUB/X"):
            with self.subTest(bad):
                self.tearDown()
                self.setUp()
                outside = ["/tmp/X.DAT", "/tmp/KTTEMP.DAT", "/X.DAT"]
                existed = [p for p in outside if os.path.exists(p)]
                self.install([("FIRST", "First", first), (bad, "Elsewhere", None), ("THIRD", "Third", third)])
                before = snapshot(self.dir)
                self.assertEqual(self.run_program(YES), 255)
                self.assert_halt(45, b"INVALID FILENAME", bad)
                self.assert_unchanged(before)
                self.assertEqual(os.listdir(self.parent), ["install"])
                self.assertEqual([p for p in outside if os.path.exists(p)], existed)


class NationalLetters(Installation):
    def test_soundex_upper_cases_through_the_letter_lists_of_options_ctl(self):
        national = ktnational.National(lower=b"abcdefghijklmnopqrstuvwxyz\x81\x82",
                                       upper=b"ABCDEFGHIJKLMNOPQRSTUVWXYZ\x9a\x90")
        write(self.path("OPTIONS.CTL"), national.options_ctl())
        names = ["\x81ber", "M\x81ller", "\x82mile", "smith"]
        k6.write_files(self.dir, "KTT", [person(i, LAST_NAME=n) for i, n in enumerate(names)])
        self.assertEqual(self.run_program(NO), 0, self.stderr)
        _h, recs = kt.parse(read(self.path("KTT.DAT")))
        sdx = kc.CEN.field("SOUNDEX")
        codes = [data[sdx.offset:sdx.offset + 5] for _s, _l, data in recs]
        self.assertEqual(codes, [b"\x9a1600", b"M4600", b"\x905400", b"S5300"])
        self.assertEqual(codes, [k6.soundex(n, national) for n in names])
        self.assertNotEqual(k6.soundex(names[0]), codes[0])


class Oracle(unittest.TestCase):
    """The statement of the formats the tests compare against, on its worked examples."""

    def test_soundex_table(self):
        table = {"SMITH": b"S5300", "Smith": b"S5300", "LLOYD": b"L4300", "PFISTER": b"P1236",
                 "JACKSON": b"J2225", "ASHCRAFT": b"A2261", "TYMCZAK": b"T5222", "TUTTLE": b"T3400",
                 "BARRETT": b"B6300", "MCCORMICK": b"M2652", "WASHINGTON": b"W2523", "GUTIERREZ": b"G3620",
                 "O'NEILL": b"O5400", "VAN DYKE": b"V5320", "LEE": b"L0000", "A": b"A0000", "": b" 0000"}
        self.assertEqual({n: k6.soundex(n) for n in table}, table)

    def test_conversion_of_one_record(self):
        old = person(3, LAST_NAME="Smith", REMARKS="abc", OCCUPATION="Farmer")
        new, remarks = k6.converted(old)
        self.assertEqual(len(new), 278)
        self.assertEqual(new[82:87], b"S5300")
        self.assertEqual(new[90:92], b"  ")
        self.assertEqual(new[:82], old[:82])
        self.assertEqual(new[87:90], old[82:85])  # AGE after the Soundex code
        self.assertEqual(new[92:], old[85:271])
        self.assertEqual(remarks, b"abc".ljust(200))


if __name__ == "__main__":
    unittest.main(verbosity=2)
