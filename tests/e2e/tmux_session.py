"""A program run in a tmux session of its own, as a terminal user runs it.

Every process a session starts is ended and reaped when it closes, also when
a test fails: the program is told its terminal went away (SIGHUP) and must
end of itself within a few seconds, the tmux server is killed, and whatever
of the session is left is killed and reaped. This process is a child
subreaper, so the session's processes (the tmux server daemonises) come back
to it to be reaped."""
import atexit
import ctypes
import os
import platform
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    import pyte
except ImportError:  # Debian's python3-pyte, where another Python runs the tests
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import pyte
    except ImportError:
        pyte = None

# System calls the program's key wait blocks in (poll, ppoll), by machine.
_KEY_WAIT_CALLS = {"x86_64": {"7", "271"}, "aarch64": {"73"}}.get(platform.machine(), set())


_PR_SET_CHILD_SUBREAPER = 36
try:
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
except (OSError, AttributeError):
    pass

# How long a program may take to end once its terminal has gone away.
HANGUP_GRACE = 15

_open_sessions = set()


def _state(pid):
    """The process's state letter ("R", "S", "Z", ...), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def _reap(pid):
    """Reaps pid when it is a child of this process that has ended."""
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


def alive(pid):
    """Whether pid runs (a process that has ended but is not yet reaped is not alive)."""
    _reap(pid)
    state = _state(pid)
    return state is not None and state != "Z"


def _processes():
    """(pid, the fields of its stat after the command name) of every process."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    yield int(entry), f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue


def _group_members(pgid):
    """The processes of process group pgid that have not ended."""
    return [pid for pid, fields in _processes() if int(fields[2]) == pgid and fields[0] != "Z"]


def _reap_orphans():
    """Reaps ended processes handed to this process as their subreaper."""
    me = str(os.getpid())
    for pid, fields in _processes():
        if fields[0] == "Z" and fields[1] == me:
            _reap(pid)


def wait_until(condition, timeout, pause=0.05):
    """condition()'s first true value within `timeout` seconds, else None."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() >= deadline:
            return None
        time.sleep(pause)


def field_text(lines, where):
    """The text at (row, column, width) of a captured screen, padded to the width."""
    row, col, width = where
    line = lines[row] if row < len(lines) else ""
    return line[col:col + width].ljust(width)


def frames(output, wanted, rows, cols=80):
    """Every state the terminal's rows `wanted` (a list of row numbers) went
    through while `output` (the bytes a program wrote to an 80-column terminal
    of `rows` rows, from its start) was drawn, in order, each once where it
    repeats: a tuple of the rows' texts, read after each escape sequence and
    the text that follows it, so that no state is missed however briefly it
    lasted (a frame drawn halfway may show too: rows are drawn top down)."""
    if pyte is None:
        raise unittest_skip("no terminal emulator to read the recording (Debian's python3-pyte)")
    class Screen(pyte.Screen):
        # CSI > ... m asks the terminal to report modified keys (xterm's
        # modifyOtherKeys): no rendition, nothing to draw.
        def select_graphic_rendition(self, *attrs, private=False, **kwargs):
            if not private:
                super().select_graphic_rendition(*attrs)

    screen = Screen(cols, rows)
    stream = pyte.Stream(screen)
    seen = []
    for piece in re.split("(?=\x1b)", output.decode("utf-8", "replace")):
        stream.feed(piece)
        state = tuple("".join(screen.buffer[row][c].data for c in range(cols)).rstrip() for row in wanted)
        if not seen or seen[-1] != state:
            seen.append(state)
    return seen


def row_frames(output, row, rows, cols=80):
    """Every text the terminal's row `row` showed (see frames)."""
    return [state[0] for state in frames(output, [row], rows, cols)]


def unittest_skip(why):
    import unittest
    return unittest.SkipTest(why)


