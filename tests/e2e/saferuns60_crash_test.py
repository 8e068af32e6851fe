"""The crash test's short form for UPLIFT60, on an installation of version 5
(DATAPRO.DAT listing two census files): killed with -9 at each rename and
unlink, and at a few random moments, then run again: the rerun ends with exit
code 0 and every file is what an uninterrupted run gives. Two copies started
together: one converts, the other refuses, never a file lost.
`scripts/crash_test --program uplift60` is the long form."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import programs  # noqa: E402
import saferuns_crash_test as crash  # noqa: E402


class KilledAtEachRename(crash.KilledAtEachRename):
    profile, records = programs.UPLIFT60, 4


class KilledAtEachUnlink(crash.KilledAtEachUnlink):
    profile, records = programs.UPLIFT60, 4


class KilledAtRandomMoments(crash.KilledAtRandomMoments):
    profile, records = programs.UPLIFT60, 4


class UserActionsAfterKills(crash.UserActionsAfterKills):
    profile, records = programs.UPLIFT60, 4


class TwoCopies(crash.TwoCopies):
    profile, records = programs.UPLIFT60, 4


if __name__ == "__main__":
    unittest.main(verbosity=2)
