"""A program run in a tmux session of its own, as a terminal user runs it."""
import os
import shutil
import subprocess
import tempfile
import time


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

    def wait_for(self, text, timeout=10):
        """The screen once `text` is on it, or None after `timeout` seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            s = self.text()
            if text in s:
                return s
            time.sleep(0.05)
        return None

    def wait_exit(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            code = self.exit_code()
            if code is not None:
                return code
            time.sleep(0.1)
        return None
