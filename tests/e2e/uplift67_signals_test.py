"""UPLIFT67 and each signal at random moments of a conversion, keys from a pipe
and in a real terminal: a table of the outcome of each.

- SIGTERM ends through the exit path: exit code 143, "Terminated." on
  standard error, the terminal's modes restored, every file converted,
  untouched or intact under its temporary name.
- SIGHUP (and the terminal going away without it) stops the drawing and the
  run finishes its work: exit code 0 and every file converted; a terminal
  still there has its modes back (normal screen, cursor shown, keypad in
  numeric mode, cooked input).
- SIGINT brings up the stop prompt: Enter goes on (exit code 0, converted),
  Esc ends with 70 (files as after SIGTERM), and an ended key pipe reads as
  Esc.

A signal that lands after the run's last poll finds nothing to stop: the run
ends with exit code 0 and every file converted, which each case accepts.

A file-size limit (ulimit -f) that a file of the conversion outgrows: the
write fails, and the run halts with exit code 255, its Cause line ("File too
large") and its State line; a rerun without the limit finishes.
KT_SIGNAL_MOMENTS sets the number of moments per case (default 3);
KT_SIGNAL_SEED the seed.
"""
import collections
import os
import random
import re
import resource
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402
from tmux_session import TmuxSession, alive, wait_until  # noqa: E402

MOMENTS = int(os.environ.get("KT_SIGNAL_MOMENTS", "3"))
SEED = int(os.environ.get("KT_SIGNAL_SEED", "67"))
PROMPT = "Press Esc to quit program, Enter to continue"

# What each case's runs ended in, printed when a class ends.
outcomes = collections.defaultdict(collections.Counter)


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def catches(pid, sig):
    """Whether process pid has a handler for signal sig (as /proc shows it)."""
    for line in read_text("/proc/%d/status" % pid).splitlines():
        if line.startswith("SigCgt:"):
            return bool(int(line.split()[1], 16) >> (sig - 1) & 1)
    return False


class Outcome:
    def __init__(self, code, stderr, started, state, problems, modes=None):
        self.code, self.stderr, self.started, self.state, self.problems = code, stderr, started, state, problems
        self.modes = modes

    def __repr__(self):
        when = {None: "not sent: the run had ended", True: "sent after the conversion began",
                False: "sent before the conversion began"}[self.started]
        return "exit %s, %s (signal %s), stderr %r%s" % (
            self.code, self.state, when, self.stderr[-300:],
            ", problems %s" % self.problems if self.problems else "")


class SignalCases(unittest.TestCase):
    profile = programs.UPLIFT67

    @classmethod
    def setUpClass(cls):
        cls.inst = ir.Installation(files=3, records=100, seed=SEED, profile=cls.profile)
        cls.rng = random.Random(SEED)

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        for case in sorted(c for c in outcomes if c.startswith(cls.__name__)):
            print("%s: %s" % (case, dict(outcomes[case])), file=sys.stderr)

    def moment(self):
        return self.rng.uniform(0, self.inst.elapsed)

    def record(self, case, o):
        what = "exit %s %s" % (o.code, o.state) if o.started is not None else "ended before the signal"
        outcomes["%s %s" % (type(self).__name__, case)][what] += 1

    # The outcomes each kind of signal may have.
    def assert_ended_by_exit_path(self, o, code):
        """SIGTERM, or Esc at the stop prompt: the exit path with `code`, files
        as a stopped run leaves them; or, landing after the last poll, a
        finished run."""
        self.assertEqual(o.problems, [], o)
        if o.code == 0:
            self.assertEqual(o.state, "converted", o)
        else:
            self.assertEqual(o.code, code, o)
        if o.modes is not None:
            self.assert_modes_restored(o)

    def assert_state_line(self, o):
        """After a stop, the last line on standard error says what the files
        are: nothing changed, or what to run to finish."""
        lines = [l for l in o.stderr.splitlines() if l.startswith("State: ")]
        self.assertEqual(len(lines), 1, o)
        again = "Run %s again to finish." % os.path.basename(self.profile.program)
        if o.state == "stopped":
            self.assertTrue(lines[0].endswith(again), lines[0])
        elif o.state == "untouched":
            self.assertTrue(lines[0] == "State: Nothing was changed." or lines[0].endswith(again), lines[0])

    def assert_finished(self, o):
        """SIGHUP, or Enter at the stop prompt: the run does all its work. Sent
        before the conversion began, the keyboard is at its end and reads
        Esc at the opening screen, which leaves every file untouched."""
        self.assertEqual(o.code, 0, o)
        self.assertEqual(o.problems, [], o)
        self.assertIn(o.state, ("converted",) if o.started is not False else ("converted", "untouched"), o)

    def assert_modes_restored(self, o):
        self.assertIn(" icanon", " " + o.modes, o.modes)
        self.assertIn(" echo", " " + o.modes, o.modes)


