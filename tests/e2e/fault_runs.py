"""Runs of a converter's fault-injecting build (a profile of programs.py:
uplift67_faults, uplift60_faults) with one file service call made to fail:
the helpers of the fault tests (their short forms in CI, the long form in
scripts/fault_runs).

A run without faults counts the calls of each service. A trial then runs the
program on a fresh copy of the installation with call n of a service failing
(an errno, or SHORT for a read or write that transfers half), keys from a
pipe (the keys that make it convert, then the end of the input, which
answers the disk-error prompt with Abort), and judges what it left:

- it ended by the exit path: exit code 0 (the failure did not matter, and
  then every file is converted), 71 (Abort at the disk-error prompt, for the
  failures a person can mend) or 255 (a halt: its message on standard error
  with an error code of the table, naming a file of the installation or the
  statement);
- a failure a person can mend on a key file or a run file of BUILD is the
  disk-error prompt, and a halt of BUILD after a failed request says in its
  Cause line which file failed, on however many threads BUILD runs (the
  runs give it BUILD_THREADS; the n-th call of a service is then the n-th of
  all the threads, in whatever order they come);
- never a crash, a sanitizer report or a hang;
- every file converted, untouched, or intact under its temporary name;
- and then, with the fault gone, a rerun ends with exit code 0 and every
  file byte for byte what a run without a fault gives (change stamps and the
  dump report aside).
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ProcessPoolExecutor

import interrupted as ir
import programs

FAULTY = programs.UPLIFT67.faulty
SERVICES = ("open", "create", "close", "read", "write", "seek", "remove", "rename", "attributes")
KINDS = ("ENOSPC", "EIO", "EACCES", "EROFS", "EMFILE", "SHORT")
# The failures someone at the machine can mend, which the disk-error prompt offers.
CRITICAL = ("EIO", "EROFS")
# The DOS error each errno becomes.
DOS_ERROR = {"ENOSPC": 5, "EIO": 5, "EACCES": 5, "EROFS": 5, "EMFILE": 4, "SHORT": 5}
# The services that ask the disk-error prompt.
PROMPTED = ("open", "create", "read", "write")
# Threads BUILD runs on in the fault runs.
BUILD_THREADS = 4


def build_file(path):
    """Whether the path is a key file or a run file of BUILD (.K01, .I02, .W01)."""
    return bool(path) and re.search(r"\.[KIW]\d\d$", path.upper()) is not None


def kinds_for(service):
    return KINDS if service in ("read", "write") else KINDS[:-1]


class Trial:
    """What one run with a fault did."""

    def __init__(self, service, n, kind):
        self.service, self.n, self.kind = service, n, kind
        self.code = None
        self.halt = None  # (text, error code, DOS error) from standard error
        self.hit = None   # the path of the call that failed, None when the run never made it
        self.left_behind = []  # after exit code 0: old files kept whole beside the converted ones
        self.rerun_code = None
        self.state = None
        self.problems = []

    def label(self):
        return "%s:%d:%s" % (self.service, self.n, self.kind)

    def outcome(self):
        """A short name for what happened, for the tally."""
        if self.hit is None:
            return "call never made"
        if self.code == 0:
            return "converted, an old file left behind" if self.left_behind else "no effect, converted"
        if self.code == 71:
            return "disk-error prompt, aborted (71)"
        if self.code == 255 and self.halt:
            return "halt %d" % self.halt[1]
        return "exit %s" % self.code


def parse_halt(stderr):
    """(text, error code, DOS error) of the halt message on standard error, or None."""
    lines = stderr.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"ERROR CODE:(\d+) ", line)
        if m and i >= 1 and i + 1 < len(lines):
            d = re.match(r"DOS ERROR :(\d+)", lines[i + 1])
            return lines[i - 1], int(m.group(1)), int(d.group(1)) if d else None
    return None


class FaultRuns:
    """An installation, its reference conversion and the calls one run makes."""

    def __init__(self, files=2, records=2, seed=23, program=None, rerun=True, profile=programs.UPLIFT67,
                 threads=BUILD_THREADS):
        self.program = program or profile.faulty
        self.rerun = rerun  # a stopped run is finished by a rerun without the fault
        self.env = {"KT_BUILD_THREADS": str(threads)}
        self.inst = ir.Installation(files=files, records=records, seed=seed, prefix=profile.name + "-faults-",
                                    parent=ir.scratch_parent(), profile=profile)
        d = self.inst.fresh("count")
        counts_file = os.path.join(self.inst.root, "counts")
        r = self.inst.run(d, env=dict(self.env, KT_FILE_FAULT_COUNTS=counts_file), program=self.program)
        if r.returncode != 0 or ir.snapshot(d) != self.inst.reference:
            raise RuntimeError("the fault-injecting build without faults does not convert as the program does")
        self.calls = self._read_counts(counts_file)[0]
        shutil.rmtree(d)

    def close(self):
        self.inst.close()

    @staticmethod
    def _read_counts(path):
        calls, failed = {}, []
        with open(path) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 3)
                if parts[0] == "failed":
                    failed.append(parts[3] if len(parts) > 3 else "")
                else:
                    calls[parts[0]] = int(parts[1])
        return calls, failed

    def trial(self, service, n, kind):
        t = Trial(service, n, kind)
        d = tempfile.mkdtemp(prefix="trial-", dir=self.inst.root)
        shutil.rmtree(d)
        shutil.copytree(self.inst.original_dir, d)
        counts_file = d + ".counts"
        try:
            r = self.inst.run(d, env=dict(self.env, KT_FILE_FAULTS=t.label(), KT_FILE_FAULT_COUNTS=counts_file),
                              program=self.program, timeout=60)
        except subprocess.TimeoutExpired:
            t.problems.append("hung (killed after 60 s)")
            return t
        t.code = r.returncode
        stderr = r.stderr.decode("latin-1")
        t.halt = parse_halt(stderr)
        failed = self._read_counts(counts_file)[1] if os.path.exists(counts_file) else []
        if os.path.exists(counts_file):
            os.remove(counts_file)
        t.hit = failed[0] if failed else None
        t.state = self.inst.describe(d)
        t.problems = self.judge(t, stderr, d)
        # A run that ended with exit code 0 has done its work; one that stopped
        # is finished by a rerun.
        if self.rerun and t.hit is not None and t.code != 0 and not t.problems:
            t.problems += self.finish_by_rerun(t, d)
        if t.problems:
            kept = d + "-failed"
            shutil.copytree(d, kept)
            t.problems.append("files kept in %s" % kept)
        shutil.rmtree(d, ignore_errors=True)
        return t

    def finish_by_rerun(self, t, d):
        """With the fault gone, a rerun must end with exit code 0 and every
        file as the run without a fault leaves it."""
        try:
            r = self.inst.run(d, env=self.env, program=self.program, timeout=60)
        except subprocess.TimeoutExpired:
            return ["the rerun hung"]
        t.rerun_code = r.returncode
        if r.returncode != 0:
            return ["rerun exit code %d: %s" % (r.returncode, r.stderr.decode("latin-1")[-500:])]
        got = ir.snapshot(d)
        if got != self.inst.reference:
            missing = sorted(set(self.inst.reference) - set(got))
            extra = sorted(set(got) - set(self.inst.reference))
            differ = sorted(n for n in set(got) & set(self.inst.reference) if got[n] != self.inst.reference[n])
            return ["after the rerun: missing %s, extra %s, different %s" % (missing, extra, differ)]
        return []

    def judge(self, t, stderr, d):
        problems = ["files: " + p for p in self.inst.problems_after_stop(d)]
        if "Sanitizer" in stderr or "runtime error:" in stderr:
            problems.append("sanitizer report: " + stderr[-2000:])
        if t.code not in (0, 71, 255):
            problems.append("exit code %s: %s" % (t.code, stderr[-500:]))
        if t.hit is None:
            return problems  # the run took another way and never made the call
        if t.code == 0:
            converted, left = self.inst.converted(d)
            t.left_behind = sorted(left)
            if not converted:
                problems.append("a failure reported as success: exit code 0 with the files %s" % t.state)
            elif not all(left.values()):
                problems.append("exit code 0 with files no run makes: %s" % sorted(n for n, ok in left.items() if not ok))
        if t.code == 71 and t.kind not in CRITICAL:
            problems.append("the disk-error prompt for %s, which no one can mend" % t.kind)
        if t.kind in CRITICAL and t.service in PROMPTED and build_file(t.hit) and t.code != 71:
            problems.append("%s on %s ended with exit code %s, not the disk-error prompt" % (t.kind, t.hit, t.code))
        if t.code == 255:
            if t.halt is None:
                problems.append("exit code 255 without a halt message: %r" % stderr[-500:])
            else:
                text, code, dos = t.halt
                if not 0 <= code <= 73:
                    problems.append("halt with code %d, not one of the table's" % code)
                named = text.startswith("ERROR IN") or any(n in text.upper() for n in self.inst.names())
                if not named:
                    problems.append("halt text %r names nothing of the installation" % text)
                if text == "ERROR IN BUILD" and build_file(t.hit) and dos:
                    cause = [l for l in stderr.splitlines() if l.startswith("Cause: ")]
                    if not any(os.path.basename(t.hit) in l for l in cause):
                        problems.append("BUILD halted after %s failed, but the Cause line is %r" % (t.hit, cause))
        return problems

    def run_planned(self, planned):
        return self.trial(*planned)

    def sweep(self, plan, workers=4):
        """Runs the trials of plan, (service, n, kind) each, in `workers`
        processes; yields each trial as it ends, in the plan's order."""
        with ProcessPoolExecutor(max_workers=workers) as pool:
            yield from pool.map(self.run_planned, plan, chunksize=8)


