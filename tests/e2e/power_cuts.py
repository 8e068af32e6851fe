"""The power-cut explorer: what a converter leaves on disk when the power
fails at any moment, and whether a rerun finishes from there (the helpers of
scripts/power_cuts and of its short form in CI).

A kill leaves the operating system's cache behind, which still reaches the
disk; a power cut loses whatever was not flushed. So a run of the profile's
fault-injecting build records every request that changes a file or the
directory (KT_FILE_TRACE, see platform/file_record.h): creates, truncations,
writes with their bytes, stores into a file's mapped first page (where a
data file's header is kept), flushes of files and of the directory, renames
and deletes. Replaying that record from a copy of the installation, at a
crash point (between two requests) these may have reached the disk:

- every change to a file before its last flush (fsync);
- of the changes after it, in the order made, none, all, or a prefix cut
  at a 512-byte sector (a write that crosses sectors partly kept);
- the mapped first page as it was at any moment after it was first changed
  since the flush (the kernel writes a changed page back when it likes),
  whole or its first sectors only (the cut came while it was written), or
  not at all;
- every create, rename and delete before the last flush of the directory;
  of those after it, a prefix in order (the others undone).

For each crash point a few such states are drawn (with a fixed seed; the
first two of each point the extremes, nothing unflushed and everything
kept), each distinct state is written to a directory of its own, and the
real program is run there with keys from a pipe, again until it ends with
exit code 0 (at most a few times). A state passes when the last run ended
with 0 and left every file what an uninterrupted conversion gives, byte for
byte with the change stamps of the data files masked and the dump report
aside. Whatever the outcome, every record of the installation must be
recoverable afterwards: found converted (as the reference has it) or as it
was, in some data file of the directory.
"""
import collections
import hashlib
import os
import random
import shutil
import subprocess
import tempfile
from concurrent.futures import ProcessPoolExecutor

import interrupted as ir
import programs

SECTOR = 512
PAGE = 4096
RERUNS = 4  # runs of the program on a state before it counts as not finishing


def parse_trace(raw):
    """The entries of a record, in order: (tag, inode, number, bytes)."""
    out = []
    i = 0
    while i < len(raw):
        j = raw.index(b"\n", i)
        tag, ino, a, n = raw[i:j].split(b" ")
        n = int(n)
        out.append((tag.decode(), int(ino), int(a), raw[j + 1:j + 1 + n]))
        i = j + 1 + n
    return out


def apply(content, op):
    """A change (W or M: offset and bytes; T: a length) made to `content`, a bytearray."""
    kind = op[0]
    if kind == "T":
        del content[op[1]:]
        content.extend(bytes(op[1] - len(content)))
        return
    _, off, data = op
    if off > len(content):
        content.extend(bytes(off - len(content)))
    content[off:off + len(data)] = data


