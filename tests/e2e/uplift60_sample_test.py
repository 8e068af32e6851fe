"""Sample installations from before version 6, as make_sample writes them,
taken all the way to version 7: UPLIFT60, then UPLIFT67, as README shows."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
import ktpre6 as k6  # noqa: E402
from uplift67_test import read  # noqa: E402

UPLIFT60 = os.environ.get("UPLIFT60", "uplift60")
UPLIFT67 = os.environ.get("UPLIFT67", "uplift67")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")


def live_data(raw):
    """The header and the data of the live records of a data file, in slot order."""
    h, recs = kt.parse(raw)
    return h, [data for status, _link, data in recs if not status & 0x10]


def remarks_of(directory, base, records_raw):
    """The memo of each live record of a census file with a memo file."""
    memo = kc.MemoFile(read(os.path.join(directory, base + ".MEM")))
    _h, recs = kt.parse(records_raw)
    return [memo.read(link) for status, link, _d in recs if not status & 0x10]


class PreSixToSeven(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift60-sample-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def sample(self, *args):
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, *args], check=True, capture_output=True)

    def run_program(self, program, keys):
        r = subprocess.run([program], cwd=self.dir, input=keys, capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)

    def census_files(self):
        """The census data files on disk, by their names as found."""
        return sorted(n for n in os.listdir(self.dir)
                      if n.upper().endswith(".DAT") and n.upper() not in ("PROFILE.DAT", "DATAPRO.DAT"))

    def test_version_5_installation_to_version_7(self):
        self.sample("--version", "5", "--files", "4", "--records", "60", "--mixed-case")
        old = {}
        for name in self.census_files():
            h, data = live_data(read(os.path.join(self.dir, name)))
            self.assertEqual(h["prefix"], "KTO")
            old[name[:-4].upper()] = data
        self.assertEqual(len(old), 4)
        # The headers carry every last-record number such files are found with.
        lasts = []
        for name in self.census_files():
            h, _ = kt.parse(read(os.path.join(self.dir, name)))
            lasts.append((h["last"] == h["records"], h["last"] == 0, 0 < h["last"] < h["records"]))
        self.assertEqual(sorted(lasts), sorted([(True, False, False), (False, True, False), (False, False, True),
                                                (False, False, True)]))

        self.run_program(UPLIFT60, b"y\n")
        names = os.listdir(self.dir)
        self.assertEqual(len({n.upper() for n in names}), len(names), "two names differing only in case")
        self.assertFalse([n for n in names if n.upper().startswith("KTTEMP.")])
        v6 = {}
        for base, records in old.items():
            raw = read(os.path.join(self.dir, base + ".DAT"))
            h, data = live_data(raw)
            self.assertEqual((h["prefix"], h["records"], h["deleted"]), ("CEN", len(records), 0), base)
            want = [k6.converted(r) for r in records]
            self.assertEqual(data, [d for d, _r in want], base)
            self.assertEqual(remarks_of(self.dir, base, raw), [r for _d, r in want], base)
            for ext, expected in k6.expected_conversion(records).items():
                got = read(os.path.join(self.dir, base + "." + ext))
                self.assertEqual(kt.without_stamp(got) if ext == "DAT" else got, expected, base + "." + ext)
            v6[base] = want

        self.run_program(UPLIFT67, b"\r")
        for base, records in v6.items():
            raw = read(os.path.join(self.dir, base + ".DAT"))
            h, data = live_data(raw)
            self.assertEqual((h["prefix"], h["records"]), ("CNW", len(records)), base)
            self.assertEqual(data, [kc.converted(d, n) for n, (d, _r) in enumerate(records, 1)], base)
            self.assertEqual(remarks_of(self.dir, base, raw), [r for _d, r in records], base)
        self.assertEqual(kt.parse(read(os.path.join(self.dir, "PROFILE.DAT")))[0]["prefix"], "PFD")
        self.assertEqual(kt.parse(read(os.path.join(self.dir, "DATAPRO.DAT")))[0]["prefix"], "PRD")
        self.assertEqual(kt.parse(read(os.path.join(self.dir, "DATAPRO.DAT")))[0]["record_length"], 42)

    def test_installation_before_version_5_keeps_its_single_file(self):
        self.sample("--version", "4", "--records", "80", "--mixed-case")
        self.assertEqual(sorted(n.upper() for n in os.listdir(self.dir)),
                         ["KTT.DAT", "KTT.K01", "KTT.K02", "KTT.K03", "KTT.K04", "KTT.K05", "PROFILE.DAT"])
        h, records = live_data(read(os.path.join(self.dir, "ktt.dat")))
        self.assertEqual(h["prefix"], "KTO")
        self.assertTrue(0 < h["last"] < h["records"], "the last-record number lies below the count")
        self.assertGreater(h["deleted"], 0)
        profile = read(os.path.join(self.dir, "profile.dat"))
        self.run_program(UPLIFT60, b"n\n")
        for ext, expected in k6.expected_conversion(records).items():
            got = read(os.path.join(self.dir, "KTT." + ext))
            self.assertEqual(kt.without_stamp(got) if ext == "DAT" else got, expected, "KTT." + ext)
        self.assertEqual(read(os.path.join(self.dir, "profile.dat")), profile)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(k6.v6_names("KTT") + ["profile.dat"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
