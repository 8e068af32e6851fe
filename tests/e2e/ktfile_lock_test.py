"""ktfile beside a conversion: a loop of every read command while UPLIFT67
converts the installation. Each command run while the conversion holds the
installation's lock ends with exit 75 and its one line, touching nothing; one
that gets through ran after the conversion (it shows what it shows of the
converted installation). The conversion finishes byte for byte as a copy
converted alone."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402
import saferuns as sr  # noqa: E402

KTFILE = os.environ.get("KTFILE", "ktfile")
PROFILE = programs.UPLIFT67


class BesideAConversion(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ktfile-lock-", dir=ir.scratch_parent())
        self.dir = os.path.join(self.root, "install")
        sr.make_installation(self.dir, files=3, records=300)
        alone = os.path.join(self.root, "alone")
        shutil.copytree(self.dir, alone)
        r = sr.run(alone)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.reference = sr.snapshot(alone)
        self.out = os.path.join(self.root, "out")
        os.mkdir(self.out)
        self.exports = 0

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def commands(self):
        census = sorted(n for n in os.listdir(self.dir) if n.endswith(".DAT") and n not in ("PROFILE.DAT", "DATAPRO.DAT"))
        profile = os.path.join(self.dir, "PROFILE.DAT")
        self.exports += 1
        return {
            "schema": ["schema", profile],
            "records": ["records", profile],
            "keys": ["keys", profile],
            "verify": ["verify", self.dir],
            "check": ["check", self.dir],
            "records census": ["records", os.path.join(self.dir, census[0])] if census else ["records", profile],
            "sqlite": ["export", self.dir, "--sqlite", os.path.join(self.out, "%d.db" % self.exports)],
            "gedcom": ["export", self.dir, "--gedcom", os.path.join(self.out, "%d.ged" % self.exports)],
        }

    def run_all(self):
        out = {}
        for what, args in self.commands().items():
            r = subprocess.run([KTFILE, *args], capture_output=True, timeout=120)
            text = r.stdout.replace(os.path.join(self.out, "").encode(), b"OUT/")
            out[what] = (r.returncode, text, r.stderr)
        return out

    def assert_refused(self, results):
        line = ("ktfile: uplift67 or uplift60 is converting %s; try again when it has finished, "
                "or use --wait SECONDS\n" % self.dir).encode()
        for what, (code, stdout, stderr) in results.items():
            self.assertEqual((code, stdout, stderr), (75, b"", line), what)

    def test_every_read_command_is_refused_while_it_converts_and_the_conversion_is_whole(self):
        conversion = subprocess.Popen([PROFILE.program], cwd=self.dir, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        during = []
        try:
            # At its opening screen, holding the lock: every command is refused.
            self.assertTrue(sr.wait_for_lock(conversion))
            self.assert_refused(self.run_all())
            conversion.stdin.write(PROFILE.keys)
            conversion.stdin.close()
            while conversion.poll() is None:
                during.append(self.run_all())
            stderr = conversion.stderr.read()
            conversion.wait(timeout=120)
        finally:
            if conversion.poll() is None:
                conversion.kill()
                conversion.wait()
            conversion.stderr.close()
        self.assertEqual(conversion.returncode, 0, stderr)
        self.assertNotIn(b"ktfile", stderr)
        self.assertEqual(sr.snapshot(self.dir), self.reference)
        # Nothing of a refused export is left; the rest ran on the converted files.
        after = self.run_all()
        for what, (code, _stdout, stderr) in after.items():
            self.assertEqual(code, 0, (what, stderr))
        for results in during:
            for what, result in results.items():
                if result[0] == 75:
                    self.assert_refused({what: result})
                elif what not in ("sqlite", "gedcom"):
                    self.assertEqual(result, after[what], what)
                else:
                    self.assertEqual(result[0], 0, result)
        exported = {os.path.splitext(n)[1] for n in os.listdir(self.out)}
        self.assertLessEqual(exported, {".db", ".ged"})  # no temporary left behind


if __name__ == "__main__":
    unittest.main(verbosity=2)
