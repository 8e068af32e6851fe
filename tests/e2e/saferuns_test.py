"""Safe runs of UPLIFT67 end to end: one run at a time; everything checked
before the first file changes (each check halting with its code, naming the
file, changing nothing); a rerun that finishes what a stopped run left, in
each state a stop can leave; the "State:" line after a halt."""
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
import programs  # noqa: E402
import saferuns as sr  # noqa: E402
from uplift67_census_test import CensusInstallation, many  # noqa: E402
from uplift67_test import read, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
ENTER, ESC = b"\r", b"\x1b"
H_RECORDS, H_LAST = 5, 25


def set_record_count(path, count):
    raw = bytearray(read(path))
    struct.pack_into("<I", raw, H_RECORDS, count)
    struct.pack_into("<I", raw, H_LAST, count)
    write(path, bytes(raw))


class SafeRun(CensusInstallation):
    FILES = [("FIRST", "First", 0), ("SECOND", "Second", 20), ("THIRD", "Third", 40)]

    def install_three(self):
        self.slots = {name: many(4, start) for name, _desc, start in self.FILES}
        self.install([(name, desc, self.slots[name]) for name, desc, _ in self.FILES])

    def run_with(self, *args, keys=ENTER):
        r = subprocess.run([PROGRAM, *args], cwd=self.dir, input=keys, capture_output=True, timeout=120)
        self.stderr, self.stdout = r.stderr, r.stdout
        return r.returncode

    def reference(self):
        """What one uninterrupted run makes of the installation, and the directory it made it in."""
        ref = os.path.join(self.parent, "reference")
        shutil.rmtree(ref, ignore_errors=True)
        shutil.copytree(self.dir, ref)
        r = subprocess.run([PROGRAM], cwd=ref, input=ENTER, capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return ref, sr.snapshot(ref)

    def take(self, ref, *names):
        """Files of the reference (converted) in place of the installation's."""
        for n in names:
            shutil.copy(os.path.join(ref, n), self.path(n))

    def move(self, name, to):
        os.rename(self.path(name), self.path(to))

    def assert_unchanged_since(self, before):
        after = sr.snapshot(self.dir)
        self.assertEqual(sorted(after), sorted(before))
        self.assertEqual(after, before)
        self.assertIn(b"State: Nothing was changed.", self.stderr)


class OneRunAtATime(SafeRun):
    def test_second_copy_refuses_before_its_first_screen_and_changes_nothing(self):
        self.install_three()
        before = sr.snapshot(self.dir)
        first = subprocess.Popen([PROGRAM], cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            # The first copy waits at its opening screen, holding the lock.
            self.assertTrue(sr.wait_for_lock(first))
            self.assertEqual(self.run_with(keys=ESC), 255)
            self.assertIn(b"another conversion is running in " + self.dir.encode(), self.stderr)
            self.assertEqual(self.stdout, b"")
            self.assertEqual(sr.snapshot(self.dir), before)
        finally:
            first.stdin.close()  # the end of its input reads as Esc
            first.wait(timeout=60)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(sr.snapshot(self.dir), before)
        self.assertEqual(os.listdir(self.parent), ["install"])  # the lock leaves no file behind


class StoppedRuns(SafeRun):
    """Each state a stopped run can leave, made by hand from the reference:
    the rerun ends with 0 and every file is what one uninterrupted run gives."""

    def finish(self, want):
        self.assertEqual(self.run_with(), 0, self.stderr)
        self.assertIn(b"finishing the run that was stopped before", self.stdout)
        self.assertEqual(sr.snapshot(self.dir), want)

    def test_each_state_is_finished_by_a_rerun(self):
        census = lambda base, decl=kc.CEN: kc._names(base, decl)  # noqa: E731
        profiles = ["PROFILE.DAT", "DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02"]

        def profile_moved_aside(ref):
            self.move("PROFILE.DAT", "OLDPRO.DAT")

        def data_profile_half_moved(ref):
            self.take(ref, "PROFILE.DAT")
            self.move("DATAPRO.DAT", "DATPOLD.DAT")
            self.move("DATAPRO.K01", "DATPOLD.K01")

        def census_data_moved_aside(ref):
            self.take(ref, *profiles, *kc.v7_names("FIRST"))
            for n in census("FIRST"):
                if n not in kc.v7_names("FIRST"):
                    os.remove(self.path(n))
            self.move("SECOND.DAT", "OLDDATA.DAT")  # its key and memo files still under its own name
            self.move("SECOND.K01", "OLDDATA.K01")

        def new_file_begun(ref):
            census_data_moved_aside(ref)
            for n in census("SECOND")[1:]:
                if os.path.exists(self.path(n)):
                    self.move(n, "OLDDATA" + n[6:])
            raw = read(os.path.join(ref, "SECOND.DAT"))
            write(self.path("SECOND.DAT"), raw[:len(raw) - 100])  # copied part way

        def new_file_cut_short_at_its_create(ref):
            new_file_begun(ref)
            write(self.path("SECOND.DAT"), b"")

        def removal_cut_short(ref):
            new_file_begun(ref)
            self.take(ref, *kc.v7_names("SECOND"))
            os.remove(self.path("OLDDATA.DAT"))
            os.remove(self.path("OLDDATA.K01"))  # the rest of OLDDATA.* left, and run files
            write(self.path("SECOND.W02"), b"run")
            write(self.path("SECOND.W05"), b"run")
            write(self.path("SECOND.KTP"), b"run")

        for make in (profile_moved_aside, data_profile_half_moved, census_data_moved_aside, new_file_begun,
                     new_file_cut_short_at_its_create, removal_cut_short):
            with self.subTest(make.__name__):
                self.tearDown()
                self.setUp()
                self.install_three()
                ref, want = self.reference()
                make(ref)
                self.finish(want)

    def test_rerun_over_a_converted_installation_changes_nothing(self):
        self.install_three()
        ref, want = self.reference()
        shutil.rmtree(self.dir)
        shutil.copytree(ref, self.dir)
        self.assertEqual(self.run_with(), 0, self.stderr)
        self.assertIn(b"every file is converted already; nothing was changed", self.stdout)
        self.assertEqual(sr.snapshot(self.dir), want)

    def test_layouts_out_of_order_halt_naming_the_files(self):
        self.install_three()
        ref, _ = self.reference()
        self.take(ref, *kc.v7_names("SECOND"))  # converted while the files before it are not
        for n in ("SECOND.K06",):
            os.remove(self.path(n))
        before = sr.snapshot(self.dir)
        self.assertEqual(self.run_with(), 255)
        self.assert_halt(47, b"INVALID RECORD DECLARATION", "PROFILE.DAT")
        self.assertIn(b"SECOND.DAT", self.stderr)
        self.assert_unchanged_since(before)

    def test_state_line_after_a_halt_during_a_census_file(self):
        # Every damage a file can hold is found before the first change now: a
        # request the fault-injecting build fails halts during SECOND.DAT, at
        # the create of its new file after the move aside.
        if not os.path.exists(programs.UPLIFT67.faulty):
            self.skipTest("the fault-injecting build is not there")
        self.install_three()
        original = os.path.join(self.parent, "original")
        shutil.copytree(self.dir, original)
        for n in range(1, 80):
            shutil.rmtree(self.dir)
            shutil.copytree(original, self.dir)
            counts = os.path.join(self.parent, "counts")
            r = subprocess.run([programs.UPLIFT67.faulty], cwd=self.dir, input=ENTER, capture_output=True, timeout=120,
                               env=dict(os.environ, KT_FILE_FAULTS="create:%d:EACCES" % n, KT_FILE_FAULT_COUNTS=counts))
            with open(counts) as f:
                failed = [line.split(" ", 3)[-1].strip() for line in f if line.startswith("failed")]
            if failed and failed[0].endswith("/SECOND.DAT"):
                break
        else:
            self.fail("no create of SECOND.DAT was made")
        self.stderr = r.stderr
        self.assertEqual(r.returncode, 255, r.stderr)
        lines = self.stderr.decode("latin-1").splitlines()
        self.assertEqual(lines[-1], "State: PROFILE.DAT, DATAPRO.DAT and FIRST.DAT are converted; SECOND.DAT waits "
                                    "under the temporary name OLDDATA.DAT; THIRD.DAT is not converted yet. "
                                    "Run uplift67 again to finish.")
        self.assert_converted("FIRST", self.slots["FIRST"])
        self.assert_untouched("THIRD", self.slots["THIRD"])


class Checks(SafeRun):
    """Each check halts before anything changes, with the code the later halt
    would give, naming the file the user knows."""

    def check(self, spoil, code, message, named, *args):
        self.install_three()
        spoil()
        before = sr.snapshot(self.dir)
        self.assertEqual(self.run_with(*args), 255)
        self.assert_halt(code, message, named)
        self.assert_unchanged_since(before)

    def test_missing_census_file(self):
        self.check(lambda: [os.remove(self.path(n)) for n in kc._names("SECOND", kc.CEN)], 2, b"FILE NOT FOUND",
                   "SECOND.DAT")

    def test_header_counting_fewer_records_than_the_file_holds(self):
        self.check(lambda: set_record_count(self.path("THIRD.DAT"), 2), 36, b"INVALID DATA FILE", "THIRD.DAT")

    def test_header_counting_more_records_than_the_file_holds(self):
        self.check(lambda: set_record_count(self.path("THIRD.DAT"), 6), 36, b"INVALID DATA FILE", "THIRD.DAT")

    def test_census_file_of_a_pre_6_installation(self):
        def older():
            for n in kc._names("THIRD", kc.CEN):
                os.remove(self.path(n))
            write(self.path("THIRD.DAT"), kt.data_file(kt.PRS, []))  # a layout of another version
        self.check(older, 47, b"INVALID RECORD DECLARATION", "THIRD.DAT")

    def listing(self, entries):
        self.datapro = [kt.PRS.record(DATA_FILE=name, DESC=desc) for name, desc in entries]
        write(self.path("DATAPRO.DAT"), kt.data_file(kt.PRS, self.datapro))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, self.datapro))

    def test_two_files_under_one_description(self):
        self.check(lambda: self.listing([("FIRST", "First"), ("SECOND", "FIRST"), ("THIRD", "Third")]), 40,
                   b"CREATES DUPLICATE KEY", "FIRST.DAT, SECOND.DAT")

    def test_names_the_programs_use_themselves(self):
        for name in ("OLDDATA", "profile", "KTTEMP"):
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.check(lambda: self.listing([("FIRST", "First"), (name, "Mine")]), 45, b"INVALID FILENAME", name)

    def test_no_installation_at_all(self):
        before = sr.snapshot(self.dir)
        self.assertEqual(self.run_with(), 255)
        self.assert_halt(2, b"FILE NOT FOUND", "PROFILE.DAT")
        self.assert_unchanged_since(before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["VORDANE.DMP"])

    def test_directory_that_cannot_be_changed(self):
        self.install_three()
        if os.geteuid() == 0:
            if subprocess.run(["chattr", "+i", self.dir], capture_output=True).returncode != 0:
                self.skipTest("no way to make a directory unchangeable for root here")
        else:
            os.chmod(self.dir, 0o555)
        try:
            before = sr.snapshot(self.dir)
            self.assertEqual(self.run_with(), 255)
            self.assert_halt(5, b"ACCESS DENIED", self.dir)
            self.assertEqual(sr.snapshot(self.dir), before)
        finally:
            subprocess.run(["chattr", "-i", self.dir], capture_output=True)
            os.chmod(self.dir, 0o755)

    def test_one_record_beyond_the_count_is_converted_without_it_and_said(self):
        self.install_three()
        # The fourth record: an addition a stop cut short before its header
        # and its keys were written.
        set_record_count(self.path("THIRD.DAT"), 3)
        counted = kc.census_files(kc.CEN, self.slots["THIRD"][:3])
        for n in range(1, len(kc.CEN.keys) + 1):
            write(self.path("THIRD.K%02d" % n), counted["K%02d" % n])
        self.assertEqual(self.run_with(), 0, self.stderr)
        self.assertIn(b"THIRD.DAT held one record beyond the count in its header", self.stdout)
        self.assert_converted("THIRD", self.slots["THIRD"][:3])

    def test_listed_name_in_code_page_437_finds_its_utf8_spelling(self):
        self.install_three()
        slots = many(3, 60)
        kc.write_census(self.dir, "M\u00dcLLER", kc.CEN, slots)  # a copy spelled it in UTF-8
        self.listing([("FIRST", "First"), ("M\x9aLLER", "Mueller")])  # the list holds code page 437
        self.assertEqual(self.run_with(), 0, self.stderr)
        self.assert_converted("M\u00dcLLER", slots)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("OLDDATA")])

    def test_census_file_left_in_use_passes_the_checks_and_is_repaired_by_the_conversion(self):
        self.install_three()
        raw = bytearray(read(self.path("SECOND.DAT")))
        raw[2] |= 0x01  # the in-use bit of a program that stopped while adding
        write(self.path("SECOND.DAT"), bytes(raw))
        self.assertEqual(self.run_with(), 0, self.stderr)
        for name, _desc, _start in self.FILES:
            self.assert_converted(name, self.slots[name])

    def test_skip_missing_converts_the_rest_and_names_the_missing_file(self):
        self.install_three()
        for n in kc._names("SECOND", kc.CEN):
            os.remove(self.path(n))
        self.assertEqual(self.run_with("--skip-missing"), 0, self.stderr)
        self.assert_converted("FIRST", self.slots["FIRST"])
        self.assert_converted("THIRD", self.slots["THIRD"])
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("SECOND")])
        self.assert_datapro_unchanged_by_phase()  # SECOND stays listed
        self.assertIn(b"SECOND.DAT is listed but missing: it stays listed and was not created", self.stdout)
        # Run again: nothing left to do.
        self.assertEqual(self.run_with("--skip-missing"), 0, self.stderr)
        self.assertIn(b"nothing was changed", self.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
