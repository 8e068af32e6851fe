"""UPLIFT67 end to end: the real program in a scratch directory, keys from a pipe."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
ENTER, ESC = b"\r", b"\x1b"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(d):
    return {name: read(os.path.join(d, name)) for name in sorted(os.listdir(d))}


PROFILES = [kt.PFS.record(DATA_PATH="C:\\KT\\DATA", STATE="NY"),
            kt.PFS.record(DATA_PATH="D:\\OTHER", STATE="PA"),
            kt.PFS.record(DATA_PATH="E:\\THIRD", STATE="OH")]
DATAPROS = [kt.PRS.record(DATA_FILE="CENSUS", DESC="Kings County 1880"),
            kt.PRS.record(DATA_FILE="ERIE", DESC="Erie County 1900"),
            kt.PRS.record(DATA_FILE="ADAMS", DESC="Adams 1850")]


def census_names(records):
    """The files of the converted (empty) census files a data profile lists."""
    names = []
    for r in records:
        base = r[0:8].decode("latin-1").rstrip()
        names += [base + ".DAT", base + ".MEM"] + ["%s.K%02d" % (base, n) for n in range(1, 6)]
    return names


class Installation(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def put_profile(self, records, name="PROFILE.DAT"):
        write(self.path(name), kt.data_file(kt.PFS, records))

    def put_datapro(self, records, base="DATAPRO", ext=("DAT", "K01", "K02"), census=True, **kw):
        """DATAPRO.DAT with its key files, and an empty census file for every entry."""
        write(self.path(base + "." + ext[0]), kt.data_file(kt.PRS, records, **kw))
        for r in records if census else ():
            kc.write_empty_file(self.dir, r[0:8].decode("latin-1").rstrip(), kt.CEN)
        deleted = kw.get("deleted_slots", ())
        live = [n for n in range(1, len(records) + 1) if n not in deleted]
        for key, e in zip(kt.PRS.keys, ext[1:]):
            write(self.path(base + "." + e), kc.key_file(key, records, live))

    def run_program(self, keys):
        return subprocess.run([PROGRAM], cwd=self.dir, input=keys, capture_output=True, timeout=60)

    def expect_profile(self, data_path_record):
        want = kt.PFD.record(DATA_PATH=data_path_record[:25].decode("latin-1"))
        got = read(self.path("PROFILE.DAT"))
        expected = kt.data_file(kt.PFD, [want])
        self.assertEqual(kt.without_stamp(got), kt.without_stamp(expected))

    def expect_datapro(self, records):
        expected_records = [kt.PRD.record(DATA_FILE=r[0:8].decode("latin-1"), DESC=r[8:33].decode("latin-1"),
                                          SEQUENCE=0) for r in records]
        got = read(self.path("DATAPRO.DAT"))
        self.assertEqual(kt.without_stamp(got), kt.without_stamp(kt.data_file(kt.PRD, expected_records)))
        for n, key in enumerate(kt.PRD.keys, 1):
            self.assertEqual(read(self.path("DATAPRO.K0%d" % n)), kc.key_file(key, expected_records),
                             key.label)


class Conversion(Installation):
    def test_enter_converts_profile_and_data_profile(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_profile(PROFILES[0])
        self.expect_datapro(DATAPROS)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02", "PROFILE.DAT"]
                                                              + census_names(DATAPROS)))

    def test_other_keys_change_nothing_until_enter(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        r = self.run_program(b"x 1\x1b[A\x1b[B" + ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_profile(PROFILES[0])

    def test_keypad_enter_converts(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        r = self.run_program(b"\x1bOM")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_profile(PROFILES[0])

    def test_esc_leaves_every_file_untouched(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        before = snapshot(self.dir)
        r = self.run_program(ESC)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(snapshot(self.dir), before)

    def test_end_of_input_reads_as_esc(self):
        self.put_profile(PROFILES)
        before = snapshot(self.dir)
        r = self.run_program(b"")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(snapshot(self.dir), before)

    def test_empty_profile_gives_one_blank_record(self):
        self.put_profile([])
        self.put_datapro(DATAPROS)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_profile(b" " * 25)

    def test_empty_data_profile_gives_empty_file(self):
        self.put_profile(PROFILES)
        self.put_datapro([])
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_datapro([])

    def test_lower_case_names_are_found_and_left_single(self):
        self.put_profile(PROFILES, name="profile.dat")
        self.put_datapro(DATAPROS, base="datapro", ext=("dat", "k01", "K02"))
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = sorted(n.upper() for n in os.listdir(self.dir))
        self.assertEqual(names, sorted(["DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02", "PROFILE.DAT"]
                                       + census_names(DATAPROS)))
        self.assertEqual(len(set(names)), len(os.listdir(self.dir)))
        self.expect_profile(PROFILES[0])
        self.expect_datapro(DATAPROS)

    def test_same_file_listed_twice_in_other_case_is_kept_once(self):
        # (Two files under one description are refused before anything
        # changes: saferuns_test.Checks.)
        twice = [kt.PRS.record(DATA_FILE="CENSUS", DESC="Kings County 1880"),
                 kt.PRS.record(DATA_FILE="census", DESC="Kings again")]
        self.put_profile(PROFILES)
        self.put_datapro(twice, census=False)
        kc.write_empty_file(self.dir, "CENSUS", kt.CEN)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_datapro(twice[:1])

    def test_leftover_temporary_files_are_replaced(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        write(self.path("OLDPRO.DAT"), b"stale")
        write(self.path("DATPOLD.DAT"), b"stale")
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_profile(PROFILES[0])
        self.assertFalse(os.path.exists(self.path("OLDPRO.DAT")))
        self.assertFalse(os.path.exists(self.path("DATPOLD.DAT")))


class RecordLoops(Installation):
    """Each live record is copied once, whatever the header's last record number says."""

    def check(self, **kw):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS, **kw)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        deleted = kw.get("deleted_slots", ())
        self.expect_datapro([d for n, d in enumerate(DATAPROS, 1) if n not in deleted])

    def test_last_record_number_names_a_deleted_slot(self):
        self.check(deleted_slots=(3,), last=3)

    def test_last_record_number_zero(self):
        self.check(last=0)

    def test_last_record_number_below_record_count(self):
        self.check(last=1)


