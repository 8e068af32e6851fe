"""What UPLIFT67 tells the user in a real terminal (tmux): the progress line
on the terminal's last row, the message of a terminal too small for the
windows and the recovery when it is resized, the keypad in application mode,
and the screens drawn on the controlling terminal when standard output is a
file."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tmux_session import TmuxSession, wait_until  # noqa: E402
from uplift67_test import snapshot  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")
OPENING = "CONVERT KINTALLY FILES"


class TerminalCase(unittest.TestCase):
    rows = 25

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-telling-tmux-")
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def wait_for_words(self, words, timeout=10):
        """The screen once `words` are on it, lines joined as one text."""
        return wait_until(lambda: words in " ".join(self.session.text().split()) and self.session.text(), timeout)

    def sample(self, *args):
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, *args], check=True, capture_output=True, timeout=300)

    def start(self, program=PROGRAM, rows=None, cols=80):
        self.session = TmuxSession(program, self.dir, rows=rows or self.rows)
        if cols != 80:
            self.session.tmux("resize-window", "-x", str(cols))
        return self.session


class ProgressLine(TerminalCase):
    # Every state the last row went through is read from a recording of what
    # the program wrote to the terminal, so that no frame is missed however
    # fast the rebuild runs on however many threads.
    def test_file_n_of_m_and_the_rebuild_moving(self):
        self.sample("--files", "2", "--records", "100000")
        self.session = s = TmuxSession(PROGRAM, self.dir, rows=self.rows, record=True)
        self.assertTrue(s.wait_for(OPENING))
        self.assertTrue(s.wait_for_key(0))
        s.tmux("send-keys", "Enter")
        self.assertEqual(s.wait_exit(timeout=300), 0)
        seen = s.row_frames(self.rows - 1)
        self.assertTrue(any(l.startswith("Converting ") for l in seen), seen)
        copies = [l for l in seen if ": record " in l]
        self.assertTrue(any(l.startswith("Census file 1 of 2, ") for l in copies), seen)
        self.assertTrue(any(l.startswith("Census file 2 of 2, ") for l in copies), seen)
        # Each census file's rebuild from its start to its end: 0 % first,
        # 100 % last. (A row read while a frame was drawn halfway may mix two
        # frames: only the lines of the file's own name after its copy count,
        # and the numbers between may show such a mix.)
        files = sorted({l.split(": ")[0] for l in copies})
        self.assertEqual(len(files), 2, seen)
        for f in files:
            copied = max(i for i, l in enumerate(seen) if l.startswith(f + ": record "))
            shown = [int(m.group(1)) for l in seen[copied:]
                     for m in [re.fullmatch(re.escape(f) + r": rebuilding 5 key files, (\d+)% done", l)] if m]
            self.assertTrue(shown, seen)
            self.assertEqual((shown[0], shown[-1]), (0, 100), "the rebuild of %s: %r" % (f, shown))


class SmallTerminal(TerminalCase):
    def test_message_until_resized_then_the_screen_at_once(self):
        self.sample("--files", "1", "--records", "20")
        before = snapshot(self.dir)
        s = self.start(rows=20, cols=60)
        screen = self.wait_for_words("Ctrl+C and then Esc stop the program.")
        self.assertTrue(screen, s.text())
        self.assertNotIn("Esc to leave", " ".join(screen.split()))
        self.assertIn("60 columns by 20 rows", " ".join(screen.split()))
        self.assertNotIn(OPENING, screen)
        self.assertTrue(s.wait_for_key(0))
        read = s.bytes_read()
        s.tmux("send-keys", "Enter")  # not taken: nobody answers a screen they cannot see
        self.assertTrue(s.wait_for_key(read + 1), "the Enter was never read")
        self.assertIsNone(s.exit_code())
        self.assertEqual(snapshot(self.dir), before)
        s.tmux("resize-window", "-x", "80", "-y", "24")
        self.assertTrue(s.wait_for(OPENING), s.text())
        s.tmux("send-keys", "Escape")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), before)

    def test_esc_leaves_from_the_message(self):
        self.sample("--files", "1", "--records", "20")
        before = snapshot(self.dir)
        s = self.start(rows=25, cols=70)
        self.assertTrue(self.wait_for_words("This terminal is 70 columns by 25 rows"), s.text())
        s.tmux("send-keys", "Escape")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), before)


class Keypad(TerminalCase):
    def test_application_mode_while_running_and_keypad_enter_converts(self):
        self.sample("--files", "1", "--records", "20")
        s = self.start()
        self.assertTrue(s.wait_for(OPENING))
        self.assertEqual(s.tmux("display-message", "-p", "#{keypad_flag}").strip(), "1")
        s.tmux("send-keys", "KPEnter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.tmux("display-message", "-p", "#{keypad_flag}").strip(), "0")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "DATPOLD.DAT")))
        self.assertIn("Converted DATAPRO.DAT", s.text())


class ControllingTerminal(TerminalCase):
    def test_screens_drawn_on_the_terminal_when_output_is_a_file(self):
        self.sample("--files", "1", "--records", "20")
        out = os.path.join(self.dir, "run.txt")
        wrapper = os.path.join(tempfile.mkdtemp(prefix="uplift67-wrapper-"), "run")
        self.addCleanup(shutil.rmtree, os.path.dirname(wrapper), True)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" > "%s"\n' % (os.path.abspath(PROGRAM), out))
        os.chmod(wrapper, 0o755)
        s = self.start(program=wrapper)
        self.assertTrue(s.wait_for(OPENING))
        s.tmux("send-keys", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        with open(out) as f:
            text = f.read()
        self.assertTrue(text.startswith("Converted PROFILE.DAT"), text)
        self.assertNotIn("\x1b", text, "nothing of the screens in the file")


if __name__ == "__main__":
    unittest.main(verbosity=2)
