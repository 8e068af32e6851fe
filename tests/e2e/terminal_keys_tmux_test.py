"""The programs in a real terminal (tmux) as a terminal user meets them:
Ctrl+Enter with tmux's modified-key mode on and off and the hint where it
cannot be told from Enter, Ctrl+Z and fg at a waiting screen and in the
middle of a conversion, the picture in the middle of a large terminal,
NO_COLOR, and the line below the opening screens saying what would be
converted."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tmux_session import TmuxSession, wait_until, _state  # noqa: E402
from uplift67_test import snapshot  # noqa: E402

UPLIFT67 = os.environ.get("UPLIFT67", "uplift67")
UPLIFT60 = os.environ.get("UPLIFT60", "uplift60")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")
OPENING = "CONVERT KINTALLY FILES"
QUESTION = "ARE YOU CONVERTING FILES FROM VERSION 5.0 OR LATER?"
PROMPT = "PRESS CTRL + ENTER IF CORRECT"
HINT = "Ctrl+Enter: press Ctrl+J in this terminal"

# An interactive shell with job control, for Ctrl+Z and fg. The program is
# typed at its prompt; the fg after its suspension records its exit code (a
# list typed with the program would go on the moment it is suspended).
JOB_SHELL = 'exec bash --norc --noprofile -i'


def with_times(directory):
    """Every file's bytes and modification time."""
    out = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            out[name] = (f.read(), os.stat(path).st_mtime_ns)
    return out


def without_change_time(name, data):
    """A data file's bytes with the header's time of the last change left out."""
    return data[:75] + data[83:] if name.upper().endswith(".DAT") else data


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kt-")
        self.session = None

    def tearDown(self):
        if self.session:
            lingered = self.session.close()
            self.assertIsNone(lingered, "the program did not end when its terminal went away")
        shutil.rmtree(self.dir, ignore_errors=True)

    def sample(self, *args, directory=None):
        subprocess.run([MAKE_SAMPLE, "--dir", directory or self.dir, *args], check=True, capture_output=True,
                       timeout=300)

    def start(self, program, rows=25, cols=80, env=None, shell=None):
        self.session = TmuxSession(program, self.dir, rows=rows, env=env, shell=shell)
        if cols != 80:
            self.session.tmux("resize-window", "-x", str(cols), "-y", str(rows))
        return self.session

    def wait_for(self, text, timeout=15):
        s = self.session.wait_for(text, timeout)
        if s is None:
            self.fail("%r never appeared; screen:\n%s" % (text, self.session.text()))
        return s

    def waiting(self):
        if not self.session.wait_for_key(0):
            self.fail("the program never waited for a key; screen:\n%s" % self.session.text())

    def last_row(self, rows=25):
        return self.session.tmux("capture-pane", "-p", "-S", str(rows - 1), "-E", str(rows - 1)).rstrip("\n")

    def keys(self, *keys):
        for k in keys:
            self.session.tmux("send-keys", "-t", ":0", k)

    def exit_code(self, timeout=60):
        code = self.session.wait_exit(timeout)
        if code is None:
            self.fail("the program did not end; screen:\n%s" % self.session.text())
        return code


