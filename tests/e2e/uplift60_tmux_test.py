"""UPLIFT60 in a real terminal: tmux at 80 by 25 (and 80 by 24). The question
screen and its keys, the cursor on the current choice, and the conversion
screen's counts watched while a large file is converted."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
import ktpre6 as k6  # noqa: E402
from tmux_session import TmuxSession, field_text, wait_until  # noqa: E402
from uplift60_test import deleted, many, read, snapshot, write  # noqa: E402
from uplift67_tmux_test import parse_cells  # noqa: E402

PROGRAM = os.environ.get("UPLIFT60", "uplift60")
QUESTION = "ARE YOU CONVERTING FILES FROM VERSION 5.0 OR LATER?"
PROMPT = "PRESS CTRL + ENTER IF CORRECT"
BLACK, RED, LIGHT_GREY, BRIGHT_WHITE = 0, 1, 7, 15

# Display positions counted from 0: the question screen's top-left cell is
# row 9, column 14 of the display; its YES and NO at window row 6, columns 25
# and 31; the prompt at window row 8, column 14.
Q_TOP, Q_LEFT = 8, 13
YES_AT = (Q_TOP + 5, Q_LEFT + 24)
NO_AT = (Q_TOP + 5, Q_LEFT + 30)
PROMPT_AT = (Q_TOP + 7, Q_LEFT + 13)


def install(directory, ktt_slots, listed):
    """PROFILE.DAT, a DATAPRO.DAT listing `listed` [(name, slots)] and the single file KTT."""
    write(os.path.join(directory, "PROFILE.DAT"), kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT")]))
    records = [k6.PRD60.record(DATA_FILE=name, DESC=name + " census") for name, _s in listed]
    write(os.path.join(directory, "DATAPRO.DAT"), kt.data_file(k6.PRD60, records))
    for n, key in enumerate(k6.PRD60.keys, 1):
        write(os.path.join(directory, "DATAPRO.K0%d" % n), kc.key_file(key, records))
    for name, slots in listed:
        k6.write_files(directory, name, slots)
    k6.write_files(directory, "KTT", ktt_slots)


class Terminal(unittest.TestCase):
    rows = 25

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift60-tmux-")
        self.ktt = many(5)
        self.listed = [("KINGS", many(4, 10)), ("ERIE", many(3, 20))]
        install(self.dir, self.ktt, self.listed)
        self.before = snapshot(self.dir)
        self.session = TmuxSession(PROGRAM, self.dir, self.rows)
        self.tmux = self.session.tmux
        self.wait_for(QUESTION)

    def tearDown(self):
        self.session.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def wait_for(self, text, timeout=10):
        s = self.session.wait_for(text, timeout)
        if s is None:
            self.fail("%r never appeared; screen:\n%s" % (text, self.session.text()))
        return s

    def wait_exit(self, timeout=30):
        code = self.session.wait_exit(timeout)
        if code is None:
            self.fail("program did not end; screen:\n%s" % self.session.text())
        return code

    def keys(self, *keys):
        """Send keys (no lone Esc) and wait until the program has read them and waits for the next."""
        taken = self.session.bytes_read()
        sent = 0
        for k in keys:
            self.tmux("send-keys", "-t", ":0", k)
            sent += {"Enter": 1, "Tab": 1, "C-j": 1, "Up": 3, "Down": 3, "Right": 3, "Left": 3}.get(k, len(k))
        if not self.session.wait_for_key(taken + sent):
            self.fail("program never came back to wait for a key; screen:\n%s" % self.session.text())

    def escape(self, then):
        """Esc, which the program takes once nothing has followed it for a moment;
        wait until `then()` holds."""
        self.tmux("send-keys", "-t", ":0", "Escape")
        if not wait_until(then, 5):
            self.fail("Esc had no effect; screen:\n%s" % self.session.text())

    def cursor(self):
        """(row, column, shown) of the terminal's cursor."""
        x, y, flag = self.tmux("display-message", "-p", "-t", ":0", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y), int(x), flag == "1"

    def prompt_shown(self):
        line = self.tmux("capture-pane", "-p", "-t", ":0").split("\n")[PROMPT_AT[0]]
        return line[PROMPT_AT[1]:PROMPT_AT[1] + len(PROMPT)] == PROMPT

    def test_question_screen_cell_for_cell(self):
        cells = parse_cells(self.tmux("capture-pane", "-p", "-e", "-N"))
        frame = {0: "╔" + "═" * 53 + "╗", 2: "╟" + "─" * 53 + "╢", 6: "╟" + "─" * 53 + "╢", 8: "╚" + "═" * 53 + "╝"}
        texts = {1: [(9, "KINTALLY DATA FILE CONVERTER")], 3: [(3, QUESTION)], 5: [(25, "YES"), (31, "NO")]}
        for r in range(9):
            row = "".join(c[0] for c in cells[Q_TOP + r][Q_LEFT:Q_LEFT + 55])
            if r in frame:
                self.assertEqual(row, frame[r], "row %d" % (r + 1))
                continue
            want = ["║"] + [" "] * 53 + ["║"]
            for col, t in texts.get(r, []):
                want[col - 1:col - 1 + len(t)] = t
            self.assertEqual(row, "".join(want), "row %d" % (r + 1))
        # Bright white on red inside; the display around it is left as it was
        # (blanks in grey on black).
        for r in range(self.rows):
            for c in range(80):
                ch, fg, bg = cells[r][c] if c < len(cells[r]) else (" ", None, None)
                inside = Q_TOP <= r < Q_TOP + 9 and Q_LEFT <= c < Q_LEFT + 55
                self.assertEqual((fg, bg), (BRIGHT_WHITE, RED) if inside else (LIGHT_GREY, BLACK), "cell %d,%d" % (r, c))
        self.assertFalse(self.prompt_shown())

    def test_cursor_shows_the_current_choice(self):
        self.assertEqual(self.cursor(), YES_AT + (True,))
        self.keys("Right")
        self.assertEqual(self.cursor(), NO_AT + (True,))
        self.keys("Right")
        self.assertEqual(self.cursor(), YES_AT + (True,))
        self.keys("Left")
        self.assertEqual(self.cursor(), NO_AT + (True,))
        # Enter stores NO: on the prompt, and back on the choice the cursor stands on NO.
        self.keys("Enter")
        self.assertTrue(self.prompt_shown())
        self.escape(lambda: not self.prompt_shown())
        self.assertEqual(self.cursor(), NO_AT + (True,))

    def test_y_and_n_go_on_to_the_prompt_and_ctrl_enter_converts(self):
        self.keys("y")
        self.assertTrue(self.prompt_shown())
        self.keys("Up")  # back to the choice
        self.assertFalse(self.prompt_shown())
        self.assertEqual(self.cursor(), YES_AT + (True,))
        self.keys("n")
        self.assertTrue(self.prompt_shown())
        self.tmux("send-keys", "C-j")
        self.assertEqual(self.wait_exit(), 0)
        names = os.listdir(self.dir)
        self.assertIn("KTT.MEM", names)
        self.assertNotIn("KINGS.MEM", names)  # "NO" converts only KTT
        self.assertFalse([n for n in names if n.startswith("KTTEMP.")])

    def test_down_and_tab_leave_the_choice_without_storing(self):
        self.keys("Down")
        self.assertTrue(self.prompt_shown())
        self.escape(lambda: not self.prompt_shown())
        self.keys("Right", "Tab")  # Tab on NO
        self.assertTrue(self.prompt_shown())
        # Nothing was stored: back on the choice YES, the first item, is current.
        self.escape(lambda: self.cursor() == YES_AT + (True,))
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), self.before)

    def test_enter_on_the_prompt_rings_and_goes_back_keeping_the_answer(self):
        self.tmux("set-option", "-g", "bell-action", "any")
        self.tmux("new-window", "-d", "sleep 600")
        self.tmux("select-window", "-t", ":1")
        flag = lambda: self.tmux("display-message", "-p", "-t", ":0", "#{window_bell_flag}").strip()
        self.tmux("send-keys", "-t", ":0", "n")
        self.assertTrue(wait_until(lambda: self.prompt_shown() or None, 5))
        self.assertEqual(flag(), "0")
        self.tmux("send-keys", "-t", ":0", "Enter")
        self.assertTrue(wait_until(lambda: flag() == "1", 5))
        self.tmux("select-window", "-t", ":0")
        # Back on the choice, with NO still current.
        wait_until(lambda: self.cursor() == NO_AT + (True,), 5)
        self.assertEqual(self.cursor(), NO_AT + (True,))
        self.assertFalse(self.prompt_shown())
        self.assertEqual(snapshot(self.dir), self.before)
        # Esc on the choice then ends the program, no file touched.
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), self.before)

    def test_esc_on_the_prompt_then_on_the_choice_ends_untouched(self):
        self.keys("y")
        self.escape(lambda: not self.prompt_shown())
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(snapshot(self.dir), self.before)
        self.assertNotIn("KINTALLY", self.session.text())

    def test_ctrl_c_asks_and_esc_there_stops_with_70(self):
        self.tmux("send-keys", "C-c")
        self.wait_for("Press Esc to quit program, Enter to continue")
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.wait_exit(), 70)
        self.assertEqual(snapshot(self.dir), self.before)


