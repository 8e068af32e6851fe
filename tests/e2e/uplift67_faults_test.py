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


# A data file that cannot be opened or read while the run works out what it
# will do is a halt naming that file with its error, before anything changes.
# It was taken for a file of another layout: the census files were left out of
# the plan, and the run ended in an internal error (and before that, lost the
# records of a census file by creating the new file over it).
@unittest.skipUnless(os.path.exists(fr.FAULTY), "the fault-injecting build is not there")
class UnreadableAtTheFirstLook(unittest.TestCase):
    def test_a_failed_first_look_halts_naming_the_file_before_any_change(self):
        runs = fr.FaultRuns(files=2, records=1)
        try:
            cases = [("open:1:EACCES", 5, "PROFILE.DAT"), ("open:2:EACCES", 5, "DATAPRO.DAT"),
                     ("read:2:EIO", None, "DATAPRO.DAT"), ("open:1:EMFILE", 4, "PROFILE.DAT"),
                     ("read:1:ENOSPC", 5, "PROFILE.DAT"), ("read:2:SHORT", 36, "DATAPRO.DAT")]
            for label, code, name in cases:
                with self.subTest(label):
                    service, n, kind = label.split(":")
                    t = runs.trial(service, int(n), kind)
                    self.assertEqual(t.problems, [])
                    self.assertEqual(t.state, "untouched")
                    if code is None:  # a failure someone can mend: the disk-error prompt, aborted
                        self.assertEqual(t.code, 71)
                        continue
                    self.assertEqual(t.code, 255)
                    self.assertEqual(t.halt[1], code)
                    self.assertTrue(t.halt[0].endswith("/" + name), t.halt)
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