class CtrlEnter(Case):
    """UPLIFT60's prompt asks for Ctrl+Enter. The program asks the terminal
    to report modified keys while it waits; tmux passes Ctrl+Enter on as
    CSI 13;5u then. tmux answers neither of the program's questions, so the
    program cannot know that it does until a modified key has come: until
    then the hint stands on the last row while the prompt waits."""

    def to_the_prompt(self, extended_keys):
        self.sample("--version", "5", "--files", "1", "--records", "20")
        s = self.start(UPLIFT60)
        s.tmux("set-option", "-s", "extended-keys", extended_keys)
        self.wait_for(QUESTION)
        self.waiting()
        self.keys("y")
        self.wait_for(PROMPT)
        self.waiting()

    def converts_with_ctrl_enter(self):
        self.keys("C-Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assertIn("Converted", self.session.text())

    def test_extended_keys_on(self):
        self.to_the_prompt("on")
        self.converts_with_ctrl_enter()

    def test_extended_keys_off(self):
        self.to_the_prompt("off")
        self.assertEqual(self.last_row().strip(), HINT)
        self.converts_with_ctrl_enter()

    def test_the_hint_while_the_prompt_waits_until_a_modified_key_came(self):
        self.to_the_prompt("off")
        self.assertEqual(self.last_row().strip(), HINT)
        # Back on the choice the row says what would be converted again.
        self.keys("Up")
        self.assertTrue(wait_until(lambda: self.last_row().startswith(os.path.realpath(self.dir) + ": YES: "), 10),
                        self.last_row())
        # Ctrl+1 comes as CSI 49;5u (refused with a tone): the terminal
        # reports modified keys, so Ctrl+Enter can be told from Enter.
        self.keys("C-1", "n")
        self.wait_for(PROMPT)
        self.waiting()
        self.assertNotIn(HINT, self.session.text())
        before = snapshot(self.dir)
        self.keys("Enter")  # Enter is not Ctrl+Enter: back to the choice, nothing converted
        self.assertTrue(wait_until(lambda: PROMPT not in self.session.text(), 10))
        self.assertEqual(snapshot(self.dir), before)
        self.keys("Escape")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(snapshot(self.dir), before)


class Suspend(Case):
    """Ctrl+Z gives the terminal back to the shell; fg takes it again and the
    run goes on where it was. What is typed at the shell is never a key."""

    def start_in_shell(self, program):
        s = self.start("bash", shell=JOB_SHELL, env={"TERM": "screen-256color", "PS1": "$ ", "HISTFILE": "/dev/null"})
        if not wait_until(lambda: self.session.text().strip().endswith("$"), 15):
            self.fail("no shell prompt; screen:\n%s" % self.session.text())
        s.tmux("send-keys", "-l", program)
        s.tmux("send-keys", "Enter")
        return s

    def fg(self):
        """fg and its Enter, typed at the shell."""
        self.session.tmux("send-keys", "-l", "fg; echo $? > %s" % self.session.status)
        self.keys("Enter")

    def suspended(self, pid):
        """The shell's word that the job stopped, and the process stopped."""
        self.wait_for("Stopped")
        self.assertTrue(wait_until(lambda: _state(pid) == "T", 10), "state %s" % _state(pid))
        # The terminal is the shell's again: the program's screen is gone.
        self.assertNotIn(OPENING, self.session.text())

    def test_at_the_opening_screen_fg_and_enter_convert_nothing(self):
        self.sample("--files", "2", "--records", "50")
        before = with_times(self.dir)
        self.start_in_shell(UPLIFT67)
        self.wait_for(OPENING)
        self.waiting()
        pid = self.session.program_pid()
        self.keys("C-z")
        self.suspended(pid)
        # fg and its Enter go to the shell; the program takes the terminal
        # again and reads neither.
        self.fg()
        self.wait_for(OPENING)
        self.waiting()
        self.assertIsNone(self.session.exit_code())
        self.assertEqual(with_times(self.dir), before)
        # A real Enter converts.
        self.keys("Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assertIn("Done: 2 census files", self.session.text())

    def test_during_a_conversion_it_pauses_and_finishes_byte_for_byte(self):
        self.sample("--files", "1", "--records", "150000")
        reference = tempfile.mkdtemp(prefix="kt-terminal-keys-ref-")
        try:
            self.sample("--files", "1", "--records", "150000", directory=reference)
            subprocess.run([UPLIFT67, "--dir", reference], input=b"\r", capture_output=True, check=True, timeout=300)
            self.start_in_shell(UPLIFT67)
            self.wait_for(OPENING)
            self.waiting()
            self.keys("Enter")
            pid = self.session.program_pid()
            self.assertTrue(wait_until(lambda: ": record " in self.last_row(), 60), self.session.text())
            self.keys("C-z")
            self.suspended(pid)
            self.assertIsNone(self.session.exit_code())
            # The installation stays locked while the run is paused.
            locked = subprocess.run([UPLIFT67, "--dir", self.dir], input=b"\r", capture_output=True, timeout=60)
            self.assertNotEqual(locked.returncode, 0)
            self.fg()
            self.assertEqual(self.exit_code(120), 0)
            self.assertIn("Done: 1 census file", self.session.text())
            names = sorted(os.listdir(reference))
            self.assertEqual(sorted(os.listdir(self.dir)), names)
            for name in names:
                with open(os.path.join(self.dir, name), "rb") as a, open(os.path.join(reference, name), "rb") as b:
                    self.assertEqual(without_change_time(name, a.read()), without_change_time(name, b.read()), name)
        finally:
            shutil.rmtree(reference, ignore_errors=True)


def sgr_cells(text):
    """Rows of (char, fg, bg, bold, reverse) from `capture-pane -e -p`."""
    rows = []
    fg = bg = None
    bold = reverse = False
    for line in text.split("\n"):
        cells = []
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if m:
                for p in [int(x) if x else 0 for x in m.group(1).split(";")]:
                    if p == 0:
                        fg = bg = None
                        bold = reverse = False
                    elif p == 1:
                        bold = True
                    elif p == 7:
                        reverse = True
                    elif p == 22:
                        bold = False
                    elif p == 27:
                        reverse = False
                    elif 30 <= p <= 37 or 90 <= p <= 97 or p == 38:
                        fg = p
                    elif 40 <= p <= 47 or 100 <= p <= 107 or p == 48:
                        bg = p
                i += m.end()
                continue
            cells.append((line[i], fg, bg, bold, reverse))
            i += 1
        rows.append(cells)
    return rows


class Looks(Case):
    def test_large_terminal_centres_the_picture_with_the_line_below_it(self):
        self.sample("--files", "1", "--records", "20")
        self.start(UPLIFT67, rows=43, cols=132)
        self.wait_for(OPENING)
        self.waiting()
        lines = self.session.text().split("\n")
        top, left = (43 - 25) // 2, (132 - 80) // 2
        # The opening screen: display row 2, column 19.
        self.assertEqual(lines[top + 1][left + 18:left + 18 + 43], "╔" + "═" * 41 + "╗")
        self.assertEqual(lines[top + 2].strip(), "║    CONVERT KINTALLY FILES               ║")
        # Nothing above or left of the picture; the line right below it.
        self.assertEqual("".join(lines[:top]).strip(), "")
        self.assertTrue(lines[top + 25].startswith(" " * left + os.path.realpath(self.dir) + ": 1 census file, "),
                        lines[top + 25])
        self.assertEqual("".join(lines[top + 26:]).strip(), "")
        cells = sgr_cells(self.session.tmux("capture-pane", "-p", "-e"))
        self.assertEqual(cells[top][left][1:3], (37, 44))  # grey on blue inside the picture
        # Left of it no blue: the terminal's own (or plain black) background.
        self.assertIn(cells[top][left - 1][2], (None, 40))
        self.keys("Escape")
        self.assertEqual(self.exit_code(), 0)

    def test_no_color_keeps_bright_and_reverse_in_the_terminals_own_colours(self):
        self.sample("--version", "5", "--files", "1", "--records", "20")
        self.start(UPLIFT60, env={"NO_COLOR": "1"})
        self.wait_for(QUESTION)
        self.waiting()
        cells = sgr_cells(self.session.tmux("capture-pane", "-p", "-e"))
        colours = {(fg, bg) for row in cells for _ch, fg, bg, _b, _r in row}
        self.assertEqual(colours, {(None, None)})
        # The question screen is bright white on red: bold, not reverse.
        q_top, q_left = 8, 13
        for row, col, ch in ((q_top + 1, q_left + 8, "K"), (q_top + 5, q_left + 24, "Y"), (q_top + 5, q_left + 30, "N")):
            self.assertEqual((cells[row][col][0], cells[row][col][3], cells[row][col][4]), (ch, True, False))
        # Around the screen the display is grey on black: plain; the line on
        # the last row stands out in reverse video.
        self.assertEqual(cells[q_top][q_left - 1][3:], (False, False))
        self.assertEqual(cells[24][0][4], True)
        self.keys("Escape")
        self.assertEqual(self.exit_code(), 0)


class SmallDuringConversion(Case):
    def test_the_run_goes_on_and_the_screen_comes_back(self):
        self.sample("--files", "2", "--records", "150000")
        s = self.start(UPLIFT67)
        self.wait_for(OPENING)
        self.waiting()
        self.keys("Enter")
        self.assertTrue(wait_until(lambda: ": record " in self.last_row(), 60), s.text())
        s.tmux("resize-window", "-x", "60", "-y", "20")
        words = lambda: " ".join(s.text().split())
        self.assertTrue(wait_until(lambda: "A conversion under way goes on meanwhile." in words(), 20), s.text())
        self.assertIn("Ctrl+C and then Esc stop the program.", words())
        self.assertNotIn("Esc to leave", words())
        s.tmux("resize-window", "-x", "80", "-y", "25")
        self.assertTrue(wait_until(lambda: "PROCESSING RECORD" in s.text() or s.exit_code() is not None, 20), s.text())
        self.assertEqual(self.exit_code(120), 0)
        self.assertIn("Done: 2 census files", s.text())


class WhatWillBeConverted(Case):
    def test_uplift67_says_where_and_what_and_esc_leaves_every_file_as_it_was(self):
        self.sample("--files", "3", "--records", "40")
        before = with_times(self.dir)
        self.start(UPLIFT67)
        self.wait_for(OPENING)
        self.waiting()
        line = self.last_row()
        m = re.fullmatch(re.escape(os.path.realpath(self.dir)) +
                         r": 3 census files, ([0-9,]+) records; Enter converts, Esc leaves *", line)
        self.assertTrue(m, line)
        self.keys("Escape")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(with_times(self.dir), before)

    def test_uplift67_counts_the_records_it_converts(self):
        self.sample("--files", "2", "--records", "60")
        self.start(UPLIFT67)
        self.wait_for(OPENING)
        self.waiting()
        records = re.search(r": 2 census files, ([0-9,]+) records;", self.last_row()).group(1)
        self.keys("Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assertIn("Done: 2 census files with %s records converted" % records, self.session.text())

    def test_nothing_to_convert_here(self):
        self.start(UPLIFT67)
        self.wait_for(OPENING)
        self.waiting()
        self.assertEqual(self.last_row().strip(), os.path.realpath(self.dir) +
                         ": nothing to convert here; Esc leaves")
        self.keys("Escape")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(os.listdir(self.dir), [])

    def test_uplift60_says_what_each_answer_converts(self):
        self.sample("--version", "5", "--files", "2", "--records", "30")
        before = with_times(self.dir)
        self.start(UPLIFT60)
        self.wait_for(QUESTION)
        self.waiting()
        self.assertRegex(self.last_row(), re.escape(os.path.realpath(self.dir)) +
                         r": YES: 2 census files, [0-9,]+ records; NO: no KTT.DAT; Esc leaves")
        self.keys("Escape")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(with_times(self.dir), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
