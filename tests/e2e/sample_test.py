"""A whole sample installation, as make_sample writes it, converted by UPLIFT67."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktformat as kt  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")


def live_records(path):
    _, recs = kt.parse(open(path, "rb").read())
    return [r for r in recs if not r[0] & 0x10]


class SampleInstallation(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-sample-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_mixed_case_installation_converts_completely(self):
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, "--files", "3", "--records", "120", "--mixed-case"],
                       check=True, capture_output=True)
        before = {}
        for name in os.listdir(self.dir):
            if name.upper().endswith(".DAT") and name.upper() not in ("PROFILE.DAT", "DATAPRO.DAT"):
                before[name.upper()] = len(live_records(os.path.join(self.dir, name)))
        self.assertEqual(len(before), 3)
        r = subprocess.run([PROGRAM], cwd=self.dir, input=b"\r", capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = os.listdir(self.dir)
        self.assertEqual(len({n.upper() for n in names}), len(names), "two names differing only in case")
        self.assertFalse([n for n in names if n.upper().startswith(("OLDDATA", "OLDPRO", "DATPOLD"))])
        for name, count in before.items():
            h, recs = kt.parse(open(os.path.join(self.dir, name), "rb").read())
            self.assertEqual(h["prefix"], "CNW", name)
            self.assertEqual((h["records"], h["deleted"]), (count, 0), name)
            base = name[:-4]
            self.assertEqual(sorted(n for n in names if n.startswith(base + ".")),
                             sorted([base + ".DAT", base + ".MEM"] + ["%s.K%02d" % (base, k) for k in range(1, 6)]))


    def test_installation_from_before_version_6(self):
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, "--version", "5", "--files", "2", "--records", "40"],
                       check=True, capture_output=True)
        h, _ = kt.parse(open(os.path.join(self.dir, "DATAPRO.DAT"), "rb").read())
        self.assertEqual((h["prefix"], h["records"]), ("PRD", 2))
        census = [n for n in os.listdir(self.dir) if n.endswith(".DAT") and n not in ("PROFILE.DAT", "DATAPRO.DAT")]
        self.assertEqual(len(census), 2)
        for name in census:
            h, recs = kt.parse(open(os.path.join(self.dir, name), "rb").read())
            self.assertEqual((h["prefix"], h["keys"], h["record_length"]), ("KTO", 5, 316), name)
            self.assertGreater(h["deleted"], 0)
            base = name[:-4]
            self.assertFalse(os.path.exists(os.path.join(self.dir, base + ".MEM")))
            for k in range(1, 6):
                self.assertTrue(os.path.exists(os.path.join(self.dir, "%s.K%02d" % (base, k))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
