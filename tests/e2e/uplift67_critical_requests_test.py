"""The disk-error prompt for the requests besides reads and writes: a rename
or delete on a write-protected or failing disk, and a file system that is
read-only from the start (its first sign the check that files can be made in
the installation's directory). UPLIFT67's fault-injecting build with keys
from a pipe (the end of the input answers Abort) and in a real terminal:
Abort ends with 71, the message saying what the system said about which
file; Retry once the fault is gone carries the conversion through."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402
from tmux_session import TmuxSession  # noqa: E402

FAULTY = programs.UPLIFT67.faulty
REASON = {"EROFS": "Read-only file system", "EIO": "Input/output error"}
# (service, errno, the file the failure is about: a name in the installation,
# "" for the installation's directory itself)
REQUESTS = [("rename", "EROFS", "PROFILE.DAT"), ("rename", "EIO", "PROFILE.DAT"),
            ("remove", "EROFS", "OLDPRO.DAT"), ("remove", "EIO", "OLDPRO.DAT"),
            ("directory", "EROFS", "")]


def installed():
    return os.path.exists(FAULTY) or shutil.which(FAULTY) is not None


@unittest.skipUnless(installed(), "the fault-injecting build is not there")
class PromptFromAPipe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.inst = ir.Installation(files=1, records=3, seed=29, prefix="uplift67-critical-",
                                   parent=ir.scratch_parent())

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()

    def run_faulty(self, d, keys, faults):
        return ir.run(d, keys=keys, env={"KT_FILE_FAULTS": faults}, program=FAULTY, timeout=60)

    def test_abort_ends_with_71_saying_what_failed_and_a_rerun_finishes(self):
        for service, kind, name in REQUESTS:
            with self.subTest(service=service, kind=kind):
                d = self.inst.fresh("abort")
                flag = d + ".fault"
                open(flag, "wb").close()
                self.addCleanup(lambda f=flag: os.path.exists(f) and os.remove(f))
                r = self.run_faulty(d, b"\r", "%s:while=%s:%s" % (service, flag, kind))
                err = r.stderr.decode("latin-1")
                self.assertEqual(r.returncode, 71, err)
                self.assertIn("CRITICAL ERROR ABORT", err)
                about = os.path.join(d, name) if name else d
                self.assertIn("The system said: %s: %s." % (about, REASON[kind]), err)
                self.assertNotIn("No such file or directory", err)
                if service == "directory":
                    self.assertEqual(ir.snapshot(d, mask=False), self.inst.original, "a file changed")
                os.remove(flag)
                again = ir.run(d, keys=b"\r", program=FAULTY, timeout=60)
                self.assertEqual(again.returncode, 0, again.stderr.decode("latin-1")[-500:])
                self.assertEqual(ir.snapshot(d), self.inst.reference)

    def test_retry_after_the_fault_is_gone_goes_on(self):
        # The request fails once; R at the prompt repeats it.
        for service, kind, _name in REQUESTS:
            with self.subTest(service=service, kind=kind):
                d = self.inst.fresh("retry")
                r = self.run_faulty(d, b"\rr", "%s:1:%s" % (service, kind))
                self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1")[-500:])
                self.assertEqual(ir.snapshot(d), self.inst.reference)


@unittest.skipUnless(installed(), "the fault-injecting build is not there")
class PromptInTerminal(unittest.TestCase):
    """The window itself, for a rename on a write-protected disk and for a
    file system read-only from the start: it stays while the fault does and
    Retry goes on once it is gone."""

    def setUp(self):
        self.inst = ir.Installation(files=1, records=3, seed=31, prefix="uplift67-critical-tmux-",
                                    parent=ir.scratch_parent())

    def tearDown(self):
        self.inst.close()

    def test_the_window_then_retry_once_the_fault_is_gone(self):
        for service in ("rename", "directory"):
            with self.subTest(service=service):
                d = self.inst.fresh(service)
                flag = d + ".fault"
                open(flag, "wb").close()
                session = TmuxSession(FAULTY, d, env={"KT_FILE_FAULTS": "%s:while=%s:EROFS" % (service, flag)})
                try:
                    self.assertIsNotNone(session.wait_for("CONVERT KINTALLY FILES"), session.text())
                    session.tmux("send-keys", "Enter")
                    screen = session.wait_for("Write to write protected disk")
                    self.assertIsNotNone(screen, session.text())
                    self.assertIn("Error on disk C: during write", screen)
                    # Retry while the fault stays asks again.
                    taken = session.bytes_read()
                    session.tmux("send-keys", "r")
                    self.assertTrue(session.wait_for_key(taken + 1), session.text())
                    self.assertIn("Write to write protected disk", session.text())
                    os.remove(flag)
                    session.tmux("send-keys", "r")
                    self.assertEqual(session.wait_exit(60), 0, session.text())
                finally:
                    session.close()
                    if os.path.exists(flag):
                        os.remove(flag)
                self.assertEqual(ir.snapshot(d), self.inst.reference)


class ReadOnlyMount(unittest.TestCase):
    """The same on a real file system mounted read-only (a tmpfs, where the
    test may mount one: as root, outside most containers; skipped
    elsewhere): the disk-error prompt at the check before the run, Abort
    with 71, nothing changed."""

    def setUp(self):
        self.mnt = tempfile.mkdtemp(prefix="uplift67-ro-")
        self.addCleanup(shutil.rmtree, self.mnt, True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "none", self.mnt],
                          capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", self.mnt], capture_output=True)
        ir.make_sample(self.mnt, programs.UPLIFT67, 1, 3, 37)
        self.before = ir.snapshot(self.mnt, mask=False)
        if subprocess.run(["mount", "-o", "remount,ro", self.mnt], capture_output=True).returncode != 0:
            self.skipTest("the tmpfs cannot be remounted read-only")

    def test_the_prompt_at_the_start_then_abort_with_71(self):
        r = ir.run(self.mnt, keys=b"\r", program=programs.UPLIFT67.program, timeout=60)
        err = r.stderr.decode("latin-1")
        self.assertEqual(r.returncode, 71, err)
        self.assertIn("Write to write protected disk", err)
        self.assertIn("The system said: %s: Read-only file system." % self.mnt, err)
        self.assertEqual(ir.snapshot(self.mnt, mask=False), self.before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
