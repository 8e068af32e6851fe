"""UPLIFT67 in a real terminal waiting for a file that another program has
in use: the terminal's last line names the file while the wait lasts, the
wait ends when the other program lets the file go, and Ctrl+C with Esc at
the stop prompt ends it with 70."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from tmux_session import TmuxSession  # noqa: E402
from uplift67_log_test import H_ATTR, IN_USE, leave_in_use_with_a_held_log, marked  # noqa: E402
from uplift67_test import DATAPROS, PROFILES, read, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")


class WaitInTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-wait-")
        write(self.path("PROFILE.DAT"), kt.data_file(kt.PFS, PROFILES))
        write(self.path("DATAPRO.DAT"), kt.data_file(kt.PRS, DATAPROS))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, DATAPROS))
        for r in DATAPROS:
            kc.write_empty_file(self.dir, r[0:8].decode("latin-1").rstrip(), kt.CEN)
        self.holder = leave_in_use_with_a_held_log(self.dir)
        self.in_use = read(self.path("PROFILE.DAT"))
        self.session = TmuxSession(PROGRAM, self.dir)
        self.tmux = self.session.tmux

    def tearDown(self):
        self.session.close()
        self.holder.end()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wait_for(self, text, timeout=10):
        s = self.session.wait_for(text, timeout)
        if s is None:
            self.fail("%r never appeared; screen:\n%s" % (text, self.session.text()))
        return s

    def start_waiting(self):
        self.wait_for("CONVERT KINTALLY FILES")
        self.tmux("send-keys", "Enter")
        screen = self.wait_for("Waiting for")
        last = screen.rstrip("\n").split("\n")[-1]
        self.assertTrue(last.startswith("Waiting for " + self.path("PROFILE.DAT")), last)

    def test_the_last_line_names_the_file_until_the_other_program_lets_it_go(self):
        self.start_waiting()
        self.holder.end()
        self.assertIsNotNone(self.session.wait_gone("Waiting for"), self.session.text())
        self.assertEqual(self.session.wait_exit(30), 0)
        for name in ("PROFILE.LOG", "KTTRANS.TLG", "OLDPRO.DAT"):
            self.assertFalse(os.path.exists(self.path(name)), name)

    def test_ctrl_c_and_esc_at_the_stop_prompt_end_the_wait_with_70(self):
        self.start_waiting()
        self.tmux("send-keys", "C-c")
        self.wait_for("Press Esc to quit program, Enter to continue")
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.session.wait_exit(), 70)
        self.assertEqual(read(self.path("PROFILE.DAT")), self.in_use)
        self.assertTrue(os.path.exists(self.path("PROFILE.LOG")))


class MarkClearedOnDisk(unittest.TestCase):
    """The profile marked in use by another program inside its transaction
    (its log held): the run waits, reading the header from the disk each
    second. The other program finishes: it adds its record, writes the
    header back without the mark and lets its log go. The run goes on from
    the header as the other program left it, with its record counted."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-mark-")
        write(self.path("PROFILE.DAT"), kt.data_file(kt.PFS, PROFILES[:2]))
        write(self.path("DATAPRO.DAT"), kt.data_file(kt.PRS, DATAPROS))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, DATAPROS))
        for r in DATAPROS:
            kc.write_empty_file(self.dir, r[0:8].decode("latin-1").rstrip(), kt.CEN)
        self.holder = leave_in_use_with_a_held_log(self.dir)
        self.session = TmuxSession(PROGRAM, self.dir)
        self.tmux = self.session.tmux

    def tearDown(self):
        self.session.close()
        self.holder.end()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_the_run_goes_on_from_the_header_the_other_program_wrote(self):
        self.assertIsNotNone(self.session.wait_for("CONVERT KINTALLY FILES"), self.session.text())
        self.tmux("send-keys", "Enter")
        self.assertIsNotNone(self.session.wait_for("Waiting for"), self.session.text())
        # The other program's end, in place (it holds no lock of this system
        # on the data file): its third record and the header counting it.
        finished = kt.data_file(kt.PFS, PROFILES)
        with open(self.path("PROFILE.DAT"), "r+b") as f:
            f.seek(len(finished) - kt.PFS.record_length)
            f.write(finished[-kt.PFS.record_length:])
            f.seek(0)
            f.write(finished[:85])
        for name in ("PROFILE.LOG", "KTTRANS.TLG"):
            os.remove(self.path(name))
        self.holder.end()
        self.assertIsNotNone(self.session.wait_gone("Waiting for", 30), self.session.text())
        self.assertEqual(self.session.wait_exit(60), 0, self.session.text())
        # Three records read, not the two of the header read before the wait.
        self.assertIn("Converted PROFILE.DAT: 1 record; 2 records left out", self.session.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