class Terminal24(Terminal):
    rows = 24


# The conversion screen: top row 10, left column 21 of the display.
C_TOP, C_LEFT = 9, 20
STATUS = (C_TOP + 1, C_LEFT + 5, 32)
FILE_DESC = (C_TOP + 3, C_LEFT + 14, 25)
RECORD_COUNT = (C_TOP + 5, C_LEFT + 14, 6)
RECORD_TOTAL = (C_TOP + 5, C_LEFT + 27, 6)
SLOTS = 40000


class ConversionCounts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift60-counts-")
        base = many(50)
        self.slots = [deleted(n) if n % 97 == 5 else base[n % 50] for n in range(SLOTS)]
        self.live = sum(1 for s in self.slots if not isinstance(s, tuple))
        install(self.dir, self.slots, [])
        self.session = TmuxSession(PROGRAM, self.dir, record=True)
        self.tmux = self.session.tmux

    def tearDown(self):
        self.session.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def watch(self):
        """Readings (status, description, count, total) until the program ends."""
        code, seen = self.session.readings((FILE_DESC[0], "DATA FILE :"), (STATUS, FILE_DESC, RECORD_COUNT, RECORD_TOTAL))
        if code is None:
            self.fail("program did not end")
        return code, seen

    def test_count_rises_to_the_total_of_live_records(self):
        self.assertIsNotNone(self.session.wait_for(QUESTION), "question never appeared")
        self.tmux("send-keys", "n")
        self.tmux("send-keys", "C-j")
        code, seen = self.watch()
        self.assertEqual(code, 0)
        total = "%6d" % self.live
        copying = [s for s in seen if s[0].rstrip() == "CONVERTING RECORDS TO NEW FORMAT" and s[3] == total]
        building = [s for s in seen if s[0] == "     BUILDING NEW KEY FILES".ljust(32)]
        self.assertTrue(copying, "no reading while records were copied: %r" % seen[-3:])
        # However short the build: its status is drawn at once, and its last
        # state (the frame whole) is in the recording.
        drawn = [f for f in self.session.field_frames((STATUS, FILE_DESC, RECORD_COUNT, RECORD_TOTAL))
                 if f[0] == "     BUILDING NEW KEY FILES".ljust(32)]
        self.assertTrue(drawn, "the build's status was never drawn")
        building.append(drawn[-1])
        counts = []
        for _status, desc, count, _total in copying:
            self.assertEqual(desc, "CENSUS DATA FILE".ljust(25))
            self.assertEqual(count, count.strip().rjust(6))
            if count.strip():
                counts.append(int(count))
        self.assertTrue(counts, "counts never shown")
        self.assertEqual(counts, sorted(counts))
        self.assertTrue(all(1 <= c <= self.live for c in counts))
        for _status, desc, count, shown_total in building:
            self.assertEqual((desc, count, shown_total), ("CENSUS DATA FILE".ljust(25), total, total))
        h, _recs = kt.parse(read(os.path.join(self.dir, "KTT.DAT")))
        self.assertEqual((h["prefix"], h["records"], h["deleted"]), ("CEN", self.live, 0))

    def test_stop_during_the_copy_ends_with_70_and_the_old_file_intact(self):
        old = k6.files(self.slots)
        self.assertIsNotNone(self.session.wait_for(QUESTION), "question never appeared")
        self.tmux("send-keys", "n")
        self.tmux("send-keys", "C-j")

        def copying():
            lines = self.tmux("capture-pane", "-p").split("\n")
            # A number in the count field: the copy has begun (the checks before it
            # leave the question screen's frame there a moment longer).
            return len(lines) > RECORD_COUNT[0] and field_text(lines, RECORD_COUNT).strip().isdigit()
        self.assertTrue(wait_until(copying, 30), "the copy never showed its count")
        self.tmux("send-keys", "C-c")
        self.assertIsNotNone(self.session.wait_for("Press Esc to quit program, Enter to continue", 30),
                             "no stop prompt; screen:\n%s" % self.session.text())
        self.tmux("send-keys", "Escape")
        self.assertEqual(self.session.wait_exit(30), 70)
        # The old file is whole under KTTEMP, keys and all; the new one is partial.
        for ext, raw in old.items():
            self.assertEqual(read(os.path.join(self.dir, "KTTEMP." + ext)), raw, "KTTEMP." + ext)
        h, _recs = kt.parse(read(os.path.join(self.dir, "KTT.DAT")))
        self.assertEqual(h["prefix"], "CEN")
        self.assertLessEqual(h["records"], self.live)


if __name__ == "__main__":
    unittest.main(verbosity=2)
