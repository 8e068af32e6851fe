"""Reruns after a stopped run and what the user did by hand since, end to
end, for both programs: a run is stopped with kill -9 at a chosen call (the
installation a make_sample one, the run the real program); then the user puts
a copy back, answers UPLIFT60's question the other way, or runs the other
program; then the rerun. Every record of the input is in the converted
installation after the rerun, or in a file the State line names; a rerun
that cannot be sure changes nothing and says what it found and what to do.
And the leftovers a run's failed delete leaves, and a file a --skip-missing
run left out that is back."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402
import saferuns as sr  # noqa: E402

RECORD = ".uplift-run"
KTFILE = os.environ.get("KTFILE", "ktfile")


class Rerun(unittest.TestCase):
    profile = programs.UPLIFT67
    files, records = 3, 12

    @classmethod
    def setUpClass(cls):
        cls.inst = ir.Installation(files=cls.files, records=cls.records, seed=7, profile=cls.profile,
                                   parent=ir.scratch_parent())
        # The census files in the order of the data profile.
        d = cls.inst.fresh("order")
        sr.killed_at_call(d, "rename", 2, cls.profile)  # once the run record is written
        with open(os.path.join(d, RECORD)) as f:
            names = [line.split()[1] for line in f if line.startswith("file ")]
        cls.census = [ir.stem(n) for n in names if ir.stem(n) not in ("PROFILE", "DATAPRO", "KTT")]
        shutil.rmtree(d)

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()

    def stopped_at(self, syscall, pattern, nth=1, profile=None):
        """A fresh installation whose run was killed on entering the call of
        `syscall` whose line holds `pattern` (the nth such call)."""
        profile = profile or self.profile
        count = self.inst.fresh("count")
        n = sr.call_index(count, syscall, pattern, profile, nth)
        shutil.rmtree(count)
        self.assertIsNotNone(n, pattern)
        d = self.inst.fresh("trial")
        self.assertEqual(sr.killed_at_call(d, syscall, n, profile), -9)
        self.assertTrue(os.path.exists(os.path.join(d, RECORD)))
        return d

    def put_back(self, d, base):
        """The user copies the files of `base` back from the copy made before the run."""
        for name in os.listdir(self.inst.original_dir):
            if ir.stem(name) == base:
                shutil.copy(os.path.join(self.inst.original_dir, name), os.path.join(d, name))

    def run_in(self, d, profile=None, keys=None, args=()):
        profile = profile or self.profile
        return subprocess.run([profile.program, *args], cwd=d, input=profile.keys if keys is None else keys,
                              capture_output=True, timeout=120)

    def assert_refused(self, r, d, before, *named):
        err = r.stderr.decode("latin-1")
        self.assertEqual(r.returncode, 255, err)
        self.assertIn("ERROR CODE:47 INVALID RECORD DECLARATION", err)
        for n in named:
            self.assertIn(n.upper(), err.upper())
        self.assertIn("\nCause: ", err)
        self.assertEqual(err.strip().splitlines()[-1], "State: Nothing was changed.")
        self.assertEqual(ir.snapshot(d, mask=False), before, "a refused rerun changed files")
        return err

    def assert_nothing_lost(self, d):
        self.assertEqual(ir.records_lost(self.profile, self.inst.original, self.inst.reference, d), 0)

    def assert_converted(self, d, r):
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(ir.snapshot(d), self.inst.reference)
        self.assertFalse(os.path.exists(os.path.join(d, RECORD)))

    def remove_temporaries(self, d, temp):
        for n in os.listdir(d):
            if ir.stem(n) == temp:
                os.remove(os.path.join(d, n))


class PutBack67(Rerun):
    def test_census_file_put_back_while_its_conversion_was_stopped_is_refused_and_nothing_is_lost(self):
        second = self.census[1]
        # Stopped while converting the second census file: its new file begun,
        # its old one under OLDDATA; then the user copies it back.
        for syscall, pattern, nth in (("openat", '%s.K03", O_RDWR|O_CREAT' % second, 1),
                                      ("unlink", '/OLDDATA.DAT"', 2)):
            with self.subTest(syscall):
                d = self.stopped_at(syscall, pattern, nth)
                self.put_back(d, second)
                before = ir.snapshot(d, mask=False)
                err = self.assert_refused(self.run_in(d), d, before, second + ".DAT", "OLDDATA.DAT")
                self.assertIn("put back by hand", err)
                self.assert_nothing_lost(d)
                # What the Cause says to do: keep the copy, move the other away.
                self.remove_temporaries(d, "OLDDATA")
                self.assert_converted(d, self.run_in(d))

    def test_temporary_file_of_unknown_origin_is_refused(self):
        second = self.census[1]
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % second)
        # OLDDATA.* replaced by another census file's copy.
        third = self.census[2]
        for name in os.listdir(self.inst.original_dir):
            if ir.stem(name) == third:
                shutil.copy(os.path.join(self.inst.original_dir, name),
                            os.path.join(d, "OLDDATA" + os.path.splitext(name)[1]))
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d), d, before, "OLDDATA.DAT")
        self.assertIn(("is not the old %s.DAT the run stopped before moved aside" % second).upper(), err.upper())

    def test_converted_file_put_back_is_converted_again_once_nothing_waits_under_its_temporary_name(self):
        # Put back while the next file waits under OLDDATA: refused, as its
        # move aside would replace what waits there.
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % self.census[1])
        self.put_back(d, self.census[0])
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d), d, before, self.census[0] + ".DAT", "OLDDATA.DAT")
        self.assertIn("would be moved aside over it", err)
        self.assert_nothing_lost(d)
        # Put back once the file in progress was done (stopped before the next
        # one moved aside): converted again.
        d = self.stopped_at("rename", '/%s.DAT"' % self.census[2])
        self.put_back(d, self.census[0])
        r = self.run_in(d)
        self.assert_converted(d, r)
        self.assertIn(b"was in the old layout again", r.stdout)

    def test_uplift60_refuses_while_a_run_of_uplift67_is_unfinished(self):
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % self.census[1])
        before = ir.snapshot(d, mask=False)
        for keys in (b"y\n", b"n\n"):
            err = self.assert_refused(self.run_in(d, programs.UPLIFT60, keys), d, before, self.census[1] + ".DAT")
            self.assertIn("a run of uplift67 was stopped here and is not finished", err)
        self.assert_converted(d, self.run_in(d))


class NoRecord67(Rerun):
    """Files of a stopped run without its record (copied from elsewhere, or
    left by an earlier release): the files alone tell the stage, their
    contents checked the same way."""

    def test_put_back_copy_is_refused_without_a_record(self):
        second = self.census[1]
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % second)
        os.remove(os.path.join(d, RECORD))
        self.put_back(d, second)
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d), d, before, second + ".DAT", "OLDDATA.DAT")
        self.assertIn("holds the same records as", err)
        self.assert_nothing_lost(d)

    def test_temporary_file_from_elsewhere_never_overwrites_a_converted_file(self):
        # The first census file converted, its removal stopped; OLDDATA.* then
        # replaced by a census file of another installation.
        d = self.stopped_at("unlink", '/OLDDATA.DAT"')
        os.remove(os.path.join(d, RECORD))
        other = os.path.join(self.inst.root, "other")
        shutil.rmtree(other, ignore_errors=True)
        os.makedirs(other)
        ir.make_sample(other, self.profile, 1, self.records, 99)
        census = [n for n in os.listdir(other) if ir.stem(n) not in ("PROFILE", "DATAPRO")]
        for n in census:
            shutil.copy(os.path.join(other, n), os.path.join(d, "OLDDATA" + os.path.splitext(n)[1]))
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d), d, before, self.census[0] + ".DAT", "OLDDATA.DAT")
        self.assertIn("holds records that were not made from OLDDATA.DAT", err)


class Skipped67(Rerun):
    def test_file_left_out_by_skip_missing_is_converted_when_it_is_back(self):
        d = self.inst.fresh("trial")
        kept = os.path.join(self.inst.root, "kept")
        shutil.rmtree(kept, ignore_errors=True)
        os.makedirs(kept)
        second = self.census[1]
        for n in os.listdir(d):
            if ir.stem(n) == second:
                shutil.move(os.path.join(d, n), os.path.join(kept, n))
        r = self.run_in(d, args=("--skip-missing",))
        self.assertEqual(r.returncode, 0, r.stderr)
        for n in os.listdir(kept):
            shutil.move(os.path.join(kept, n), os.path.join(d, n))
        self.assert_converted(d, self.run_in(d))


class Leftovers67(Rerun):
    """A delete that failed: the run ends with 0 and a true note; the next run
    finishes it, and no later run halts over it."""

    def faulty_run(self, d, fault):
        return subprocess.run([self.profile.faulty], cwd=d, input=self.profile.keys, capture_output=True, timeout=120,
                              env=dict(os.environ, KT_FILE_FAULTS=fault))

    def test_failed_deletes_are_finished_by_the_next_run(self):
        cases = [("OLDPRO.DAT", ["OLDPRO.DAT"], "they hold the file as it was before"),
                 ("DATPOLD.DAT", ["DATPOLD.DAT", "DATPOLD.K01", "DATPOLD.K02"], "they hold the file as it was before"),
                 ("DATPOLD.K01", ["DATPOLD.K01", "DATPOLD.K02"], "its old data file is gone")]
        for target, left, note in cases:
            with self.subTest(target):
                n = self.nth_remove(target)
                d = self.inst.fresh("trial")
                r = self.faulty_run(d, "remove:%d:EACCES" % n)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(note.encode(), r.stdout)
                self.assertEqual(sorted(n for n in os.listdir(d) if ir.stem(n) in ("OLDPRO", "DATPOLD")), left)
                self.assertTrue(os.path.exists(os.path.join(d, RECORD)))
                # The next run deletes what is left; the one after changes nothing.
                self.assert_converted(d, self.run_in(d))
                r = self.run_in(d)
                self.assert_converted(d, r)
                self.assertIn(b"nothing was changed", r.stdout)

    def nth_remove(self, target):
        """Which remove request of a run deletes `target` (the run record's unlinks are no requests)."""
        count = self.inst.fresh("count")
        log = os.path.join(self.inst.root, "unlinks.txt")
        subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=unlink", self.profile.program], cwd=count,
                       input=self.profile.keys, capture_output=True, timeout=120, env=sr.traced_env())
        shutil.rmtree(count)
        with open(log) as f:
            names = [line.split('"')[1] for line in f if "unlink(" in line and RECORD not in line]
        os.remove(log)
        for i, name in enumerate(names, 1):
            if os.path.basename(name) == target:
                return i
        self.fail("no remove of %s" % target)


