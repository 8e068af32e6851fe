"""UPLIFT67 with a fault at every call of each file service in turn, over an
installation of two census files of a record or two: each run ends by the
exit path with the right code, its halt names what failed, and no old file is
lost (see fault_runs.py for what is judged). One kind of fault a call, the
kinds taken in turn (ENOSPC, EIO, EACCES, EROFS, EMFILE, a short transfer);
under the sanitizers every fourth call. scripts/fault_runs runs every kind at
every call over a larger installation.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import fault_runs as fr  # noqa: E402
import programs  # noqa: E402


# Until the run's checks are mended (see fault_runs.known_misplanned), a
# failure of the first open or read of the profile or the data profile ends
# in an internal error with every file whole. It lost the records of a
# census file before: the conversion took the listed file the plan did not
# have for one already converted and created the new file over it.
@unittest.skipUnless(os.path.exists(fr.FAULTY), "the fault-injecting build is not there")
class MisplannedRun(unittest.TestCase):
    def test_a_failed_first_look_stops_before_the_census_files_with_every_file_whole(self):
        runs = fr.FaultRuns(files=2, records=1)
        try:
            for label in ("open:2:EACCES", "read:2:EACCES", "open:1:ENOSPC", "read:1:ENOSPC"):
                service, n, kind = label.split(":")
                t = runs.trial(service, int(n), kind)
                self.assertEqual(t.problems, [], label)
                self.assertIn(t.code, (255, 71), label)
        finally:
            runs.close()


class FaultsAtFileControl(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT67
    services = ("open", "create", "close", "remove", "rename", "attributes")


class FaultsAtReads(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT67
    services = ("read",)


class FaultsAtSeeks(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT67
    services = ("seek",)


class FaultsAtWrites(fr.Sweep, unittest.TestCase):
    profile = programs.UPLIFT67
    services = ("write",)


if __name__ == "__main__":
    unittest.main(verbosity=2)
