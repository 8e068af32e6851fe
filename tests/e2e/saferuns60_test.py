"""Safe runs of UPLIFT60 end to end: one run at a time, and a rerun that
finishes what a stopped run left (the old file under KTTEMP beside a new
file begun under its own name, or a removal cut short)."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktpre6 as k6  # noqa: E402
import saferuns as sr  # noqa: E402
from uplift60_test import Installation, many, YES, ESC  # noqa: E402
from uplift67_test import read, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT60", "uplift60")


class StoppedRuns60(Installation):
    FILES = [("FIRST", "First", 0), ("SECOND", "Second", 20)]

    def install_two(self):
        self.slots = {name: many(4, start) for name, _desc, start in self.FILES}
        self.install([(name, desc, self.slots[name]) for name, desc, _ in self.FILES])

    def reference(self):
        ref = os.path.join(self.parent, "reference")
        shutil.rmtree(ref, ignore_errors=True)
        shutil.copytree(self.dir, ref)
        r = subprocess.run([PROGRAM], cwd=ref, input=YES, capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return ref, sr.snapshot(ref)

    def test_each_state_is_finished_by_a_rerun(self):
        def moved_aside(ref):
            shutil.copy(os.path.join(ref, "FIRST.DAT"), self.path("FIRST.DAT"))
            for n in k6.v6_names("FIRST"):
                shutil.copy(os.path.join(ref, n), self.path(n))
            for n in k6.pre6_names("FIRST"):
                if n not in k6.v6_names("FIRST"):
                    os.remove(self.path(n))
            for n in k6.pre6_names("SECOND"):
                os.rename(self.path(n), self.path("KTTEMP" + n[6:]))

        def new_file_begun(ref):
            moved_aside(ref)
            raw = read(os.path.join(ref, "SECOND.DAT"))
            write(self.path("SECOND.DAT"), raw[:len(raw) - 50])

        def removal_cut_short(ref):
            moved_aside(ref)
            for n in k6.v6_names("SECOND"):
                shutil.copy(os.path.join(ref, n), self.path(n))
            os.remove(self.path("KTTEMP.DAT"))

        for make in (moved_aside, new_file_begun, removal_cut_short):
            with self.subTest(make.__name__):
                self.tearDown()
                self.setUp()
                self.install_two()
                ref, want = self.reference()
                make(ref)
                self.assertEqual(self.run_program(YES), 0, self.stderr)
                self.assertEqual(sr.snapshot(self.dir), want)

    def test_second_copy_refuses_while_the_first_waits_at_its_question(self):
        self.install_two()
        before = sr.snapshot(self.dir)
        first = subprocess.Popen([PROGRAM], cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(sr.wait_for_lock(first))
            r = subprocess.run([PROGRAM], cwd=self.dir, input=ESC, capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 255)
            self.assertIn(b"uplift60: another conversion is running in", r.stderr)
        finally:
            first.stdin.close()
            first.wait(timeout=60)
        self.assertEqual(sr.snapshot(self.dir), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
