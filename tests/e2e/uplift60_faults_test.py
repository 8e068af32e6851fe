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


if __name__ == "__main__":
    unittest.main(verbosity=2)
