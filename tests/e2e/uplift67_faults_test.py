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
class UnreadableAtTheFirstLook(fr.FirstLook, unittest.TestCase):
    profile = programs.UPLIFT67
    cases = [("open:1:EACCES", 5, "PROFILE.DAT"), ("open:2:EACCES", 5, "DATAPRO.DAT"),
             ("read:2:EIO", None, "DATAPRO.DAT"), ("open:1:EMFILE", 4, "PROFILE.DAT"),
             ("read:1:ENOSPC", 5, "PROFILE.DAT"), ("read:2:SHORT", 36, "DATAPRO.DAT")]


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