class Rerun60(Rerun):
    profile = programs.UPLIFT60
    files, records = 3, 6


class PutBack60(Rerun60):
    def test_census_file_put_back_while_its_conversion_was_stopped_is_refused_and_nothing_is_lost(self):
        second = self.census[1]
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % second)
        self.put_back(d, second)
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d), d, before, second + ".DAT", "KTTEMP.DAT")
        self.assertIn("put back by hand", err)
        self.assert_nothing_lost(d)
        self.remove_temporaries(d, "KTTEMP")
        self.assert_converted(d, self.run_in(d))


class OtherAnswer60(Rerun60):
    def test_run_stopped_on_the_yes_path_refuses_the_answer_no(self):
        second = self.census[1]
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % second)
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d, keys=b"n\n"), d, before, second + ".DAT")
        self.assertIn("answered YES was stopped here", err)
        self.assertIn("answering YES", err)
        self.assertFalse(os.path.exists(os.path.join(d, "KTT.DAT")))
        self.assert_nothing_lost(d)
        self.assert_converted(d, self.run_in(d))


class OtherProgram60(Rerun60):
    def test_uplift67_refuses_while_a_run_of_uplift60_is_unfinished_and_check_says_so(self):
        second = self.census[1]
        d = self.stopped_at("openat", '%s.K03", O_RDWR|O_CREAT' % second)
        before = ir.snapshot(d, mask=False)
        err = self.assert_refused(self.run_in(d, programs.UPLIFT67), d, before, second + ".DAT")
        self.assertIn("a run of uplift60 answered YES was stopped here and is not finished", err)
        self.assertIn("run uplift60 again, answering YES, to finish it before you run uplift67", err)
        check = subprocess.run([KTFILE, "check", d], capture_output=True, timeout=120)
        out = check.stdout.decode("latin-1")
        self.assertIn("Needs: UPLIFT60 to finish its stopped run (answer YES again), then UPLIFT67.", out)
        self.assertNotIn("Needs: UPLIFT67", out)
        self.assertEqual(check.returncode, 0, out)
        # ktfile verify passes over the record.
        verify = subprocess.run([KTFILE, "verify", os.path.join(d, "DATAPRO.DAT")], capture_output=True, timeout=120)
        self.assertNotIn(RECORD.encode(), verify.stdout + verify.stderr)
        self.assertEqual(ir.snapshot(d, mask=False), before)
        self.assert_converted(d, self.run_in(d))


if __name__ == "__main__":
    unittest.main(verbosity=2)
