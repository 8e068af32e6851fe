"""ktfile export stopped part way: by kill -9 at a random moment or at a
chosen system call (through strace's fault injection), and by SIGTERM,
SIGINT or SIGHUP. The helpers of the CI test (ktfile_stops_test.py) and of
scripts/ktfile_stops.

An installation is written by make_sample; the reference of each format is
what one export without a stop writes. After each stop:

- the installation is byte for byte as it was;
- the output's name is absent, or holds the reference's bytes (the stop came
  after the export was complete): never a partial file under the name asked
  for;
- beside it, at most a temporary file named OUT.part-XXXXXX (after kill -9
  only; a signal removes it), and a next export to the same name ends with
  0 and the reference's bytes, the old temporary file left alone;
- a signal ends the export promptly with 128 + its number and a plain line
  on standard error, or, landing after the export was complete, with 0.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

import interrupted as ir
import ktfile_faults as kf
import saferuns

NAMES = {"sqlite": "census.db", "gedcom": "census.ged"}
TEMPORARY = re.compile(r"^census\.(db|ged)\.part-[A-Za-z0-9]{6}$")
# The calls that make the output appear or leave it: the syncs before the
# link into place, the link, the removal of the temporary name.
SYSCALLS = ("fdatasync", "fsync", "link", "linkat", "unlink", "unlinkat", "rename", "renameat2")
SIGNALS = {"SIGTERM": signal.SIGTERM, "SIGINT": signal.SIGINT, "SIGHUP": signal.SIGHUP}


class Stops:
    """An installation, the reference export of each format, and the trials."""

    def __init__(self, files=3, records=4000, seed=29, program=None):
        self.program = program or kf.KTFILE
        self.root = tempfile.mkdtemp(prefix="ktfile-stops-", dir=ir.scratch_parent())
        self.inst = os.path.join(self.root, "installation")
        subprocess.run([kf.MAKE_SAMPLE, "--dir", self.inst, "--files", str(files), "--records", str(records),
                        "--seed", str(seed)], check=True, capture_output=True, timeout=120)
        self.original = ir.snapshot(self.inst, mask=False)
        self.reference, self.elapsed = {}, {}
        for fmt in NAMES:
            out_dir = self.out_dir("reference")
            start = time.monotonic()
            r = self.export(fmt, out_dir)
            self.elapsed[fmt] = time.monotonic() - start
            if r.returncode != 0:
                raise RuntimeError("the export without a stop failed: %r" % r.stderr)
            self.reference[fmt] = self.read_output(fmt, out_dir)
            shutil.rmtree(out_dir)
        self.failures = []

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def out_dir(self, name):
        d = os.path.join(self.root, name)
        shutil.rmtree(d, ignore_errors=True)
        os.mkdir(d)
        return d

    def args(self, fmt, out_dir):
        return [self.program, "export", self.inst, "--" + fmt, os.path.join(out_dir, NAMES[fmt])]

    def export(self, fmt, out_dir, timeout=120):
        return subprocess.run(self.args(fmt, out_dir), capture_output=True, timeout=timeout)

    @staticmethod
    def read_output(fmt, out_dir):
        path = os.path.join(out_dir, NAMES[fmt])
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return kf.masked_output(fmt, f.read())

    def started(self, out_dir):
        """Whether the export has begun to write (its temporary file is there)."""
        return any(TEMPORARY.match(n) for n in os.listdir(out_dir))

    def judge(self, fmt, out_dir, label, signalled=False):
        """What is wrong after a stop; then a next export to the same name."""
        problems = []
        if ir.snapshot(self.inst, mask=False) != self.original:
            problems.append("the installation changed")
        got = self.read_output(fmt, out_dir)
        if got is not None and got != self.reference[fmt]:
            problems.append("a partial file under the name asked for (%d of %d bytes)" % (
                len(got), len(self.reference[fmt])))
        left = sorted(n for n in os.listdir(out_dir) if n != NAMES[fmt])
        if signalled and left:
            problems.append("left after a signal: %s" % left)
        strange = [n for n in left if not TEMPORARY.match(n)]
        if strange:
            problems.append("files of no clear name left: %s" % strange)
        if got is None and not problems:
            r = self.export(fmt, out_dir)
            if r.returncode != 0 or self.read_output(fmt, out_dir) != self.reference[fmt]:
                problems.append("the next export: exit %d, %r" % (r.returncode, r.stderr[-300:]))
            elif sorted(n for n in os.listdir(out_dir) if n != NAMES[fmt]) != left:
                problems.append("the next export disturbed what the stopped one left")
        if problems:
            kept = os.path.join(self.root, "failed-%d" % len(self.failures))
            shutil.copytree(out_dir, kept)
            self.failures.append("%s: %s (kept in %s)" % (label, "; ".join(problems), kept))
        return got, left, problems

    def killed_after(self, fmt, rng):
        """kill -9 at a random moment of the export: (output state, problems)."""
        out_dir = self.out_dir("trial")
        seconds = rng.uniform(0, self.elapsed[fmt] * 1.1)
        p = subprocess.Popen(self.args(fmt, out_dir), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(seconds)
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
            p.wait(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        got, left, problems = self.judge(fmt, out_dir, "%s: kill -9 after %.4f s" % (fmt, seconds))
        return state_of(got, left), problems

    def calls(self, fmt, syscalls=SYSCALLS):
        """How often one export makes each call."""
        out_dir = self.out_dir("count")
        log = os.path.join(self.root, "strace-count.txt")
        subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(syscalls), *self.args(fmt, out_dir)],
                       capture_output=True, timeout=120, check=True, env=saferuns.traced_env())
        with open(log) as f:
            text = f.read()
        os.remove(log)
        shutil.rmtree(out_dir)
        return {s: n for s in syscalls if (n := len(re.findall(r"\b%s\(" % s, text)))}

    def killed_at_call(self, fmt, syscall, n):
        """kill -9 on entering the nth call of `syscall`: (output state, problems)."""
        out_dir = self.out_dir("trial")
        subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                        "inject=%s:signal=KILL:when=%d" % (syscall, n), *self.args(fmt, out_dir)],
                       capture_output=True, timeout=120, env=saferuns.traced_env())
        got, left, problems = self.judge(fmt, out_dir, "%s: kill -9 at %s #%d" % (fmt, syscall, n))
        return state_of(got, left), problems

    def signalled(self, fmt, name, rng):
        """The signal at a random moment once the export has begun writing:
        (outcome, problems)."""
        sig = SIGNALS[name]
        out_dir = self.out_dir("trial")
        p = subprocess.Popen(self.args(fmt, out_dir), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        problems = []
        try:
            deadline = time.monotonic() + 30
            while p.poll() is None and not self.started(out_dir) and time.monotonic() < deadline:
                time.sleep(0.001)
            time.sleep(rng.uniform(0, self.elapsed[fmt]))
            sent = p.poll() is None
            if sent:
                p.send_signal(sig)
                sent_at = time.monotonic()
            try:
                _, err = p.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                problems.append("did not end within 30 s of %s" % name)
                p.kill()
                _, err = p.communicate()
            took = time.monotonic() - sent_at if sent else 0
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        err = err.decode("utf-8", "replace")
        code = p.returncode
        got, left, more = self.judge(fmt, out_dir, "%s: %s" % (fmt, name), signalled=True)
        problems += more
        if code == 0:
            if got != self.reference[fmt]:
                problems.append("exit 0 without the whole export")
            outcome = "ended before the signal" if not sent else "exit 0, complete (after the export was done)"
        elif code == 128 + sig:
            if got is not None:
                problems.append("exit %d with the output in place" % code)
            if not re.search(r"^ktfile export: stopped by %s; nothing is written$" % name, err, re.M):
                problems.append("no plain line on standard error: %r" % err[-300:])
            if took > 5:
                problems.append("took %.1f s to end" % took)
            outcome = "exit %d, nothing written" % code
        else:
            problems.append("exit %s: %r" % (code, err[-300:]))
            outcome = "exit %s" % code
        if problems:
            self.failures.append("%s %s: %s" % (fmt, name, "; ".join(problems)))
        return outcome, problems


def state_of(got, left):
    """The output after a kill: complete under its name, or absent (with a temporary file or not)."""
    if got is not None:
        return "complete under its name"
    return "absent, a temporary file left" if left else "absent, nothing left"


def random_source(seed=None):
    return random.Random(int(os.environ.get("KT_STOP_SEED", seed if seed is not None else 41)))
