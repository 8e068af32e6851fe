"""ktfile export stopped part way (see ktfile_stops.py for what is judged):
kill -9 at random moments and at each sync, link and removal of its last
steps; and a table of the outcome of SIGTERM, SIGINT and SIGHUP at random
moments, each ending the export promptly with 128 + its number, a plain line
on standard error and nothing written. scripts/ktfile_stops runs more of
each. KT_STOP_MOMENTS sets the number of moments per case (default 4).
"""
import collections
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktfile_stops as ks  # noqa: E402

SANITIZED = os.environ.get("KT_SANITIZED") == "1"
MOMENTS = int(os.environ.get("KT_STOP_MOMENTS", "3" if SANITIZED else "4"))
HAVE_STRACE = shutil.which("strace") is not None


class StopCases(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.stops = ks.Stops(files=3, records=600 if SANITIZED else 2000)
        cls.rng = ks.random_source()
        cls.outcomes = collections.defaultdict(collections.Counter)

    @classmethod
    def tearDownClass(cls):
        for case, counts in sorted(cls.outcomes.items()):
            print("%s: %s" % (case, dict(counts)), file=sys.stderr)
        cls.stops.close()


class KilledExports(StopCases):
    def test_kill_at_random_moments_leaves_no_partial_output(self):
        for fmt in ks.NAMES:
            for _ in range(MOMENTS):
                state, problems = self.stops.killed_after(fmt, self.rng)
                self.outcomes["kill -9 at random, " + fmt][state] += 1
                self.assertEqual(problems, [], fmt)

    @unittest.skipUnless(HAVE_STRACE, "strace is not installed")
    def test_kill_at_each_sync_link_and_removal(self):
        for fmt in ks.NAMES:
            calls = self.stops.calls(fmt)
            self.assertIn("link", calls, calls)
            for syscall, count in sorted(calls.items()):
                for n in range(1, count + 1):
                    state, problems = self.stops.killed_at_call(fmt, syscall, n)
                    self.outcomes["kill -9 at %s, %s" % (syscall, fmt)][state] += 1
                    self.assertEqual(problems, [], "%s at %s #%d" % (fmt, syscall, n))


class SignalledExports(StopCases):
    def test_each_signal_stops_the_export_and_removes_its_temporary_file(self):
        for name in ks.SIGNALS:
            for fmt in ks.NAMES:
                for _ in range(MOMENTS):
                    outcome, problems = self.stops.signalled(fmt, name, self.rng)
                    self.outcomes["%s, %s" % (name, fmt)][outcome] += 1
                    self.assertEqual(problems, [], "%s during the %s export" % (name, fmt))


if __name__ == "__main__":
    unittest.main(verbosity=2)
