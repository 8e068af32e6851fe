"""Runs of a converter (a profile of programs.py: uplift67, uplift60)
stopped at any moment, and copies started together: the helpers of the crash
tests (scripts/crash_test, and their short forms in CI) and of the test of
two copies.

An installation is written by make_sample; the reference is what one
uninterrupted run makes of a copy of it. A trial stops a run with kill -9 (at
a random moment, or at the Nth call of one system call that changes the
directory or a file, through strace's fault injection), then runs the program
again: the rerun must end with exit code 0 and leave every file what the
reference holds, byte for byte with the change stamps of the data files
masked and the dump report aside.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402

# The calls that change the directory or a file's length, and the flush that
# follows each create, rename and delete (so a stop falls just after each).
SYSCALLS = ("rename", "unlink", "ftruncate", "fsync")
# The record a run keeps of itself while it converts.
RUN_RECORD = ".uplift-run"
# A user's action after which a trial has nothing left to check.
OVER = "over"


def make_installation(directory, files=3, records=40, seed=7, profile=programs.UPLIFT67):
    os.makedirs(directory, exist_ok=True)
    ir.make_sample(directory, profile, files, records, seed)


def snapshot(directory):
    """Every file but the dump report, data files with their change stamps masked."""
    return ir.snapshot(directory)


def run(directory, profile=programs.UPLIFT67, args=(), timeout=120):
    return subprocess.run([profile.program, *args], cwd=directory, input=profile.keys, capture_output=True,
                          timeout=timeout)


def traced_env():
    """The environment of a traced run: the leak checker of a sanitizer build cannot run under ptrace."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def count_calls(directory, syscall, profile=programs.UPLIFT67):
    """How often one uninterrupted run makes the call (the run converts `directory`)."""
    log = os.path.join(directory, "..", "strace-count.txt")
    subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + syscall, profile.program], cwd=directory,
                   input=profile.keys, capture_output=True, timeout=120, check=True, env=traced_env())
    with open(log) as f:
        n = sum(1 for line in f if (syscall + "(") in line)
    os.remove(log)
    return n


def killed_at_call(directory, syscall, n, profile=programs.UPLIFT67):
    """Runs the program with kill -9 delivered on entering the nth call; returns its exit status."""
    r = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                        "inject=%s:signal=KILL:when=%d" % (syscall, n), profile.program], cwd=directory,
                       input=profile.keys, capture_output=True, timeout=120, env=traced_env())
    return r.returncode


def call_index(directory, syscall, pattern, profile=programs.UPLIFT67, nth=1, keys=None):
    """The number of the call of `syscall` (counted from 1, as strace's
    injection counts) whose line holds `pattern` for the nth time, in one
    uninterrupted run that converts `directory`; None when there is none."""
    log = os.path.join(directory, "..", "strace-match.txt")
    subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + syscall, profile.program], cwd=directory,
                   input=profile.keys if keys is None else keys, capture_output=True, timeout=120, env=traced_env())
    with open(log) as f:
        calls = [line for line in f if (syscall + "(") in line]
    os.remove(log)
    seen = 0
    for i, line in enumerate(calls, 1):
        if pattern in line:
            seen += 1
            if seen == nth:
                return i
    return None