def every_call(calls, services=SERVICES, all_kinds=False, stride=1):
    """The plan of a fault at every call of each service (or every stride-th,
    from the first): every kind at each call, or one kind a call taken in
    turn."""
    plan = []
    for s in services:
        kinds = kinds_for(s)
        for n in range(1, calls.get(s, 0) + 1, stride):
            plan += [(s, n, k) for k in kinds] if all_kinds else [(s, n, kinds[(n // stride) % len(kinds)])]
    return plan


def tally(trials):
    """Counts of outcomes by service and kind: {(service, kind): Counter(outcome)}."""
    out = collections.defaultdict(collections.Counter)
    for t in trials:
        out[(t.service, t.kind)][t.outcome()] += 1
    return out


def names_the_file(t):
    """How the halt names what failed: the file of the faulted call, another
    file (its data file, say), or the statement."""
    if not t.halt:
        return None
    text = re.sub(r" :\d+$", "", t.halt[0])  # the extended error after the path
    if t.hit and text == t.hit:
        return "the faulted file"
    if text.startswith("ERROR IN"):
        return "the statement"
    return "another file"


class Sweep:
    """The short form as a test: mixed into a unittest.TestCase that names
    the profile, the services whose every call (every `stride`-th under the
    sanitizers) fails in turn, and the installation."""
    profile = programs.UPLIFT67
    services = ()
    files, records, seed = 2, 1, 23
    workers = 2
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(cls.profile.faulty):
            raise unittest.SkipTest("the fault-injecting build is not there")
        cls.runs = FaultRuns(files=cls.files, records=cls.records, seed=cls.seed, profile=cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.runs.close()

    def test_every_call_fails_cleanly(self):
        stride = 4 if os.environ.get("KT_SANITIZED") == "1" else 1
        plan = every_call(self.runs.calls, self.services, stride=stride)
        self.assertGreater(len(plan), 0)
        trials = list(self.runs.sweep(plan, workers=self.workers))
        named = collections.Counter(names_the_file(t) for t in trials if t.halt)
        print("halts naming %s" % dict(named), file=sys.stderr)
        assert_trials_clean(self, trials)


def assert_trials_clean(test, trials):
    """Prints the tally of a sweep's trials and each that failed, then fails
    `test` with the first of those, if any; every planned call must have been
    made."""
    for (service, kind), outcomes in sorted(tally(trials).items()):
        print("%s %s: %s" % (service, kind, dict(outcomes)), file=sys.stderr)
    failed = [t for t in trials if t.problems]
    for t in failed:
        print("FAILED %s: %s" % (t.label(), "; ".join(t.problems)), file=sys.stderr)
    test.assertEqual([], ["%s: %s" % (t.label(), "; ".join(t.problems)) for t in failed[:20]],
                     "%d of %d trials failed" % (len(failed), len(trials)))
    test.assertTrue(all(t.hit is not None for t in trials), "a planned call was never made")


class FirstLook:
    """A data file that cannot be opened or read while the run works out what
    it will do halts, naming that file with its error, before anything
    changes. Mixed into a unittest.TestCase that names the profile and the
    cases: (fault, halt code or None for the disk-error prompt, the file)."""
    profile = programs.UPLIFT67
    cases = ()

    def test_a_failed_first_look_halts_naming_the_file_before_any_change(self):
        if not os.path.exists(self.profile.faulty):
            self.skipTest("the fault-injecting build is not there")
        runs = FaultRuns(files=2, records=1, profile=self.profile)
        try:
            for label, code, name in self.cases:
                with self.subTest(label):
                    service, n, kind = label.split(":")
                    t = runs.trial(service, int(n), kind)
                    self.assertEqual(t.problems, [])
                    self.assertEqual(t.state, "untouched")
                    if code is None:  # a failure someone can mend: the disk-error prompt, aborted
                        self.assertEqual(t.code, 71)
                        continue
                    self.assertEqual(t.code, 255)
                    self.assertEqual(t.halt[1], code)
                    self.assertTrue(t.halt[0].endswith("/" + name), t.halt)
        finally:
            runs.close()
