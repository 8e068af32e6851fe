"""Runs of the fault-injecting ktfile with one file service call made to fail:
the helpers of its fault test (the short form in CI, the long form in
scripts/ktfile_fault_runs). The fault model, the plan of calls and
the tally are fault_runs.py's.

A run without faults gives each command's reference: its exit status, what
it wrote on standard output and standard error, the file an export wrote,
and the number of calls of each file service. A trial runs the command on a
fresh copy of the installation with call n of a service failing and judges:

- never a crash, a sanitizer report or a hang;
- exit status 0 only with the reference's output (standard output and the
  export), byte for byte (the installation's path aside); otherwise the status ktfile documents for a
  file that cannot be read (1), with a plain line on standard error naming
  the file that failed and what the system said, never an internal error;
- the installation byte for byte as it was: ktfile changes nothing;
- an export leaves its output under the name asked for only when it ends
  with 0, and nothing else beside it (no temporary file).
"""
import os
import re
import shutil
import subprocess
import tempfile
from concurrent.futures import ProcessPoolExecutor

import fault_runs as fr
import interrupted as ir

KTFILE = os.environ.get("KTFILE", "ktfile")
FAULTY = os.environ.get("KTFILE_FAULTS", "ktfile_faults")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")
# What the system says for each injected errno; a short transfer has no words.
OS_WORDS = {"ENOSPC": "No space left on device", "EIO": "Input/output error", "EACCES": "Permission denied",
            "EROFS": "Read-only file system", "EMFILE": "Too many open files", "SHORT": None}
# Texts that are no plain line for the user.
RAW = re.compile(r"terminate called|what\(\)|std::|basic_string|internal error|Aborted|_M_range_check")

# Each command over the installation {dir}; an export writes {out}.
COMMANDS = {
    "schema": ("schema", "{dir}/KINGS185.DAT"),
    "records": ("records", "{dir}/ERIE1860.DAT", "--deleted", "--raw"),
    "records-kings": ("records", "{dir}/KINGS185.DAT", "--deleted", "--raw"),
    "keys": ("keys", "{dir}/KINGS185.DAT"),
    "key-entries": ("keys", "{dir}/KINGS185.DAT", "1"),
    "verify": ("verify", "{dir}"),
    "check": ("check", "{dir}"),
    "sqlite": ("export", "{dir}", "--sqlite", "{out}"),
    "gedcom": ("export", "{dir}", "--gedcom", "{out}"),
}
OUTPUT_NAME = {"sqlite": "census.db", "gedcom": "census.ged"}
# A fixed search path: OPTIONS.CTL is looked for along it, one call each.
ENV = {"PATH": "/usr/bin:/bin"}


def masked_output(command, raw):
    """An export's bytes with what changes from day to day masked (GEDCOM's date of the export)."""
    if command == "gedcom":
        return re.sub(rb"\n1 DATE [^\n]*\n", b"\n1 DATE -\n", raw, count=1)
    return raw


class Result:
    """What one run of a command left: status, its two streams, the export."""

    def __init__(self, code, stdout, stderr, output, beside):
        self.code, self.stdout, self.stderr, self.output, self.beside = code, stdout, stderr, output, beside


class KtTrial(fr.Trial):
    def __init__(self, command, service, n, kind):
        super().__init__(service, n, kind)
        self.command = command
        self.stderr = ""

    def label(self):
        return "%s %s" % (self.command, super().label())

    def fault(self):
        return fr.Trial.label(self)

    def outcome(self):
        if self.hit is None:
            return "call never made"
        if self.code == 0:
            return "no effect, same output"
        if self.code == 1:
            return "exit 1, file named"
        return "exit %s" % self.code


