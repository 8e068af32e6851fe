"""A program run in a tmux session of its own, as a terminal user runs it."""
import os
import platform
import shutil
import subprocess
import tempfile
import time

# System calls the program's key wait blocks in (poll, ppoll), by machine.
_KEY_WAIT_CALLS = {"x86_64": {"7", "271"}, "aarch64": {"73"}}.get(platform.machine(), set())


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


class TmuxSession:
    """`program` started in `directory` at 80 columns by `rows`, under tmux's own
    terminal type. The shell around it records its exit code (and survives
    Ctrl+C, which only the program acts on)."""

    def __init__(self, program, directory, rows=25):
        self.socket = "kt-%d-%d" % (os.getpid(), id(self))
        self.status = os.path.join(tempfile.mkdtemp(prefix="uplift67-status-"), "status")
        self.tmux("new-session", "-d", "-x", "80", "-y", str(rows), "-c", directory,
                  "sh", "-c", 'trap : INT; TERM=screen-256color "$0"; echo $? > "$1"; sleep 600', program,
                  self.status)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(os.path.dirname(self.status), ignore_errors=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True, check=True).stdout

    def text(self):
        return self.tmux("capture-pane", "-p")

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
