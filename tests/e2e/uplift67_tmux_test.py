"""UPLIFT67 in a real terminal: tmux at 80 by 25 (and 80 by 24)."""
import os
import re
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from tmux_session import TmuxSession, wait_until  # noqa: E402
from uplift67_test import DATAPROS, PROFILES, read, snapshot, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")

# Colour numbers as the terminal shows them for the attribute's colours. The
# program runs under tmux's own terminal type, which has no background colour
# erase, so every cell is drawn and captured with its colours.
BLUE, LIGHT_GREY = 4, 7


def parse_cells(text):
    """Rows of (char, fg, bg) from `capture-pane -e -p -N` output.

    The colours in force carry on from one line to the next.
    """
    rows = []
    fg = bg = None
    for line in text.split("\n"):
        cells = []
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                j = 0
                while j < len(params):
                    p = params[j]
                    if p == 0:
                        fg = bg = None
                    elif 30 <= p <= 37:
                        fg = p - 30
                    elif 90 <= p <= 97:
                        fg = p - 90 + 8
                    elif p == 39:
                        fg = None
                    elif 40 <= p <= 47:
                        bg = p - 40
                    elif 100 <= p <= 107:
                        bg = p - 100 + 8
                    elif p == 49:
                        bg = None
                    elif p in (38, 48) and j + 2 < len(params) and params[j + 1] == 5:
                        if p == 38:
                            fg = params[j + 2]
                        else:
                            bg = params[j + 2]
                        j += 2
                    j += 1
                i += m.end()
                continue
            cells.append((line[i], fg, bg))
            i += 1
        rows.append(cells)
    return rows


