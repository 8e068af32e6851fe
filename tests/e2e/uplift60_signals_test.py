"""UPLIFT60 and each signal at random moments of a conversion of an
installation of version 5, keys from a pipe and in a real terminal: the
table of uplift67_signals_test.py, each case judged the same way.

- SIGTERM ends through the exit path: exit code 143, "Terminated." on
  standard error, the terminal's modes restored, every file converted,
  untouched or intact under KTTEMP.
- SIGHUP (and the terminal going away without it) stops the drawing and the
  run finishes its work.
- SIGINT brings up the stop prompt: Enter goes on, Esc ends with 70, and an
  ended key pipe reads as Esc.
- A file-size limit that a file of the conversion outgrows halts with its
  Cause and State lines.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import programs  # noqa: E402
import uplift67_signals_test as signals  # noqa: E402
from tmux_session import TmuxSession  # noqa: E402,F401  (marks the module as one of terminal tests)


class PipeSignals(signals.PipeSignals):
    profile = programs.UPLIFT60


class TerminalSignals(signals.TerminalSignals):
    profile = programs.UPLIFT60


class FileSizeLimit(signals.FileSizeLimit):
    profile = programs.UPLIFT60


if __name__ == "__main__":
    unittest.main(verbosity=2)
