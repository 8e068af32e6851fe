"""ktfile with a fault at every call of each file service in turn, for each
subcommand, over an installation of two census files of a record or two and
one from before version 6: a run ends with exit status 0 only when its output
is the one without a fault, byte for byte; otherwise with 1 and a plain line
on standard error naming the file and what the system said; the installation
is never changed, and an export leaves no partial output (see
ktfile_faults.py for what is judged). One kind of fault a call, the kinds
taken in turn (ENOSPC, EIO, EACCES, EROFS, EMFILE, a short transfer); under
the sanitizers every fourth call. scripts/ktfile_fault_runs runs
every kind at every call over a larger installation.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import fault_runs as fr  # noqa: E402
import ktfile_faults as kf  # noqa: E402

SANITIZED = os.environ.get("KT_SANITIZED") == "1"
WORKERS = 2


@unittest.skipUnless(os.path.exists(kf.FAULTY), "the fault-injecting build is not there")
class CommandSweep(unittest.TestCase):
    pairs = ()
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.inst = kf.Installations(files=2, records=2, old_records=1)
        try:
            cls.runs = kf.KtfileFaultRuns(cls.inst, cls.pairs)
        except BaseException:
            cls.inst.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()

    def test_every_call_fails_cleanly(self):
        plan = self.runs.plan(self.pairs, stride=4 if SANITIZED else 1)
        self.assertGreater(len(plan), 0)
        trials = list(self.runs.sweep(plan, workers=WORKERS))
        fr.assert_trials_clean(self, trials)


class Schema(CommandSweep):
    pairs = (("v6", "schema"), ("v5", "schema"))


class Records(CommandSweep):
    pairs = (("v6", "records"), ("v5", "records-kings"))


class Keys(CommandSweep):
    pairs = (("v6", "keys"), ("v6", "key-entries"))


class Verify(CommandSweep):
    pairs = (("v6", "verify"), ("v5", "verify"))


class Check(CommandSweep):
    pairs = (("v6", "check"), ("v5", "check"))


class ExportSqlite(CommandSweep):
    pairs = (("v6", "sqlite"), ("v5", "sqlite"))


class ExportGedcom(CommandSweep):
    pairs = (("v6", "gedcom"), ("v5", "gedcom"))


del CommandSweep  # the base is no test of its own

if __name__ == "__main__":
    unittest.main(verbosity=2)