class PipeSignals(SignalCases):
    """Keys from a pipe: the keys that start the conversion, then the end of the input."""

    def signalled_run(self, sig):
        d = self.inst.fresh("run")
        p = subprocess.Popen([self.profile.program], cwd=d, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            p.stdin.write(self.profile.keys)
            p.stdin.close()
            # The moment counts from when the program catches the signal: a
            # signal before its handlers are in place ends any process.
            wait_until(lambda: p.poll() is not None or catches(p.pid, sig), 10, pause=0.001)
            time.sleep(self.moment())
            started = None  # None: the run had ended before the moment
            if p.poll() is None:
                started = self.inst.touched(d)
                p.send_signal(sig)
            p.stdin = None  # written and closed above
            _, err = p.communicate(timeout=120)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return Outcome(p.returncode, err.decode("latin-1"), started, self.inst.describe(d),
                       self.inst.problems_after_stop(d))

    def test_sigterm_ends_through_the_exit_path_with_143(self):
        for _ in range(MOMENTS):
            o = self.signalled_run(signal.SIGTERM)
            self.record("SIGTERM", o)
            self.assert_ended_by_exit_path(o, 143)
            if o.code == 143:
                self.assertIn("Terminated.", o.stderr, o)
                self.assert_state_line(o)

    def test_sighup_lets_the_run_finish(self):
        for _ in range(MOMENTS):
            o = self.signalled_run(signal.SIGHUP)
            self.record("SIGHUP", o)
            self.assert_finished(o)

    def test_sigint_asks_and_the_ended_pipe_reads_as_esc(self):
        for _ in range(MOMENTS):
            o = self.signalled_run(signal.SIGINT)
            self.record("SIGINT, pipe ended", o)
            if o.started is False and o.code == 0:
                # At the opening screen the stop prompt took the Enter and
                # went on; the end of the input then left without converting.
                self.assertIn(o.state, ("untouched", "converted"), o)
                continue
            self.assert_ended_by_exit_path(o, 70)
            if o.code == 70:
                self.assert_state_line(o)


class TerminalSignals(SignalCases):
    """In a terminal (tmux): the keys that start the conversion at the opening
    screen, then the signal."""

    # The shell records the exit code and the terminal's modes after the program.
    SHELL = 'trap : INT; TERM=screen-256color "$0"; echo $? > "$1"; stty -a > "$1.stty"; sleep 600'
    # This shell outlives the terminal (it ignores SIGHUP), so that the
    # program meets a terminal that has gone away without being signalled.
    SHELL_OUTLIVING = 'trap "" HUP; trap : INT; TERM=screen-256color "$0"; echo $? > "$1"'

    def start(self, shell=None):
        d = self.inst.fresh("run")
        s = TmuxSession(self.profile.program, d, shell=shell or self.SHELL)
        self.addCleanup(self.close_session, s)
        if s.wait_for(self.profile.opening, 20) is None:
            self.fail("the opening screen never came:\n" + s.text())
        for key in self.profile.terminal_keys:
            s.tmux("send-keys", key)
        # The moment counts from the start of the conversion.
        def converting_or_ended():
            try:
                return s.exit_code() is not None or self.profile.converting in s.text()
            except subprocess.CalledProcessError:
                return True  # the session ended with the run
        wait_until(converting_or_ended, 10, pause=0.01)
        time.sleep(self.moment())
        return d, s

    def close_session(self, s):
        lingered = s.close()
        self.assertIsNone(lingered, "the program did not end when its terminal went away")

    def finish(self, d, s, started, timeout=60):
        code = s.wait_exit(timeout)
        if code is None:
            self.fail("the program did not end:\n" + s.text())
        modes = wait_until(lambda: read_text(s.status + ".stty").strip(), 5)
        self.close_session(s)
        return Outcome(code, "", started, self.inst.describe(d), self.inst.problems_after_stop(d), modes)

    def kill_program(self, d, s, sig):
        pid = s.program_pid()
        started = None
        if pid is not None:
            started = self.inst.touched(d)
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                started = None  # the run ended between the look and the signal
        return started

    def test_sigterm_ends_with_143_and_restores_the_terminal(self):
        for _ in range(MOMENTS):
            d, s = self.start()
            started = self.kill_program(d, s, signal.SIGTERM)
            if s.wait_exit(60) is not None:
                screen = s.text()
            o = self.finish(d, s, started)
            self.record("SIGTERM", o)
            self.assert_ended_by_exit_path(o, 143)
            # The program's screens are gone: the terminal shows the shell's again.
            for text in ("KINTALLY", self.profile.converting):
                self.assertNotIn(text, screen)

    def test_sighup_stops_the_drawing_and_the_run_finishes(self):
        for _ in range(MOMENTS):
            d, s = self.start()
            started = self.kill_program(d, s, signal.SIGHUP)
            self.assertIsNotNone(s.wait_exit(60), s.text())
            # The pane's terminal as the program left it: the normal screen,
            # the cursor shown, the keypad in numeric mode.
            flags = s.tmux("display-message", "-p", "#{alternate_on} #{cursor_flag} #{keypad_flag}").strip()
            o = self.finish(d, s, started)
            self.record("SIGHUP", o)
            self.assert_finished(o)
            self.assertEqual(flags, "0 1 0", o)
            self.assert_modes_restored(o)

    def ctrl_c_and_answer(self, key):
        d, s = self.start()
        started = self.inst.touched(d) if s.program_pid() is not None else None
        s.tmux("send-keys", "C-c")
        if wait_until(lambda: s.exit_code() is not None or PROMPT in s.text(), 20, pause=0.01) is None:
            self.fail("no stop prompt:\n" + s.text())
        if s.exit_code() is None:
            s.tmux("send-keys", key)
        return self.finish(d, s, started)

    def test_ctrl_c_then_enter_goes_on(self):
        for _ in range(MOMENTS):
            o = self.ctrl_c_and_answer("Enter")
            self.record("SIGINT, Enter", o)
            self.assert_finished(o)

    def test_ctrl_c_then_esc_ends_with_70(self):
        for _ in range(MOMENTS):
            o = self.ctrl_c_and_answer("Escape")
            self.record("SIGINT, Esc", o)
            self.assert_ended_by_exit_path(o, 70)

    def test_terminal_gone_without_a_signal_the_run_finishes(self):
        for _ in range(MOMENTS):
            d, s = self.start(self.SHELL_OUTLIVING)
            try:
                pid = s.program_pid()
            except subprocess.CalledProcessError:
                pid = None  # the run had ended, and with it the shell and the session
            started = self.inst.touched(d) if pid is not None else None
            subprocess.run(["tmux", "-L", s.socket, "kill-server"], capture_output=True)
            wait_until(lambda: s.exit_code() is not None, 30)
            if pid is not None and s.exit_code() is None and alive(pid):
                self.fail("the program still runs 30 s after its terminal went away")
            o = Outcome(s.exit_code(), "", started, self.inst.describe(d), self.inst.problems_after_stop(d))
            self.close_session(s)
            self.record("terminal gone", o)
            self.assert_finished(o)


class FileSizeLimit(unittest.TestCase):
    """Keys from a pipe, under a file-size limit that the largest file the
    conversion writes outgrows."""
    profile = programs.UPLIFT67

    def test_a_write_past_the_limit_halts_with_its_cause_and_the_state(self):
        inst = ir.Installation(files=2, records=200, seed=SEED, profile=self.profile)
        self.addCleanup(inst.close)
        d = inst.fresh("limited")
        limit = max(len(raw) for raw in inst.reference.values()) - 1

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        r = subprocess.run([self.profile.program], cwd=d, input=self.profile.keys, capture_output=True,
                           timeout=120, preexec_fn=limited)
        err = r.stderr.decode("latin-1")
        self.assertEqual(r.returncode, 255, err)
        self.assertTrue(any(re.fullmatch(r"Cause: .*: File too large\.", l) for l in err.splitlines()), err)
        state = [l for l in err.splitlines() if l.startswith("State: ")]
        self.assertEqual(len(state), 1, err)
        self.assertTrue(state[0].endswith("Run %s again to finish." % os.path.basename(self.profile.program)), err)
        self.assertEqual(inst.problems_after_stop(d), [])
        r = inst.run(d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(inst.describe(d), "converted")


if __name__ == "__main__":
    unittest.main(verbosity=2)
