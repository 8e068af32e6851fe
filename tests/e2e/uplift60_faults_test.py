"""UPLIFT60 with a fault at every call of each file service in turn: over an
installation of version 5 (DATAPRO.DAT listing two census files of a record
or two, their headers' last-record numbers as such files are found), and over
one from before version 5.0 (the single file KTT). Each run ends by the exit
path with the right code, its halt names what failed, no old file is lost,
and a rerun without the fault finishes the conversion (see fault_runs.py for
what is judged). One kind of fault a call, the kinds taken in turn; under the
sanitizers every fourth call. `scripts/fault_runs --program uplift60` runs
every kind at every call over a larger installation.
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import fault_runs as fr  # noqa: E402
import programs  # noqa: E402


class FaultsAtFileControl(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT60
    services = ("open", "create", "close", "remove", "rename", "attributes")


class FaultsAtReads(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT60
    services = ("read",)


class FaultsAtSeeks(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT60
    services = ("seek",)


class FaultsAtWrites(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT60
    services = ("write",)


class FaultsOnTheSingleFile(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT60_KTT
    services = fr.SERVICES
    files = 1


# A census file the run cannot open while it works out what it will do was
# taken for a file of another layout (halt 47). It halts naming the file with
# its own error, before anything changes.
class UnreadableAtTheFirstLook(fr.FirstLook, unittest.TestCase):
    profile = programs.UPLIFT60
    cases = [("open:1:EACCES", 5, "DATAPRO.DAT"), ("open:2:EACCES", 5, "KINGS185.DAT"),
             ("open:3:EMFILE", 4, "ERIE1860.DAT")]


@unittest.skipUnless(os.path.exists(programs.UPLIFT60.faulty), "the fault-injecting build is not there")
class WhatTheUserIsTold(unittest.TestCase):
    """The plain lines after a fault say what really failed."""

    CASES = [
        # The new data file cannot be created: the halt that follows is the
        # product's "FILE NOT FOUND", the cause the full disk.
        ("create:1:ENOSPC", 255, "KINGS185.DAT", "Cause: KINGS185.DAT could not be created: No space left on device."),
        # The old files of the second census file stay once it is converted.
        ("remove:7:EACCES", 0, "KTTEMP.DAT", "Converted Erie1860.DAT (Erie County 1860): 18 records, 6 key files "
         "rebuilt; its old files could not be removed (KTTEMP.DAT: Permission denied): they hold the file as it "
         "was before, and are deleted when uplift60 runs again."),
    ]

    def test_each_fault_in_plain_words(self):
        inst = fr.ir.Installation(files=2, records=1, seed=23, profile=programs.UPLIFT60,
                                  parent=fr.ir.scratch_parent())
        try:
            for label, code, hit, line in self.CASES:
                with self.subTest(label):
                    d = inst.fresh("trial")
                    counts = d + ".counts"
                    r = inst.run(d, env={"KT_FILE_FAULTS": label, "KT_FILE_FAULT_COUNTS": counts},
                                 program=programs.UPLIFT60.faulty)
                    self.assertEqual(fr.FaultRuns._read_counts(counts)[1], [os.path.join(d, hit)])
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertIn(line, (r.stdout + r.stderr).decode("latin-1").splitlines())
                    self.assertEqual(inst.problems_after_stop(d), [])
                    shutil.rmtree(d)
        finally:
            inst.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