def sectors(op):
    """A change in the pieces the disk writes whole: a write cut at sector bounds."""
    if op[0] != "W":
        return [op]
    _, off, data = op
    pieces, at = [], off
    while at < off + len(data):
        end = min(off + len(data), (at // SECTOR + 1) * SECTOR)
        pieces.append(("W", at, data[at - off:end - off]))
        at = end
    return pieces or [op]


class File:
    """One file (an inode): what its last flush made durable, what the cache
    holds now, and the changes made since the flush."""

    def __init__(self, content=b""):
        self.durable = bytes(content)
        self.cached = bytearray(content)
        self.pending = []

    def change(self, op):
        apply(self.cached, op)
        self.pending.append(op)

    def flush(self):
        self.durable = bytes(self.cached)
        self.pending = []

    def cut(self, rng, extreme=None):
        """What a power cut may leave of the file: extreme "none" or "all" of
        the changes after its flush, else a prefix drawn by sectors and a
        moment the mapped page may have been written back, with the
        number of its sectors that reached the disk."""
        if not self.pending:
            return self.durable
        units = [(i, piece) for i, op in enumerate(self.pending) if op[0] != "M" for piece in sectors(op)]
        stores = [i for i, op in enumerate(self.pending) if op[0] == "M"]
        if extreme == "none":
            keep, moment, torn = 0, None, 0
        elif extreme == "all":
            keep, moment, torn = len(units), (len(self.pending) - 1 if stores else None), PAGE // SECTOR
        else:
            choice = rng.random()
            keep = 0 if choice < 0.2 else len(units) if choice < 0.4 else rng.randint(0, len(units))
            moment = rng.choice([None] + list(range(stores[0], len(self.pending)))) if stores else None
            torn = PAGE // SECTOR if rng.random() < 0.5 else rng.randint(1, PAGE // SECTOR)
        disk = bytearray(self.durable)
        page = bytearray(self.durable)  # the cache as the page's writeback saw it
        u = 0
        for i, op in enumerate(self.pending):
            apply(page, op)
            while u < len(units) and units[u][0] == i:
                if u < keep:
                    apply(disk, units[u][1])
                u += 1
            if i == moment:
                n = min(torn * SECTOR, len(page), len(disk))
                disk[:n] = page[:n]
        return bytes(disk)


class Replay:
    """The files and the directory as the record has changed them so far."""

    def __init__(self, directory, initial):
        # initial: {name: (inode, bytes)} of the installation before the run.
        self.directory = os.path.realpath(directory)
        self.files = {}
        self.by_inode = {}
        self.names = {}
        for name, (ino, content) in initial.items():
            fid = len(self.files)
            self.files[fid] = File(content)
            self.by_inode[ino] = fid
            self.names[name] = fid
        self.durable_names = dict(self.names)
        self.pending_names = []  # ("C", name, file) ("R", from, to) ("U", name) since the directory's flush

    def name_of(self, path):
        """The entry's name in the installation's directory, None for a file elsewhere."""
        d, name = os.path.split(path.decode("latin-1"))
        return name if os.path.realpath(d) == self.directory else None

    @staticmethod
    def rename(names, op):
        kind = op[0]
        if kind == "C":
            names[op[1]] = op[2]
        elif kind == "R":
            if op[1] in names:
                names[op[2]] = names.pop(op[1])
        elif kind == "U":
            names.pop(op[1], None)

    def name_change(self, op):
        self.rename(self.names, op)
        self.pending_names.append(op)

    def step(self, entry):
        tag, ino, a, data = entry
        if tag in "WMTF":
            fid = self.by_inode.get(ino)
            if fid is None:
                return  # a file outside the installation
            if tag == "F":
                self.files[fid].flush()
            else:
                self.files[fid].change(("T", a) if tag == "T" else (tag, a, data))
        elif tag == "C":
            name = self.name_of(data)
            if name is None:
                return
            if a == 1:  # a new file
                fid = len(self.files)
                self.files[fid] = File()
                self.by_inode[ino] = fid
                self.name_change(("C", name, fid))
        elif tag == "R":
            old, new = data.split(b"\0")
            a_name, b_name = self.name_of(old), self.name_of(new)
            if a_name is not None and b_name is not None:
                self.name_change(("R", a_name, b_name))
        elif tag == "U":
            name = self.name_of(data)
            if name is not None:
                self.name_change(("U", name))
        elif tag == "D":
            if self.name_of(data + b"/x") is not None:
                self.durable_names = dict(self.names)
                self.pending_names = []
        elif tag == "O":
            name = self.name_of(data)
            if name is not None and ino not in self.by_inode and name in self.names:
                self.by_inode[ino] = self.names[name]

    def state(self, rng, extreme=None):
        """One state a power cut now could leave: {name: bytes}."""
        names = dict(self.durable_names)
        keep = {"none": 0, "all": len(self.pending_names)}.get(extreme)
        if keep is None:
            keep = rng.randint(0, len(self.pending_names))
        for op in self.pending_names[:keep]:
            self.rename(names, op)
        return {name: self.files[fid].cut(rng, extreme) for name, fid in sorted(names.items())}


def fingerprint(state):
    h = hashlib.sha256()
    for name, content in sorted(state.items()):
        h.update(name.encode("latin-1") + b"\0" + hashlib.sha256(content).digest())
    return h.hexdigest()


def records_lost(original, reference, directory):
    """The live records of the installation's data files found in no data
    file of `directory`, neither converted (as the reference has them) nor
    as they were. Records a conversion leaves out on purpose (the profile's
    after its first) are not asked for."""
    got = ir.snapshot(directory, mask=False)
    pool = collections.Counter()
    for name, raw in got.items():
        if name.upper().endswith(".DAT"):
            pool.update(ir.live_records(raw))
    lost = 0
    for name, raw in original.items():
        if not name.upper().endswith(".DAT"):
            continue
        converted = ir.live_records(ir.data_file(reference, ir.stem(name)))
        for was, becomes in zip(ir.live_records(raw), converted):
            if pool[becomes] > 0:
                pool[becomes] -= 1
            elif pool[was] > 0:
                pool[was] -= 1
            else:
                lost += 1
    return lost


class Outcome:
    """What the reruns made of one state."""

    def __init__(self, label):
        self.label = label
        self.runs = 0        # runs of the program until one ended with 0 (or RERUNS)
        self.finished = False
        self.same = False    # every file as the uninterrupted conversion leaves it
        self.lost = 0
        self.problem = None


class Recording:
    """The record of one run of the fault-injecting build: its entries, the
    directory it ran in, and the files there before it, {name: (inode, bytes)}."""

    def __init__(self, entries, directory, initial, label):
        self.entries, self.directory, self.initial, self.label = entries, directory, initial, label

    def counts(self):
        return collections.Counter(e[0] for e in self.entries)

    def crash_points(self, points, rng):
        """`points` positions in the record (a cut falls before the entry at
        the position; the last position is after the whole run): half of them
        just before the flushes, where most is unflushed, half anywhere;
        always the start and the end."""
        n = len(self.entries)
        flushes = [i for i, e in enumerate(self.entries) if e[0] in "FD"]
        chosen = {0, n}
        chosen.update(rng.sample(flushes, min(len(flushes), points // 2)))
        rest = [i for i in range(n + 1) if i not in chosen]
        chosen.update(rng.sample(rest, max(0, min(len(rest), points - len(chosen)))))
        return sorted(chosen)

    def states(self, points, per_point, seed):
        """Yields (label, state) for the distinct states of `points` crash
        points, `per_point` drawn at each."""
        rng = random.Random(seed)
        at = self.crash_points(points, rng)
        replay = Replay(self.directory, self.initial)
        seen = set()
        done = 0
        for p in at:
            while done < p:
                replay.step(self.entries[done])
                done += 1
            for k in range(per_point):
                extreme = "none" if k == 0 else "all" if k == 1 else None
                state = replay.state(rng, extreme)
                f = fingerprint(state)
                if f in seen:
                    continue
                seen.add(f)
                yield "%s: cut before entry %d (%s), state %d" % (self.label, p, self.describe(p), k), state

    def describe(self, p):
        if p >= len(self.entries):
            return "after the run"
        tag, _ino, _a, data = self.entries[p]
        what = {"O": "open", "C": "create", "W": "write", "M": "mapped store", "T": "truncate", "F": "flush",
                "D": "directory flush", "R": "rename", "U": "delete"}[tag]
        if tag in "OCRU":
            return "%s %s" % (what, data.decode("latin-1").replace("\0", " to ").replace(self.directory + "/", ""))
        return what

    def stopped_states(self, rng):
        """A state cut in the middle of each kind of step (just before a
        rename, a delete, a write, a mapped store), from which a rerun has
        a stopped run to finish: (label, state) each."""
        out = []
        for tag in "RUWM":
            at = [i for i, e in enumerate(self.entries) if e[0] == tag]
            if not at:
                continue
            p = rng.choice(at)
            replay = Replay(self.directory, self.initial)
            for e in self.entries[:p]:
                replay.step(e)
            out.append(("cut before entry %d (%s)" % (p, self.describe(p)), replay.state(rng)))
        return out

    def stopping_faults(self):
        """Faults that stop a run like this one half way, (label, KT_FILE_FAULTS)
        each: the disk full at the middle write (a halt), a rename refused
        at the middle rename (a halt), an I/O error at the middle write (the
        disk-error prompt, answered Abort)."""
        counts = self.counts()
        writes, renames = (counts["W"] + counts["M"]) // 2, counts["R"] // 2
        return [(label, spec) for label, spec in (
            ("the disk full at write %d" % writes, "write:%d:ENOSPC" % writes),
            ("rename %d refused" % renames, "rename:%d:EACCES" % renames),
            ("an I/O error at write %d, aborted" % writes, "write:%d:EIO" % writes)) if writes and renames]


class Explorer:
    """An installation of the profile's program and its reference
    conversion; records runs of the fault-injecting build over it and judges
    the states power cuts during them could leave."""

    def __init__(self, files=2, records=3, seed=11, profile=programs.UPLIFT67):
        self.profile = profile
        self.inst = ir.Installation(files=files, records=records, seed=seed, prefix=profile.name + "-cuts-",
                                    parent=ir.scratch_parent(), profile=profile)
        self.root = self.inst.root

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def record(self, start=None, label="the conversion", faults=None):
        """The record of a run from `start` ({name: bytes}; the installation
        when None), which must convert as the program does; or, with
        `faults` (KT_FILE_FAULTS), of a run those stop, by a halt (255) or
        Abort at the disk-error prompt (71)."""
        d = tempfile.mkdtemp(prefix="traced-", dir=self.root)
        if start is None:
            shutil.rmtree(d)
            shutil.copytree(self.inst.original_dir, d)
        else:
            write_state(d, start)
        initial = {}
        for name in os.listdir(d):
            with open(os.path.join(d, name), "rb") as f:
                initial[name] = (os.stat(os.path.join(d, name)).st_ino, f.read())
        trace = d + ".trace"
        env = {"KT_FILE_TRACE": trace}
        if faults:
            env["KT_FILE_FAULTS"] = faults
        r = self.inst.run(d, env=env, program=self.profile.faulty)
        if faults and r.returncode not in (71, 255):
            raise RuntimeError("the recorded run of %s was not stopped: exit code %d" % (label, r.returncode))
        if not faults and (r.returncode != 0 or ir.snapshot(d) != self.inst.reference):
            raise RuntimeError("the recorded run of %s does not convert as the program does: %r"
                               % (label, r.stderr[-500:]))
        with open(trace, "rb") as f:
            entries = parse_trace(f.read())
        return Recording(entries, os.path.realpath(d), initial, label)

    def explore(self, recording, points, per_point, seed=29, workers=4):
        """Judges the states of `points` crash points of the recorded run; returns the outcomes."""
        judge = Judge(self.profile, self.root, self.inst.original, self.inst.reference)
        states = recording.states(points, per_point, seed)
        if workers <= 1:
            return [judge(item) for item in states]
        with ProcessPoolExecutor(max_workers=workers) as pool:
            return list(pool.map(judge, states, chunksize=4))


class Judge:
    """Runs the program on a state until it ends with 0 (at most RERUNS
    times) and judges what it left; called with (label, state)."""

    def __init__(self, profile, root, original, reference):
        self.profile, self.root, self.original, self.reference = profile, root, original, reference

    def __call__(self, item):
        label, state = item
        o = Outcome(label)
        d = tempfile.mkdtemp(prefix="cut-", dir=self.root)
        write_state(d, state)
        last = None
        try:
            while o.runs < RERUNS and not o.finished:
                o.runs += 1
                last = ir.run(d, keys=self.profile.keys, timeout=60, program=self.profile.program)
                o.finished = last.returncode == 0
        except subprocess.TimeoutExpired:
            o.problem = "a rerun hung"
        got = ir.snapshot(d)
        o.same = o.finished and got == self.reference
        o.lost = records_lost(self.original, self.reference, d)
        if o.problem is None and not o.same:
            if not o.finished:
                o.problem = "no rerun finished (%d runs); the last: exit code %d: %s" % (
                    o.runs, last.returncode, last.stderr.decode("latin-1").strip()[-400:])
            else:
                ref = self.reference
                o.problem = "converted, but files differ: missing %s, extra %s, different %s" % (
                    sorted(set(ref) - set(got)), sorted(set(got) - set(ref)),
                    sorted(n for n in set(got) & set(ref) if got[n] != ref[n]))
        if o.lost:
            o.problem = (o.problem or "") + "; records lost: %d" % o.lost
        if o.problem:
            kept = d + "-failed"
            write_state(kept, state)
            o.problem += " (the state is kept in %s)" % kept
        shutil.rmtree(d, ignore_errors=True)
        return o


def write_state(directory, state):
    os.makedirs(directory, exist_ok=True)
    for name, content in state.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)


def figures(outcomes):
    """The counts of a sweep: states tried, finished by the first run, by a
    later one, not finished, finished but different, records lost."""
    return collections.OrderedDict([
        ("states", len(outcomes)),
        ("converted by the first run", sum(1 for o in outcomes if o.same and o.runs == 1)),
        ("converted by a later run", sum(1 for o in outcomes if o.same and o.runs > 1)),
        ("not finished", sum(1 for o in outcomes if not o.finished)),
        ("finished but different", sum(1 for o in outcomes if o.finished and not o.same)),
        ("states that lost a record", sum(1 for o in outcomes if o.lost)),
    ])