class Guards(Installation):
    def test_second_run_over_version_7_files_changes_nothing_and_says_so(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        self.assertEqual(self.run_program(ENTER).returncode, 0)
        before = snapshot(self.dir)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"every file is converted already; nothing was changed", r.stdout)
        self.assertEqual(snapshot(self.dir), before)

    def test_missing_key_file_halts_before_anything_changes(self):
        self.put_profile(PROFILES)
        self.put_datapro(DATAPROS)
        os.remove(self.path("DATAPRO.K02"))
        before = snapshot(self.dir)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 255)
        self.assertIn(b"ERROR CODE:46 KEY FILE MUST BE REBUILT", r.stderr)
        self.assertIn(b"DATAPRO.DAT", r.stderr)
        self.assertIn(b"State: Nothing was changed.", r.stderr)
        after = snapshot(self.dir)
        after.pop("VORDANE.DMP", None)
        self.assertEqual(after, before)

    def test_leftovers_of_an_interrupted_run_are_converted(self):
        # An earlier run moved both files aside and stopped: their temporary
        # names are all there is, and they are converted from there.
        self.put_profile(PROFILES, name="OLDPRO.DAT")
        self.put_datapro(DATAPROS, base="DATPOLD")
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.expect_profile(PROFILES[0])
        self.expect_datapro(DATAPROS)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(("OLDPRO", "DATPOLD"))])

    def test_missing_profile_halts_with_file_not_found_creating_nothing(self):
        self.put_datapro(DATAPROS)
        before = snapshot(self.dir)
        r = self.run_program(ENTER)
        self.assertEqual(r.returncode, 255)
        self.assertIn(b"PROFILE.DAT", r.stderr)
        self.assertNotIn(b"OLDPRO.DAT", r.stderr)
        self.assertIn(b"ERROR CODE:2 FILE NOT FOUND", r.stderr)
        self.assertTrue(os.path.exists(self.path("VORDANE.DMP")))
        after = snapshot(self.dir)
        after.pop("VORDANE.DMP", None)
        self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
