"""What an installation may look like after a run that was stopped part way,
and the helpers the signal and fault tests share, for each converter (a
profile of programs.py).

An installation is written by make_sample; its reference is what one run
without a stop makes of a copy. A stopped run must leave each of its files
converted (as the reference has it), untouched (as the original has it), or
moved aside intact under its temporary name while its new file was being
written; never a record lost, and no file the program does not make.
"""
import collections
import os
import shutil
import subprocess
import tempfile
import time

import ktformat as kt
import programs

UPLIFT67 = programs.UPLIFT67.program
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")
ENTER = programs.UPLIFT67.keys
DUMP = "VORDANE.DMP"


def masked(name, raw):
    """A file's bytes with a data file's change stamp masked."""
    return kt.without_stamp(raw) if name.upper().endswith(".DAT") and len(raw) >= 85 else raw


def snapshot(directory, mask=True):
    """Every file but the dump report, by name (data files' stamps masked)."""
    out = {}
    for name in sorted(os.listdir(directory)):
        if name == DUMP:
            continue
        with open(os.path.join(directory, name), "rb") as f:
            raw = f.read()
        out[name] = masked(name, raw) if mask else raw
    return out


def stem(name):
    return os.path.splitext(name)[0].upper()


def group(files, base):
    """The files of one data file (data, memo, key files) by extension."""
    return {os.path.splitext(n)[1].upper(): raw for n, raw in files.items() if stem(n) == base}


def run(directory, keys=ENTER, env=None, timeout=120, program=None):
    return subprocess.run([program or UPLIFT67], cwd=directory, input=keys, capture_output=True, timeout=timeout,
                          env=dict(os.environ, **(env or {})))


def make_sample(directory, profile, files, records, seed):
    subprocess.run([MAKE_SAMPLE, "--dir", directory, *profile.sample_args(files, records, seed)], check=True,
                   capture_output=True, timeout=120)


def scratch_parent():
    """Where trials run: in memory where /dev/shm is there (every create,
    rename and delete is flushed to disk, which memory does at once)."""
    return "/dev/shm" if os.access("/dev/shm", os.W_OK) else None


def census_files(profile, files):
    """The census files among `files` (by name), by name without extension."""
    return sorted({stem(n) for n in files} - set(profile.kept) - set(dict(profile.own_temps)))


def data_file(files, base):
    """The bytes of the data file of `base` among `files` (by name, any case), or None."""
    for n, raw in files.items():
        if stem(n) == base and n.upper().endswith(".DAT"):
            return raw
    return None


def live_records(raw):
    """The data of the live records of a data file, in slot order (none for a file that is not one)."""
    if raw is None:
        return []
    try:
        return [data for status, _link, data in kt.parse(raw)[1] if not status & 0x10]
    except Exception:  # a file cut short, or no data file at all
        return []


def records_lost(profile, original, reference, directory):
    """The records of the census files that `directory` holds neither
    converted (as the reference has them, under the file's own name) nor as
    they were (under the file's own or its temporary name)."""
    got = snapshot(directory, mask=False)
    lost = 0
    for base in census_files(profile, original):
        new = collections.Counter(live_records(data_file(got, base)))
        old = collections.Counter(live_records(data_file(got, base)) + live_records(data_file(got, profile.census_temp)))
        for was, becomes in zip(live_records(data_file(original, base)), live_records(data_file(reference, base))):
            if new[becomes] > 0:
                new[becomes] -= 1
            elif old[was] > 0:
                old[was] -= 1
            else:
                lost += 1
    return lost


