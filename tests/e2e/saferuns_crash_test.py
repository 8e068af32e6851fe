"""The crash test's short form: uplift67 killed with -9 at each rename and
unlink of a small conversion, and at a few random moments, then run again:
the rerun ends with exit code 0 and every file is what an uninterrupted run
gives; and after a kill, a user's action (a file put back, the other
program, the other answer), then the rerun. Two copies started together: one converts, the other refuses, never
a file lost. scripts/crash_test is the long form."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import programs  # noqa: E402
import saferuns as sr  # noqa: E402


class Trial(unittest.TestCase):
    profile = programs.UPLIFT67
    records = 12

    @classmethod
    def setUpClass(cls):
        cls.trials = sr.Trials(files=2, records=cls.records, seed=3, profile=cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.trials.close()

    def kill_at_each(self, syscall):
        n = self.trials.calls(syscall)
        self.assertGreater(n, 10, syscall)
        for i in range(1, n + 1):
            with self.subTest(syscall=syscall, n=i):
                self.assertIsNone(self.trials.at_call(syscall, i))


class KilledAtEachRename(Trial):
    def test_kill_at_each_rename(self):
        self.kill_at_each("rename")


class KilledAtEachUnlink(Trial):
    def test_kill_at_each_unlink(self):
        self.kill_at_each("unlink")


class KilledAtRandomMoments(Trial):
    def test_kill_at_random_moments(self):
        rng = random.Random(16)
        for i in range(8):
            with self.subTest(trial=i):
                self.assertIsNone(self.trials.at_random(rng))


class UserActionsAfterKills(Trial):
    """The second phase: after each kill, the user puts a file back, runs the
    other program or answers the other way; then the rerun converts byte for
    byte, or halts having changed nothing, every record in a file."""

    def test_kill_then_a_user_action_then_the_rerun(self):
        rng = random.Random(24)
        n = self.trials.calls("rename")
        for i in range(8):
            call = rng.randint(1, n)
            with self.subTest(trial=i, rename=call):
                self.assertIsNone(self.trials.at_call_then_act("rename", call, rng))


class TwoCopies(unittest.TestCase):
    profile = programs.UPLIFT67
    records = 12

    def test_started_together_one_converts_the_other_refuses(self):
        t = sr.Trials(files=2, records=self.records, seed=5, profile=self.profile)
        try:
            for i in range(5):
                with self.subTest(trial=i):
                    _codes, problem = sr.two_copies_trial(t.root, t.original, t.reference, self.profile)
                    self.assertIsNone(problem)
        finally:
            t.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