class Installations:
    """The installations the commands run over, in a scratch directory: `v6`
    (census files of version 6 with their memo and key files) and `v5` (a
    census file from before version 6)."""

    def __init__(self, files=2, records=2, seed=23, old_records=1):
        self.root = tempfile.mkdtemp(prefix="ktfile-faults-", dir=ir.scratch_parent())
        self.dirs = {"v6": os.path.join(self.root, "v6"), "v5": os.path.join(self.root, "v5")}
        for version, d, n, r in (("6", self.dirs["v6"], files, records), ("5", self.dirs["v5"], 1, old_records)):
            subprocess.run([MAKE_SAMPLE, "--dir", d, "--version", version, "--files", str(n), "--records", str(r),
                            "--seed", str(seed)], check=True, capture_output=True, timeout=120)
        self.original = {k: ir.snapshot(d, mask=False) for k, d in self.dirs.items()}

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class KtfileFaultRuns:
    """The references of each (installation, command) and the trials."""

    def __init__(self, installations, pairs, program=FAULTY, timeout=60):
        self.inst, self.program, self.timeout = installations, program, timeout
        self.references, self.calls = {}, {}
        for pair in pairs:
            counts = os.path.join(self.inst.root, "counts")
            ref = self.run(pair, {"KT_FILE_FAULT_COUNTS": counts})
            if ref.code != 0 or ref.beside or b"Sanitizer" in ref.stderr:
                raise RuntimeError("%s without faults: exit %s %r" % (pair, ref.code, ref.stderr[-500:]))
            self.references[pair] = ref
            self.calls[pair] = fr.FaultRuns._read_counts(counts)[0]
            os.remove(counts)

    def run(self, pair, env):
        """Runs the command of pair = (installation, command) on a fresh copy."""
        version, command = pair
        work = tempfile.mkdtemp(prefix="run-", dir=self.inst.root)
        d, out_dir = os.path.join(work, version), os.path.join(work, "out")
        shutil.copytree(self.inst.dirs[version], d)
        os.mkdir(out_dir)
        out = os.path.join(out_dir, OUTPUT_NAME.get(command, "none"))
        args = [a.format(dir=d, out=out) for a in COMMANDS[command]]
        try:
            r = subprocess.run([self.program, *args], cwd=work, capture_output=True, timeout=self.timeout,
                               env=dict(os.environ, **ENV, **env))
            output = None
            if os.path.exists(out):
                with open(out, "rb") as f:
                    output = masked_output(command, f.read())
            beside = sorted(n for n in os.listdir(out_dir) if n != os.path.basename(out))
            result = Result(r.returncode, r.stdout.replace(d.encode(), b"{dir}"),
                            r.stderr.replace(d.encode(), b"{dir}"), output, beside)
            result.changed = ir.snapshot(d, mask=False) != self.inst.original[version]
            result.dir = d
            return result
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def trial(self, pair, service, n, kind):
        t = KtTrial("%s %s" % pair, service, n, kind)
        counts = tempfile.mktemp(prefix="counts-", dir=self.inst.root)
        try:
            r = self.run(pair, {"KT_FILE_FAULTS": t.fault(), "KT_FILE_FAULT_COUNTS": counts})
        except subprocess.TimeoutExpired:
            t.problems.append("hung (killed after %d s)" % self.timeout)
            return t
        failed = fr.FaultRuns._read_counts(counts)[1] if os.path.exists(counts) else []
        if os.path.exists(counts):
            os.remove(counts)
        t.hit = failed[0].replace(r.dir, "{dir}") if failed else None
        t.code = r.code
        t.stderr = r.stderr.decode("utf-8", "replace")
        t.problems = self.judge(t, r, self.references[pair], pair[1])
        return t

    @staticmethod
    def judge(t, r, ref, command):
        problems = []
        stderr = t.stderr
        if "Sanitizer" in stderr or "runtime error:" in stderr:
            problems.append("sanitizer report: " + stderr[-2000:])
        if r.code < 0:
            problems.append("ended by signal %d" % -r.code)
        if r.changed:
            problems.append("the installation changed")
        if r.beside:
            problems.append("files left beside the output: %s" % r.beside)
        if r.code == 0:
            # A warning on standard error may come with the same output (a
            # key file found wanting, the records read without it).
            if (r.stdout, r.output) != (ref.stdout, ref.output):
                what = [name for name, a, b in (("standard output", r.stdout, ref.stdout),
                                                ("the export", r.output, ref.output)) if a != b]
                problems.append("a failure reported as success: exit 0, %s differ; stderr %r" % (
                    " and ".join(what), stderr[-300:]))
            return problems
        if r.output is not None:
            problems.append("exit %s with the output under the name asked for" % r.code)
        if r.code != 1:
            problems.append("exit %s, not one ktfile documents for a file that cannot be read" % r.code)
        if RAW.search(stderr):
            problems.append("not a plain line: %r" % stderr[-300:])
        if t.hit is not None and r.code >= 0:
            # A short read looks like a file that ends early: what is named
            # may be a file of the same data file that no longer matches it
            # (its key file, say).
            named = [t.hit] if t.kind != "SHORT" else [os.path.splitext(t.hit)[0] + "."]
            # ktfile then finds a damaged file, which check and verify
            # report as what they found, on standard output.
            said = stderr + (r.stdout.decode("utf-8", "replace") if t.kind == "SHORT" else "")
            lines = [line for line in said.splitlines() if any(n in line for n in named)]
            words = OS_WORDS[t.kind]
            if not lines:
                problems.append("no line on standard error names %s: %r" % (named[0], stderr[-300:]))
            elif words and not any(words in line for line in lines):
                problems.append("no line says %r: %r" % (words, lines))
        return problems

    def plan(self, pairs, services=fr.SERVICES, all_kinds=False, stride=1):
        return [(pair, *p) for pair in pairs for p in fr.every_call(self.calls[pair], services, all_kinds, stride)]

    def run_planned(self, planned):
        return self.trial(*planned)

    def sweep(self, plan, workers=4):
        """The trials of plan, each (pair, service, n, kind), in `workers` processes, in the plan's order."""
        with ProcessPoolExecutor(max_workers=workers) as pool:
            yield from pool.map(self.run_planned, plan, chunksize=8)
