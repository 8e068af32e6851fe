"""UPLIFT67 in tmux converting a census file of some thousands of records: the
progress screen's counts, watched while the conversion runs."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from tmux_session import TmuxSession  # noqa: E402
from uplift67_census_test import deleted, live, read, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
SLOTS = 50000
DESC = "Kings County 1880"

# The progress screen opens with its top row on display row 2 at column 21;
# positions here are 0-based display rows and columns.
TOP, LEFT = 1, 20
STATUS = (TOP + 1, LEFT + 2, 36)
FILE_DESC = (TOP + 3, LEFT + 13, 25)
RECORD_COUNT = (TOP + 5, LEFT + 25, 9)
RECORD_TOTAL = (TOP + 6, LEFT + 13, 9)


class ProgressCounts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-census-tmux-")
        self.slots = [deleted(n) if n % 97 == 5 else live(n) for n in range(SLOTS)]
        self.live = sum(1 for s in self.slots if s[0] != "deleted")
        write(os.path.join(self.dir, "PROFILE.DAT"), kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT")]))
        datapro = [kt.PRS.record(DATA_FILE="KINGS", DESC=DESC)]
        write(os.path.join(self.dir, "DATAPRO.DAT"), kt.data_file(kt.PRS, datapro))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(os.path.join(self.dir, "DATAPRO.K0%d" % n), kc.key_file(key, datapro))
        kc.write_census(self.dir, "KINGS", kc.CEN, self.slots)
        self.session = TmuxSession(PROGRAM, self.dir, record=True)
        self.tmux = self.session.tmux

    def tearDown(self):
        lingered = self.session.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        self.assertIsNone(lingered, "the program did not end when its terminal went away")

    def watch(self):
        """Progress readings (status, description, count, total) until the program ends."""
        code, seen = self.session.readings((RECORD_COUNT[0], "PROCESSING RECORD"),
                                           (STATUS, FILE_DESC, RECORD_COUNT, RECORD_TOTAL))
        if code is None:
            self.fail("program did not end")
        return code, seen

    def test_counts_rise_to_the_live_total(self):
        self.assertIsNotNone(self.session.wait_for("CONVERT KINTALLY FILES"), "opening screen never appeared")
        self.tmux("send-keys", "Enter")
        code, seen = self.watch()
        self.assertEqual(code, 0)
        total = "%9d" % self.live
        copying = [s for s in seen if s[0].rstrip() == "CONVERTING DATA FILES TO VERSION 7" and s[3] == total]
        building = [s for s in seen if s[0].rstrip() == "BUILDING NEW KEY FILES"]
        self.assertTrue(copying, "no reading while records were copied: %r" % seen[-3:])
        # However short the build: its status is drawn at once, and its last
        # state (the frame whole) is in the recording.
        drawn = [f for f in self.session.field_frames((STATUS, FILE_DESC, RECORD_COUNT, RECORD_TOTAL))
                 if f[0].rstrip() == "BUILDING NEW KEY FILES"]
        self.assertTrue(drawn, "the build's status was never drawn")
        building.append(drawn[-1])
        counts = []
        for status, desc, count, shown_total in copying:
            self.assertEqual(desc, DESC.ljust(25))
            self.assertEqual(count, count.strip().rjust(9))
            if count.strip():
                counts.append(int(count))
        self.assertTrue(counts, "counts never shown")
        self.assertEqual(counts, sorted(counts))
        self.assertTrue(all(1 <= c <= self.live for c in counts))
        for _status, desc, count, shown_total in building:
            self.assertEqual((desc, count, shown_total), (DESC.ljust(25), total, total))
        h, _recs = kt.parse(read(os.path.join(self.dir, "KINGS.DAT")))
        self.assertEqual((h["records"], h["deleted"]), (self.live, 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
