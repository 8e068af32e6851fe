"""The free-space check before a conversion, on a real file system: a small
memory file system of its own, mounted in a mount namespace of the test's
(unshare), so that nothing else sees it. Where the system allows no such
namespace the tests are skipped.

Too small for the largest census file's new files and run files, the run
halts before it changes anything, naming that file, the Cause line saying
the disk is full; with room enough the same installation converts; and
what a rerun creates again over a file begun before is room it has."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402

PAGE = 4096
# Inside the namespace: mount the file system, copy the installation onto
# it, convert there with keys from a pipe, and copy what is left back out.
SCRIPT = r"""
set -e
mount -t tmpfs -o size="$SIZE" tmpfs "$MOUNT"
cp -a "$ORIGINAL" "$MOUNT/inst"
cd "$MOUNT/inst"
set +e
printf "$KEYS" | "$PROGRAM" >"$OUT/stdout" 2>"$OUT/stderr"
echo $? >"$OUT/code"
cp -a "$MOUNT/inst/." "$OUT/files"
"""


def namespaces_allowed():
    """Whether a memory file system can be mounted in a namespace of our own."""
    d = tempfile.mkdtemp(prefix="disk-space-probe-")
    try:
        return subprocess.run(["unshare", "-rm", "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", d],
                              capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False
    finally:
        os.rmdir(d)


def space_taken(directory):
    """What the files take on a memory file system: whole pages."""
    return sum(-(-os.path.getsize(os.path.join(directory, n)) // PAGE) * PAGE for n in os.listdir(directory))


@unittest.skipUnless(namespaces_allowed(), "no file system of its own can be mounted here")
class DiskTooSmall(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="disk-space-")
        self.mount = os.path.join(self.root, "mnt")
        os.mkdir(self.mount)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def sample(self, profile):
        original = os.path.join(self.root, "original")
        shutil.rmtree(original, ignore_errors=True)
        subprocess.run([ir.MAKE_SAMPLE, "--dir", original, *profile.sample_args(2, 400, 5)], check=True,
                       capture_output=True, timeout=120)
        return original

    def convert_on(self, profile, slack, original=None):
        """Converts a fresh sample (or `original`) on a file system with
        `slack` bytes free beside the installation: (exit code, stderr, files
        left, original)."""
        original = original or self.sample(profile)
        out = tempfile.mkdtemp(dir=self.root)
        env = dict(os.environ, SIZE=str(space_taken(original) + PAGE + slack), MOUNT=self.mount,
                   ORIGINAL=original, PROGRAM=profile.program, OUT=out,
                   KEYS=profile.keys.decode().replace("\r", "\\r").replace("\n", "\\n"))
        r = subprocess.run(["unshare", "-rm", "sh", "-c", SCRIPT], env=env, capture_output=True, timeout=180)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "code")) as f:
            code = int(f.read())
        with open(os.path.join(out, "stderr"), "rb") as f:
            stderr = f.read().decode("latin-1")
        return code, stderr, ir.snapshot(os.path.join(out, "files"), mask=False), ir.snapshot(original, mask=False)

    def test_too_small_halts_before_any_change_and_room_enough_converts(self):
        for profile in (programs.UPLIFT67, programs.UPLIFT60):
            with self.subTest(profile.name):
                code, stderr, files, original = self.convert_on(profile, slack=2 * PAGE)
                self.assertEqual(code, 255, stderr)
                self.assertIn("ERROR CODE:5 ACCESS DENIED\nDOS ERROR :0 \n", stderr)
                self.assertRegex(stderr, r"Cause: \w+\.DAT: No space left on device")
                self.assertIn("State: Nothing was changed.", stderr)
                self.assertEqual(files, original)

                code, stderr, files, original = self.convert_on(profile, slack=4 << 20)
                self.assertEqual(code, 0, stderr)
                self.assertNotEqual(files, original)

    def test_on_any_disk_a_run_converts_or_changes_nothing(self):
        """From no room at all up to enough, each run either converts or halts
        before its first change: the check counts every file the run writes
        (UPLIFT60's new memo file among them, which a check that left it out
        let the run start and stop half way, "ERROR IN BUILD")."""
        step = 24 << 10
        for profile in (programs.UPLIFT67, programs.UPLIFT60):
            with self.subTest(profile.name):
                for slack in range(0, 2 << 20, step):
                    code, stderr, files, original = self.convert_on(profile, slack)
                    if code == 0:
                        self.assertNotEqual(files, original)
                        break
                    self.assertEqual(code, 255, stderr)
                    self.assertIn("State: Nothing was changed.", stderr, "with %d bytes to spare" % slack)
                    self.assertEqual(files, original, "with %d bytes to spare" % slack)
                else:
                    self.fail("never converted")

    def test_a_new_file_begun_before_counts_as_free_space(self):
        """A stopped run left ERIE1860's new file begun beside its old one
        under KTTEMP: the rerun creates the new file again over it, so the
        room it takes is no room the rerun needs. On a disk with little more
        free than the new key files and their run files take, the rerun
        finishes, byte for byte as one uninterrupted run."""
        profile = programs.UPLIFT60
        original = self.sample(profile)
        reference = os.path.join(self.root, "reference")
        shutil.copytree(original, reference)
        r = subprocess.run([profile.program], cwd=reference, input=profile.keys, capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        erie = [n for n in os.listdir(original) if n.upper().startswith("ERIE1860.")]
        for n in erie:
            os.rename(os.path.join(original, n), os.path.join(original, "KTTEMP" + n[8:].upper()))
        for n in os.listdir(original):
            if n.upper().startswith("KINGS185."):
                os.remove(os.path.join(original, n))
        for n in os.listdir(reference):
            if n.upper().startswith(("ERIE1860.", "KINGS185.")):  # KINGS185 converted before the stop
                shutil.copy(os.path.join(reference, n), os.path.join(original, n))
        with open(os.path.join(original, "ERIE1860.DAT"), "r+b") as f:
            f.truncate(os.path.getsize(f.name) - 50)  # its last record cut short
        code, stderr, files, _ = self.convert_on(profile, 256 << 10, original)
        self.assertEqual(code, 0, stderr)
        self.assertEqual({n: ir.masked(n, raw) for n, raw in files.items()}, ir.snapshot(reference))


if __name__ == "__main__":
    unittest.main(verbosity=2)