class Installation:
    """A sample installation of the profile's program, its reference
    conversion and a time for one run, in a scratch directory of their own."""

    def __init__(self, files=3, records=100, seed=19, prefix=None, parent=None, profile=programs.UPLIFT67):
        self.profile = profile
        self.root = tempfile.mkdtemp(prefix=prefix or profile.name + "-stopped-", dir=parent)
        self.original_dir = os.path.join(self.root, "original")
        os.makedirs(self.original_dir)
        make_sample(self.original_dir, profile, files, records, seed)
        self.original = snapshot(self.original_dir, mask=False)
        d = self.fresh("reference")
        start = time.monotonic()
        r = self.run(d)
        self.elapsed = time.monotonic() - start
        if r.returncode != 0:
            raise RuntimeError("the run without a stop failed: %r" % r.stderr)
        self.reference = snapshot(d)
        shutil.rmtree(d)
        # The files of the installation, by name without extension.
        self.bases = sorted({stem(n) for n in self.original})

    def run(self, directory, env=None, timeout=120, program=None):
        """The profile's program (or `program`) run in `directory` with the keys that make it convert."""
        return run(directory, keys=self.profile.keys, env=env, timeout=timeout,
                   program=program or self.profile.program)

    def census(self):
        """The census files, by name without extension."""
        return census_files(self.profile, self.original)

    def records(self):
        """The live records of the census files."""
        return sum(len(live_records(data_file(self.original, b))) for b in self.census())

    def names(self):
        """Every name, without extension, a run may leave in the directory."""
        # ... and the run record (".uplift-run", and its draft ".uplift-run.new").
        return {stem(n) for n in list(self.original) + list(self.reference)} | self.profile.temporaries | {
            ".UPLIFT-RUN"}

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def fresh(self, name):
        d = os.path.join(self.root, name)
        shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(self.original_dir, d)
        return d

    def problems_after_stop(self, directory):
        """What is wrong with the files a stopped run left (empty when nothing
        is): each data file converted, untouched, or intact under its
        temporary name; at most one caught half way; nothing else there."""
        got = snapshot(directory, mask=False)
        masked_got = {n: masked(n, raw) for n, raw in got.items()}
        problems = []
        in_progress = []
        for base in self.bases:
            temp = self.profile.temporary(base)
            own, raw_own = group(masked_got, base), group(got, base)
            if own == group(self.reference, base) or raw_own == group(self.original, base):
                continue
            if temp is None:
                problems.append("%s changed, which the run never changes" % base)
                continue
            old = group(got, temp)
            # The old file whole, each of its files under its own name or the
            # temporary one (a stop between the renames of its files).
            original = group(self.original, base)
            if all(old.get(ext) == raw or raw_own.get(ext) == raw for ext, raw in original.items()):
                in_progress.append(base)
                continue
            problems.append("%s is neither converted, nor untouched, nor intact as %s.*" % (base, temp))
        if len(in_progress) > 1:
            problems.append("more than one file caught half way: %s" % in_progress)
        known = self.names()
        stray = sorted(n for n in got if stem(n) not in known)
        if stray:
            problems.append("files no run makes: %s" % stray)
        return problems

    def converted(self, directory):
        """Whether every file is converted; and the files the run left beside
        them, each an old file kept whole under its temporary name (as when
        its removal failed) or the run record, by name."""
        got = snapshot(directory, mask=False)
        masked_got = {n: masked(n, raw) for n, raw in got.items()}
        left = {n: raw for n, raw in got.items() if n not in self.reference}
        all_converted = all(masked_got.get(n) == raw for n, raw in self.reference.items())
        originals = set(self.original.values())
        # The run record stays while such old files are left: the next run deletes them.
        return all_converted, {n: raw in originals or stem(n) == ".UPLIFT-RUN" for n, raw in left.items()}

    def touched(self, directory):
        """Whether a run (perhaps still going) has begun to change the files:
        one of them is no longer as it was."""
        try:
            return snapshot(directory, mask=False) != self.original
        except FileNotFoundError:
            return True  # a file went between listing and reading: the run is moving files

    def describe(self, directory):
        """Which state the files are in: 'converted', 'untouched' or 'stopped'."""
        got = snapshot(directory)
        if got == self.reference:
            return "converted"
        if snapshot(directory, mask=False) == self.original:
            return "untouched"
        return "stopped"