class Terminal(unittest.TestCase):
    rows = 25

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-tmux-")
        write(os.path.join(self.dir, "PROFILE.DAT"), kt.data_file(kt.PFS, PROFILES))
        write(os.path.join(self.dir, "DATAPRO.DAT"), kt.data_file(kt.PRS, DATAPROS))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(os.path.join(self.dir, "DATAPRO.K0%d" % n), kc.key_file(key, DATAPROS))
        for r in DATAPROS:
            kc.write_empty_file(self.dir, r[0:8].decode("latin-1").rstrip(), kt.CEN)
        self.before = snapshot(self.dir)
        self.session = TmuxSession(PROGRAM, self.dir, self.rows)
        self.tmux = self.session.tmux

    def tearDown(self):
        lingered = self.session.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        self.assertIsNone(lingered, "the program did not end when its terminal went away")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-e", "-N")

    def wait_for(self, text, timeout=10):
        s = self.session.wait_for(text, timeout)
        if s is None:
            self.fail("%r never appeared; screen:\n%s" % (text, self.session.text()))
        return s

    def wait_for_key(self, bytes_read, timeout=10):
        if not self.session.wait_for_key(bytes_read, timeout):
            self.fail("program never came back to wait for a key; screen:\n%s" % self.session.text())

    def wait_exit(self, timeout=20):
        code = self.session.wait_exit(timeout)
        if code is None:
            self.fail("program did not end")
        return code

    def test_opening_screen_cell_for_cell(self):
        self.wait_for("CONVERT KINTALLY FILES")
        cells = parse_cells(self.screen())
        top, left = 1, 18  # display row 2, column 19, counted from 0
        frame = {0: "╔" + "═" * 41 + "╗", 3: "╟" + "─" * 41 + "╢", 7: "╟" + "─" * 41 + "╢",
                 10: "╟" + "─" * 41 + "╢", 13: "╚" + "═" * 41 + "╝"}
        texts = {1: (6, "CONVERT KINTALLY FILES"), 2: (7, "FROM VERSION 6.X TO VERSION 7.X"),
                 4: (5, "THIS PROGRAM ASSUMES THAT THE FILES"), 5: (7, "TO BE CONVERTED ARE IN THE SAME"),
                 6: (10, "DIRECTORY AS THIS PROGRAM."), 8: (4, "IF YOUR DATA FILES ARE NOT VERSION 6.X"),
                 9: (5, "RUN THE UPLIFT60.EXE PROGRAM FIRST!"), 11: (6, 'PRESS "ENTER" TO CONVERT THE FILES'),
                 12: (15, 'OR "ESC" TO EXIT')}
        for r in range(14):
            row = "".join(c[0] for c in cells[top + r][left:left + 43])
            if r in frame:
                self.assertEqual(row, frame[r], "row %d" % (r + 1))
            else:
                self.assertEqual(row[0] + row[42], "║║", "row %d" % (r + 1))
                inner = [" "] * 41
                if r in texts:
                    col, t = texts[r]
                    inner[col - 2:col - 2 + len(t)] = t
                self.assertEqual(row[1:42], "".join(inner), "row %d" % (r + 1))
        # The terminal's last row holds the line of what would be converted.
        for r in range(self.rows - 1):
            for c in range(80):
                ch, fg, bg = cells[r][c] if c < len(cells[r]) else (" ", None, None)
                self.assertEqual((fg, bg), (LIGHT_GREY, BLUE), "cell %d,%d %r" % (r + 1, c + 1, ch))
        last = "".join(c[0] for c in cells[self.rows - 1])
        self.assertIn(": %d census files, 0 records; Enter converts, Esc leaves" % len(DATAPROS), last)

    def test_wrong_key_changes_nothing_then_enter_converts(self):
        self.wait_for("CONVERT KINTALLY FILES")
        first = self.screen()
        taken = self.session.bytes_read()
        self.tmux("send-keys", "x")
        self.tmux("send-keys", "Up")
        self.wait_for_key(taken + 4)  # x, then the three bytes of Up
        self.assertEqual(self.screen(), first)
        self.assertEqual(snapshot(self.dir), self.before)
        self.tmux("send-keys", "Enter")
        self.assertEqual(self.wait_exit(), 0)
        self.assertIn("PROFILE.DAT", os.listdir(self.dir))
        h, recs = kt.parse(read(os.path.join(self.dir, "PROFILE.DAT")))
        self.assertEqual(h["prefix"], "PFD")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "OLDPRO.DAT")))

    def test_wrong_key_rings_the_bell(self):
        self.wait_for("CONVERT KINTALLY FILES")
        # tmux flags a bell in a window other than the one shown.
        self.tmux("set-option", "-g", "bell-action", "any")
        self.tmux("new-window", "-d", "sleep 600")
        self.tmux("select-window", "-t", ":1")
        flag = lambda: self.tmux("display-message", "-p", "-t", ":0", "#{window_bell_flag}").strip()
        self.assertEqual(flag(), "0")
        self.tmux("send-keys", "-t", ":0", "x")
        wait_until(lambda: flag() == "1", 5)
        self.assertEqual(flag(), "1")
        self.tmux("send-keys", "-t", ":0", "Escape")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), self.before)

    def test_keys_the_table_does_not_list_are_ignored_in_silence(self):
        """Ctrl and Alt with the cursor keys, Alt+Enter and the like have no
        code in the key table and no character: they are ignored, without
        the tone, and the program goes on waiting."""
        self.wait_for("CONVERT KINTALLY FILES")
        pid = self.session.program_pid()
        self.tmux("set-option", "-g", "bell-action", "any")
        self.tmux("new-window", "-d", "sleep 600")
        flag = lambda: self.tmux("display-message", "-p", "-t", ":0", "#{window_bell_flag}").strip()
        # (Alt with "[" or Esc is left out: a terminal sends them as the
        # start of an escape sequence. tmux takes a bare ";" as the end of
        # its command: Alt+; is M-\; to it.)
        for key in ("C-Up", "C-Down", "C-IC", "C-DC", "M-Enter", "M-BSpace", "M-Up", "M-Left", "M-\\;", "M-/"):
            with self.subTest(key):
                self.tmux("select-window", "-t", ":0")
                self.tmux("select-window", "-t", ":1")
                self.assertEqual(flag(), "0")
                taken = self.session.bytes_read(pid)
                self.tmux("send-keys", "-t", ":0", key)
                # Read, and back to waiting for the next key: no tone rang.
                self.assertTrue(self.session.wait_for_key(taken + 2, pid=pid))
                self.assertEqual(flag(), "0")
        # A key the table lists but the screen refuses still rings.
        self.tmux("send-keys", "-t", ":0", "x")
        self.assertTrue(wait_until(lambda: flag() == "1", 5))
        self.tmux("send-keys", "-t", ":0", "Escape")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), self.before)

    def test_esc_leaves_files_untouched_and_terminal_restored(self):
        self.wait_for("CONVERT KINTALLY FILES")
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), self.before)
        s = self.tmux("capture-pane", "-p")
        self.assertNotIn("KINTALLY", s)
        for row in parse_cells(self.screen()):
            for ch, fg, bg in row:
                self.assertEqual(bg, None, "background left coloured")


    def test_ctrl_c_asks_and_esc_there_stops_with_70(self):
        self.wait_for("CONVERT KINTALLY FILES")
        self.tmux("send-keys", "C-c")
        self.wait_for("Press Esc to quit program, Enter to continue")
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 70)
        self.assertEqual(snapshot(self.dir), self.before)

    def test_ctrl_c_then_enter_goes_on(self):
        self.wait_for("CONVERT KINTALLY FILES")
        self.tmux("send-keys", "C-c")
        self.wait_for("Press Esc to quit program, Enter to continue")
        self.tmux("send-keys", "Enter")
        s = self.session.wait_gone("Press Esc to quit")
        self.assertIsNotNone(s, "the question stayed; screen:\n%s" % self.session.text())
        self.assertIn("CONVERT KINTALLY FILES", s)
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 0)

    def test_sigterm_ends_with_143_and_files_untouched(self):
        self.wait_for("CONVERT KINTALLY FILES")
        pid = self.session.program_pid()
        self.assertTrue(pid, "program process not found")
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(self.wait_exit(), 143)
        self.assertEqual(snapshot(self.dir), self.before)


class Terminal24(Terminal):
    rows = 24


if __name__ == "__main__":
    unittest.main(verbosity=2)