class TmuxSession:
    """`program` started in `directory` at 80 columns by `rows`, under tmux's own
    terminal type. The shell around it records its exit code (and survives
    Ctrl+C, which only the program acts on). With `record`, everything the
    program writes to the terminal, from its first byte, is kept for
    `recording()`: the program starts once the recording has."""

    # The shell around the program: it survives Ctrl+C, records the exit code
    # and keeps the pane open afterwards, so that its last screen can be read.
    SHELL = 'trap : INT; TERM=screen-256color "$0"; echo $? > "$1"; sleep 600'
    # The same for a recorded session: the program starts on a line (sent once
    # the pane is recorded), and the end of its output is marked (a window
    # title, ENDED) before the exit code is recorded.
    RECORDED_SHELL = ('stty -echo; read go; stty echo; trap : INT; TERM=screen-256color "$0"; code=$?; '
                      'printf "\\033]2;kt-program-ended\\007"; echo $code > "$1"; sleep 600')

    def __init__(self, program, directory, rows=25, shell=None, env=None, record=False):
        self.socket = "kt-%d-%d" % (os.getpid(), id(self))
        self.status = os.path.join(tempfile.mkdtemp(prefix="uplift67-status-"), "status")
        self.rows = rows
        self.record = os.path.join(os.path.dirname(self.status), "output") if record else None
        self.server_pid = self.pane_pid = None
        self.lingered = None
        _open_sessions.add(self)
        try:
            settings = ["%s=%s" % kv for kv in (env or {}).items()]
            script = shell or (self.RECORDED_SHELL if record else self.SHELL)
            self.tmux("new-session", "-d", "-x", "80", "-y", str(rows), "-c", directory,
                      *(["env", *settings] if settings else []),
                      "sh", "-c", script, program, self.status)
            self.server_pid = int(self.tmux("display-message", "-p", "#{pid}").strip())
            self.pane_pid = int(self.tmux("display-message", "-p", "#{pane_pid}").strip())
            if record:
                self.tmux("pipe-pane", "-o", "cat > %s" % shlex.quote(self.record))
                self.tmux("send-keys", "Enter")
        except Exception:
            self.close()
            raise

    def close(self):
        """Ends every process of the session and reaps it. The program, when
        it still runs, is sent SIGHUP first (while its terminal is still
        there, so that its end races nothing) and given HANGUP_GRACE seconds;
        `lingered` then says how long it took, or that it had to be killed.
        Returns that text for a program that did not end of itself, else None."""
        if self not in _open_sessions:
            return self.lingered
        _open_sessions.discard(self)
        pid = None
        try:
            pid = self.program_pid()
        except (subprocess.CalledProcessError, OSError, ValueError):
            pass
        if pid is not None:
            try:
                os.kill(pid, signal.SIGHUP)
            except ProcessLookupError:
                pass
            if not wait_until(lambda: not alive(pid), HANGUP_GRACE, pause=0.02):
                self.lingered = "still running %d s after SIGHUP (state %s); killed" % (HANGUP_GRACE, _state(pid))
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.end_group()
        shutil.rmtree(os.path.dirname(self.status), ignore_errors=True)
        return self.lingered

    def end_group(self, grace=5):
        """Waits for the pane's processes and the server to end after the
        server was killed, kills what is left, and reaps them all."""
        pids = [p for p in (self.server_pid, self.pane_pid) if p]
        def gone():
            members = _group_members(self.pane_pid) if self.pane_pid else []
            return not members and not any(alive(p) for p in pids)
        if not wait_until(gone, grace, pause=0.02):
            for p in (_group_members(self.pane_pid) if self.pane_pid else []) + pids:
                try:
                    os.kill(p, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            wait_until(gone, grace, pause=0.02)
        for p in pids:
            _reap(p)
        _reap_orphans()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True, check=True).stdout

    def text(self):
        return self.tmux("capture-pane", "-p")

    # Written to the recorded terminal once the program has ended.
    ENDED = "\x1b]2;kt-program-ended\x07"

    def recording(self, timeout=20):
        """Everything the program wrote to the terminal, once it has ended and
        all of it is recorded (bytes); None after `timeout` seconds."""
        def whole():
            with open(self.record, "rb") as f:
                data = f.read()
            end = data.find(self.ENDED.encode())
            return data[:end] if end >= 0 else None
        return wait_until(whole, timeout)

    def row_frames(self, row):
        """Every text row `row` showed while the program ran (see row_frames)."""
        return row_frames(self.recording(), row, self.rows)

    def field_frames(self, fields):
        """Every state of `fields` [(row, column, width), 0-based] while the
        program ran, as tuples of their texts (see frames)."""
        wanted = sorted({f[0] for f in fields})
        out = []
        for state in frames(self.recording(), wanted, self.rows):
            lines = {row: text for row, text in zip(wanted, state)}
            reading = tuple(lines[f[0]][f[1]:f[1] + f[2]].ljust(f[2]) for f in fields)
            if not out or out[-1] != reading:
                out.append(reading)
        return out

    def exit_code(self):
        """The program's exit code once it has ended, else None."""
        if os.path.exists(self.status):
            with open(self.status) as f:
                text = f.read()
            if text.endswith("\n"):
                return int(text)
        return None

    def program_pid(self):
        """The program's process id while it runs (the pane's shell has no other child then), else None."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}").strip()
        children = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        return int(children[0]) if len(children) == 1 and self.exit_code() is None else None

    def bytes_read(self, pid=None):
        """Bytes the program has read so far, from the terminal and from files."""
        with open("/proc/%d/io" % (pid or self.program_pid())) as f:
            return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))

    @staticmethod
    def _blocked_in_key_wait(pid):
        """The process sits in the poll of its key wait (or, where the system
        call is not known, sleeps)."""
        try:
            with open("/proc/%d/syscall" % pid) as f:
                call = f.read().split()[0]
            if _KEY_WAIT_CALLS:
                return call in _KEY_WAIT_CALLS
        except (OSError, IndexError):
            pass
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "S"

    def wait_for_key(self, bytes_read, timeout=10, pid=None):
        """True once the program has read `bytes_read` bytes in all and waits
        for the next key: every key sent before has been dealt with. `pid`
        names the program when its window is not the one shown."""
        def waiting():
            pid_now = pid or self.program_pid()
            try:
                return (pid_now is not None and self.bytes_read(pid_now) >= bytes_read and
                        self._blocked_in_key_wait(pid_now))
            except OSError:  # it has just ended
                return False
        return bool(wait_until(waiting, timeout, pause=0.01))

    def wait_for(self, text, timeout=10):
        """The screen once `text` is on it, or None after `timeout` seconds."""
        return wait_until(lambda: self._screen_if(lambda s: text in s), timeout)

    def wait_gone(self, text, timeout=10):
        """The screen once `text` has left it, or None after `timeout` seconds."""
        return wait_until(lambda: self._screen_if(lambda s: text not in s), timeout)

    def _screen_if(self, test):
        s = self.text()
        return s if test(s) else None

    def readings(self, marker, fields, timeout=120):
        """Until the program ends: the exit code and the text of `fields` [(row,
        column, width), 0-based] each time the screen shows `marker` (row, text)
        in that row; None for the code after `timeout` seconds."""
        seen = []
        deadline = time.time() + timeout
        while time.time() < deadline:
            code = self.exit_code()
            if code is not None:
                return code, seen
            lines = self.text().split("\n")
            row, text = marker
            if row < len(lines) and text in lines[row]:
                seen.append(tuple(field_text(lines, f) for f in fields))
        return None, seen

    def wait_exit(self, timeout=20):
        """The program's exit code once it has ended, or None after `timeout` seconds."""
        wait_until(lambda: self.exit_code() is not None, timeout, pause=0.1)
        return self.exit_code()


@atexit.register
def _close_open_sessions():
    """A session a test never closed (it failed in its setUp) is closed at exit."""
    for session in list(_open_sessions):
        session.close()
