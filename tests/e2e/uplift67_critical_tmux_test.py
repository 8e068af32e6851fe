"""The critical-error prompt in a real terminal: the fault-injecting build of
UPLIFT67 under tmux, its writes failing as on a write-protected disk until
the test puts the fault right."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
from tmux_session import TmuxSession  # noqa: E402
from uplift67_census_test import CensusInstallation, many  # noqa: E402

FAULTY = os.environ.get("UPLIFT67_FAULTS")


@unittest.skipUnless(FAULTY, "the fault-injecting build is not there")
class CriticalErrorWindow(CensusInstallation):
    def setUp(self):
        super().setUp()
        self.slots = many(8)
        self.install([("KINGS", "Kings", self.slots)])
        self.flag = os.path.join(self.parent, "write-protected")
        with open(self.flag, "wb"):
            pass
        saved = os.environ.get("KT_FILE_FAULTS")
        os.environ["KT_FILE_FAULTS"] = "write:while=%s:EROFS" % self.flag
        try:
            self.session = TmuxSession(FAULTY, self.dir)
        finally:
            if saved is None:
                del os.environ["KT_FILE_FAULTS"]
            else:
                os.environ["KT_FILE_FAULTS"] = saved
        self.tmux = self.session.tmux

    def tearDown(self):
        self.session.close()
        super().tearDown()

    def wait_for(self, text):
        s = self.session.wait_for(text)
        if s is None:
            self.fail("%r never appeared; screen:\n%s" % (text, self.session.text()))
        return s.split("\n")

    def wait_for_key(self, taken):
        if not self.session.wait_for_key(taken):
            self.fail("the program never came back to wait for a key; screen:\n%s" % self.session.text())

    def test_window_retry_while_the_fault_stays_then_the_conversion_completes(self):
        self.wait_for("CONVERT KINTALLY FILES")
        self.tmux("send-keys", "Enter")
        rows = self.wait_for("Write to write protected disk")
        # Rows 7 to 15, columns 12 to 65 (counted from 1), with a shadow.
        self.assertEqual(rows[6][11], "╔")
        self.assertEqual(rows[6][64], "╗")
        self.assertEqual(rows[14][11], "╚")
        self.assertEqual(rows[8][13:42], "Error on disk C: during write")
        self.assertEqual(rows[9][13:42], "Write to write protected disk")
        self.assertEqual(rows[10][13:20], "Action:")
        self.assertEqual(rows[10][29:62], "(R)etry  - After correcting error")
        self.assertEqual(rows[11][29:57], "(A)bort  - End this program!")
        self.assertNotIn("(F)ail", "\n".join(rows))
        self.assertNotIn("(I)gnore", "\n".join(rows))
        cursor = self.tmux("display-message", "-p", "#{cursor_y} #{cursor_x}").split()
        self.assertEqual((int(cursor[0]), int(cursor[1])), (10, 20))
        # F and I do nothing; R while the disk is still protected asks again.
        shown = self.session.text()
        for key in ("F", "I", "R"):
            taken = self.session.bytes_read()
            self.tmux("send-keys", key)
            self.wait_for_key(taken + 1)
            self.assertEqual(self.session.text(), shown, key)
        # The fault put right, Retry carries the conversion through.
        os.remove(self.flag)
        self.tmux("send-keys", "r")
        code = self.session.wait_exit(60)
        self.assertEqual(code, 0, self.session.text())
        self.assert_converted("KINGS", self.slots)
        self.assert_no_olddata()

    def test_abort_ends_with_71_and_the_terminal_back(self):
        self.wait_for("CONVERT KINTALLY FILES")
        self.tmux("send-keys", "Enter")
        self.wait_for("Write to write protected disk")
        self.tmux("send-keys", "a")
        self.assertEqual(self.session.wait_exit(20), 71)
        screen = self.session.text()
        self.assertIn("CRITICAL ERROR ABORT", screen)
        self.assertNotIn("(R)etry", screen)
        # The first write failed: the census file was never reached.
        for ext, raw in kc.census_files(kc.CEN, self.slots).items():
            with open(self.path("KINGS." + ext), "rb") as f:
                self.assertEqual(f.read(), raw, "KINGS." + ext)


@unittest.skipUnless(FAULTY, "the fault-injecting build is not there")
class DiskErrorOnABuildThread(CensusInstallation):
    """BUILD on four threads, a write of a key file failing once with EIO:
    the prompt is drawn on the terminal while the worker thread that met the
    failure waits, and Retry goes on to a whole conversion."""

    THREADS = {"KT_BUILD_THREADS": "4"}

    def first_key_file_write(self):
        """The number of the first write that goes to a key file, from runs
        of copies of the installation (keys from a pipe: Abort)."""
        for n in range(1, 400):
            d = os.path.join(self.parent, "trial")
            shutil.copytree(self.dir, d)
            counts = d + ".counts"
            env = dict(os.environ, KT_FILE_FAULTS="write:%d:EIO" % n, KT_FILE_FAULT_COUNTS=counts, **self.THREADS)
            subprocess.run([FAULTY], cwd=d, input=b"\r", capture_output=True, timeout=60, env=env)
            with open(counts) as f:
                hit = [l.split(" ", 3)[3].strip() for l in f if l.startswith("failed ")]
            shutil.rmtree(d)
            os.remove(counts)
            if not hit:
                break
            if re.search(r"\.K\d\d$", hit[0]):
                return n
        self.fail("no write of a key file")

    def test_the_prompt_for_a_worker_then_retry_converts(self):
        self.slots = many(8)
        self.install([("KINGS", "Kings", self.slots)])
        n = self.first_key_file_write()
        session = TmuxSession(FAULTY, self.dir, env=dict(self.THREADS, KT_FILE_FAULTS="write:%d:EIO" % n))
        self.addCleanup(session.close)
        self.assertIsNotNone(session.wait_for("CONVERT KINTALLY FILES"), session.text())
        session.tmux("send-keys", "Enter")
        self.assertIsNotNone(session.wait_for("Error on disk C: during write"), session.text())
        session.tmux("send-keys", "r")
        self.assertEqual(session.wait_exit(60), 0, session.text())
        self.assert_converted("KINGS", self.slots)
        self.assert_no_olddata()


if __name__ == "__main__":
    unittest.main()