def killed_after(directory, seconds, profile=programs.UPLIFT67):
    """Runs the program and kills it with -9 after `seconds` (it may have ended before)."""
    p = subprocess.Popen([profile.program], cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        try:
            p.stdin.write(profile.keys)
            p.stdin.close()
        except BrokenPipeError:
            pass
        time.sleep(seconds)
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
        return p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def holds_directory_lock(pid):
    """Whether the process holds a flock (the installation's lock), as /proc/locks shows."""
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 4 and fields[1] == "FLOCK" and fields[4] == str(pid):
                return True
    return False


def wait_for_lock(process, seconds=60):
    """Waits until `process` holds its lock (without taking it, which could turn the process away)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if holds_directory_lock(process.pid):
            return True
        time.sleep(0.01)
    return False


class Trials:
    """One installation of the profile's program and its reference conversion,
    in a scratch directory of their own."""

    def __init__(self, files=3, records=40, seed=7, profile=programs.UPLIFT67):
        self.profile = profile
        self.root = tempfile.mkdtemp(prefix=profile.name + "-crash-", dir=ir.scratch_parent())
        self.original = os.path.join(self.root, "original")
        make_installation(self.original, files, records, seed, profile)
        reference = os.path.join(self.root, "reference")
        shutil.copytree(self.original, reference)
        r = run(reference, profile)
        if r.returncode != 0:
            raise RuntimeError("the uninterrupted run failed: %r" % r.stderr)
        self.reference = snapshot(reference)
        self.original_files = ir.snapshot(self.original, mask=False)
        self.census = ir.census_files(profile, self.original_files)
        self.records = sum(len(ir.live_records(ir.data_file(self.original_files, b))) for b in self.census)
        self.elapsed = self._time_one_run()
        self.failures = []
        self.count = 0
        self.records_lost = 0
        self.halts = 0  # reruns after a user's action that refused, rightly

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def _time_one_run(self):
        d = self.fresh("timing")
        start = time.monotonic()
        run(d, self.profile)
        elapsed = time.monotonic() - start
        shutil.rmtree(d)
        return elapsed

    def fresh(self, name):
        d = os.path.join(self.root, name)
        shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(self.original, d)
        return d

    def calls(self, syscall):
        d = self.fresh("count")
        n = count_calls(d, syscall, self.profile)
        shutil.rmtree(d)
        return n

    def finish_and_compare(self, d, label, halt_leaves=None):
        """The rerun after a stop: exit code 0 and the reference's files; or,
        where `halt_leaves` holds the files as they were before the rerun (raw),
        a halt that changed nothing and loses no record."""
        self.count += 1
        r = run(d, self.profile)
        problem = None
        if r.returncode != 0 and halt_leaves is not None:
            err = r.stderr.decode("latin-1").strip()
            if r.returncode != 255 or not err.endswith("State: Nothing was changed."):
                problem = "rerun exit code %d, not a halt that changed nothing: %s" % (r.returncode, err)
            elif ir.snapshot(d, mask=False) != halt_leaves:
                problem = "the rerun halted but changed files: %s" % err
            elif ir.records_lost(self.profile, self.original_files, self.reference, d):
                problem = "the rerun halted, but records are in no file"
            else:
                self.halts += 1
        elif r.returncode != 0:
            problem = "rerun exit code %d: %s" % (r.returncode, r.stderr.decode("latin-1").strip())
        else:
            got = snapshot(d)
            if got != self.reference:
                missing = sorted(set(self.reference) - set(got))
                extra = sorted(set(got) - set(self.reference))
                differ = sorted(n for n in set(got) & set(self.reference) if got[n] != self.reference[n])
                problem = "files differ: missing %s, extra %s, different %s" % (missing, extra, differ)
        if problem:
            lost = ir.records_lost(self.profile, self.original_files, self.reference, d)
            self.records_lost += lost
            problem += "; records lost: %d" % lost
            kept = os.path.join(self.root, "failed-%d" % len(self.failures))
            shutil.copytree(d, kept)
            self.failures.append("%s: %s (kept in %s)" % (label, problem, kept))
        shutil.rmtree(d, ignore_errors=True)
        return problem

    def at_call(self, syscall, n):
        d = self.fresh("trial")
        killed_at_call(d, syscall, n, self.profile)
        return self.finish_and_compare(d, "kill -9 at %s #%d" % (syscall, n))

    def at_random(self, rng):
        d = self.fresh("trial")
        seconds = rng.uniform(0, self.elapsed * 1.1)
        killed_after(d, seconds, self.profile)
        return self.finish_and_compare(d, "kill -9 after %.4f s" % seconds)

    # The second phase: after the kill, one thing a user may do by hand
    # before the rerun.
    def other_program(self):
        return programs.UPLIFT67 if self.profile.name.startswith("uplift60") else programs.UPLIFT60

    def actions(self):
        return ("put back", "other program", "other answer") if self.profile.name.startswith("uplift60") else (
            "put back", "other program")

    def in_progress(self, d):
        """The census file the run record says was in progress, or None."""
        try:
            with open(os.path.join(d, RUN_RECORD), "rb") as f:
                for line in f.read().decode("latin-1").splitlines():
                    w = line.split()
                    if len(w) == 5 and w[0] == "file" and w[3] == "begun" and ir.stem(w[1]) in self.census:
                        return ir.stem(w[1])
        except FileNotFoundError:
            pass
        return None

    def user_action(self, d, rng):
        """Does one of the user's actions in `d`; returns its label and a problem (None when it went right)."""
        action = rng.choice(self.actions())
        if action == "put back":
            base = self.in_progress(d) if rng.random() < 0.5 else None
            base = base or rng.choice(self.census)
            for name in os.listdir(self.original):
                if ir.stem(name) == base:
                    shutil.copy(os.path.join(self.original, name), os.path.join(d, name))
            return "%s put back" % base, None
        before = ir.snapshot(d, mask=False)
        finished = snapshot(d) == self.reference  # the kill came after the run's last step
        if action == "other program":
            other = self.other_program()
            r = run(d, other)
            label = "%s run" % other.name
        else:
            keys = b"n\n" if self.profile.keys == b"y\n" else b"y\n"
            r = subprocess.run([self.profile.program], cwd=d, input=keys, capture_output=True, timeout=120)
            label = "answered %r" % keys.strip().decode()
        if ir.snapshot(d, mask=False) != before and finished and r.returncode == 0:
            return label, OVER  # the next program went on from a finished conversion
        if ir.snapshot(d, mask=False) != before:
            return label, "%s changed files (exit code %d): %s" % (label, r.returncode, r.stderr.decode("latin-1"))
        # With a run record there the other program or answer must refuse;
        # before the run wrote one (nothing changed yet) it may go through,
        # finding nothing of its own to do.
        if r.returncode == 0 and os.path.exists(os.path.join(d, RUN_RECORD)):
            return label, "%s ended with 0 over a stopped run" % label
        return label, None

    def act_and_finish(self, d, rng, label):
        action, problem = self.user_action(d, rng)
        label += ", then " + action
        if problem is OVER:
            self.count += 1
            shutil.rmtree(d, ignore_errors=True)
            return None
        if problem:
            self.count += 1
            kept = os.path.join(self.root, "failed-%d" % len(self.failures))
            shutil.copytree(d, kept)
            self.failures.append("%s: %s (kept in %s)" % (label, problem, kept))
            shutil.rmtree(d, ignore_errors=True)
            return problem
        return self.finish_and_compare(d, label, halt_leaves=ir.snapshot(d, mask=False))

    def at_call_then_act(self, syscall, n, rng):
        d = self.fresh("trial")
        killed_at_call(d, syscall, n, self.profile)
        return self.act_and_finish(d, rng, "kill -9 at %s #%d" % (syscall, n))

    def at_random_then_act(self, rng):
        d = self.fresh("trial")
        seconds = rng.uniform(0, self.elapsed * 1.1)
        killed_after(d, seconds, self.profile)
        return self.act_and_finish(d, rng, "kill -9 after %.4f s" % seconds)


def two_copies(directory, profile=programs.UPLIFT67):
    """Starts two copies in one directory at the same moment; returns both results."""
    procs = [subprocess.Popen([profile.program], cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) for _ in range(2)]
    try:
        for p in procs:
            try:
                p.stdin.write(profile.keys)
                p.stdin.flush()
            except BrokenPipeError:
                pass  # the copy that refused has ended already
        for p in procs:
            try:
                p.stdin.close()
            except BrokenPipeError:
                pass
        return [(p.wait(timeout=120), p.stderr.read()) for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
            p.wait()
            p.stdout.close()
            p.stderr.close()


def two_copies_trial(root, original, reference, profile=programs.UPLIFT67):
    """One trial: both copies started together; never a file lost, one converts."""
    d = os.path.join(root, "together")
    shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(original, d)
    results = two_copies(d, profile)
    codes = sorted(code for code, _ in results)
    problem = None
    if codes not in ([0, 255], [0, 0]):
        problem = "exit codes %s: %s" % (codes, [e.decode("latin-1") for _, e in results])
    elif codes == [0, 255] and not any(b"another conversion is running" in e for c, e in results if c == 255):
        problem = "the refusing copy did not say why"
    elif snapshot(d) != reference:
        problem = "the installation differs from one converted once"
    shutil.rmtree(d, ignore_errors=True)
    return codes, problem


def main_random_seed():
    return random.Random(int(os.environ.get("CRASH_SEED", "16")))
