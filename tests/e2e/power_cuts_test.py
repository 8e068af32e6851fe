"""The power-cut explorer's short form: the states it builds from a record
(what a cut may keep of unflushed writes, header stores and directory
changes), that it finds the fault of a flush left out, and a handful of
crash points of each converter (uplift67; uplift60 answered YES and NO, a
whole conversion, a rerun that finishes a stopped one, a rerun that makes a
begun file again cut between each delete and its create, and a run halted
by a full disk), after each of which the program must finish the conversion byte for byte with every record
kept. scripts/power_cuts is the long form."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import power_cuts as pc  # noqa: E402
import programs  # noqa: E402

HOME = "/installation"


def path(name):
    return (HOME + "/" + name).encode()


def every_state(initial, entries, draws=300):
    """Every state the replay of `entries` over `initial` ({name: bytes}) can
    give at their end, as drawn: a set of tuples of (name, bytes)."""
    replay = pc.Replay(HOME, {name: (100 + i, raw) for i, (name, raw) in enumerate(sorted(initial.items()))})
    for e in entries:
        replay.step(e)
    rng = random.Random(5)
    states = {tuple(replay.state(rng, x).items()) for x in ("none", "all")}
    states |= {tuple(replay.state(rng).items()) for _ in range(draws)}
    return states


RUN_RECORD = ".uplift-run"  # what a program records of its run, in the installation


def masked(state):
    """A state as ir.snapshot reads a directory: the dump report aside, the stamps masked."""
    return {name: pc.ir.masked(name, raw) for name, raw in state.items() if name != pc.ir.DUMP}


def files_of(states, name):
    """What `name` holds in each state (None where it is not there)."""
    return {dict(s).get(name) for s in states}


A = b"a" * 1024
B = b"b" * 1024
HEADER = b"H" * 85


class StatesOfARecord(unittest.TestCase):
    """What a cut at the end of a short record may leave, by the record."""

    def test_unflushed_writes_are_dropped_or_kept_by_sectors_in_order(self):
        # A.DAT (inode 100) gets 1,024 bytes at 0, flushed, then 1,200 more at
        # 1,000 (across three sectors), and then a truncation to 1,100.
        entries = [("W", 100, 0, A), ("F", 100, 0, b""), ("W", 100, 1000, B + b"c" * 176), ("T", 100, 1100, b"")]
        got = files_of(every_state({"A.DAT": b""}, entries), "A.DAT")
        full = A[:1000] + B + b"c" * 176
        want = {A, A[:1000] + B[:24], A[:1000] + B[:536], A[:1000] + B + b"c" * 24, full, full[:1100]}
        self.assertEqual(got, want)

    def test_a_flushed_write_is_kept_in_every_state(self):
        entries = [("W", 100, 0, A), ("F", 100, 0, b""), ("W", 100, 0, B)]
        got = files_of(every_state({"A.DAT": b"x"}, entries), "A.DAT")
        self.assertEqual(got, {A, B[:512] + A[512:], B})

    def test_the_mapped_page_reaches_the_disk_at_any_moment_after_its_first_change(self):
        # A header stored through the mapping, a record written after it,
        # and the header stored again: the page may carry either header or
        # neither, each with or without the record.
        start = b"h" * 85 + b"r" * 40
        entries = [("M", 100, 0, HEADER), ("W", 100, 125, b"R" * 40), ("M", 100, 0, b"G" * 85)]
        got = files_of(every_state({"A.DAT": start}, entries), "A.DAT")
        self.assertEqual(got, {start, HEADER + b"r" * 40, b"G" * 85 + b"r" * 40, start + b"R" * 40,
                               HEADER + b"r" * 40 + b"R" * 40, b"G" * 85 + b"r" * 40 + b"R" * 40})

    def test_the_mapped_page_may_reach_the_disk_torn_at_a_sector(self):
        # Stores into the third and then the first sector of a page of
        # 1,100 bytes: the page's writeback may end after any of its sectors,
        # so the later store can reach the disk without the earlier one.
        start = b"o" * 1100
        entries = [("M", 100, 1050, b"Y" * 10), ("M", 100, 0, b"X" * 10)]
        got = files_of(every_state({"A.DAT": start}, entries), "A.DAT")
        y = start[:1050] + b"Y" * 10 + start[1060:]
        self.assertEqual(got, {start, y, b"X" * 10 + start[10:], b"X" * 10 + y[10:]})

    def test_directory_changes_not_flushed_are_undone_in_order(self):
        # PROFILE.DAT moved aside (flushed), then a new PROFILE.DAT made and
        # OLDPRO.DAT deleted without a flush of the directory.
        entries = [("R", 0, 0, path("PROFILE.DAT") + b"\0" + path("OLDPRO.DAT")), ("D", 0, 0, HOME.encode()),
                   ("C", 200, 1, path("PROFILE.DAT")), ("W", 200, 0, b"new"), ("F", 200, 0, b""),
                   ("U", 0, 0, path("OLDPRO.DAT"))]
        names = {tuple(sorted(dict(s))) for s in every_state({"PROFILE.DAT": b"old"}, entries)}
        self.assertEqual(names, {("OLDPRO.DAT",), ("OLDPRO.DAT", "PROFILE.DAT"), ("PROFILE.DAT",)})
        for s in every_state({"PROFILE.DAT": b"old"}, entries + [("D", 0, 0, HOME.encode())]):
            self.assertEqual(dict(s), {"PROFILE.DAT": b"new"})

    def test_a_file_made_anew_under_a_reused_inode_is_another_file(self):
        # The old file's inode number comes back for the new file after the delete.
        entries = [("U", 0, 0, path("OLD.DAT")), ("D", 0, 0, HOME.encode()), ("C", 100, 1, path("NEW.DAT")),
                   ("D", 0, 0, HOME.encode()), ("W", 100, 0, b"fresh"), ("F", 100, 0, b"")]
        self.assertEqual(every_state({"OLD.DAT": b"stale"}, entries), {(("NEW.DAT", b"fresh"),)})


class FindsAFlushLeftOut(unittest.TestCase):
    """With the flushes of the files taken out of the record (as if the
    files were never flushed when they are closed), the explorer finds
    states that lose records: it can see the fault it looks for."""

    def test_a_record_without_file_flushes_loses_records(self):
        ex = pc.Explorer(files=1, records=2, seed=11, profile=programs.UPLIFT67)
        try:
            recording = ex.record()
            recording.entries = [e for e in recording.entries if e[0] != "F"]
            outcomes = ex.explore(recording, 12, 3, workers=2)
            self.assertGreater(pc.figures(outcomes)["states that lost a record"], 0)
        finally:
            ex.close()


class Cuts:
    """Mixed into a unittest.TestCase that names the profile: a whole
    conversion, a rerun that finishes a stopped one and a run a full disk
    halts, each cut at a few points."""
    profile = programs.UPLIFT67
    points, rerun_points, per_point = 10, 5, 4

    def test_every_state_converts_with_every_record(self):
        if not os.path.exists(self.profile.faulty):
            self.skipTest("the fault-injecting build is not there")
        scale = 2 if os.environ.get("KT_SANITIZED") == "1" else 1
        ex = pc.Explorer(files=2, records=2, seed=11, profile=self.profile)
        try:
            whole = ex.record()
            # The record is whole (the run record's changes and those of
            # BUILD's threads in it): replayed to its end with every change
            # kept, it leaves what the run left.
            end = pc.Replay(whole.directory, whole.initial)
            for e in whole.entries:
                end.step(e)
            self.assertEqual(masked(end.state(random.Random(1), "all")), ex.inst.reference)
            # A stop in the middle of a census file's renames: the rerun
            # finishes them, converts, and deletes the temporary files.
            stops = [i for i, e in enumerate(whole.entries) if e[0] == "R"]
            replay = pc.Replay(whole.directory, whole.initial)
            for e in whole.entries[:stops[-2]]:
                replay.step(e)
            stopped = replay.state(random.Random(3), "all")
            self.assertIn(RUN_RECORD, stopped)  # the rerun reads it
            rerun = ex.record(stopped, "the rerun after a stop")
            # A stop while the last file's new key files are written: the
            # rerun makes its new files again, each deleted and created anew.
            # Cut between a delete and its create, the state has one of them
            # gone and the others there.
            creates = [i for i, e in enumerate(whole.entries) if e[0] == "C" and RUN_RECORD.encode() not in e[3]]
            at = next(i for i in range(creates[-1], len(whole.entries)) if whole.entries[i][0] in "WM")
            replay = pc.Replay(whole.directory, whole.initial)
            for e in whole.entries[:at]:
                replay.step(e)
            again = ex.record(replay.state(random.Random(3), "all"), "the rerun after a stop in a file's key files")
            remade = [i + 1 for i, (a, b) in enumerate(zip(again.entries, again.entries[1:])) if a[0] == "U" and b[0] == "C"]
            self.assertTrue(remade)
            judge = pc.Judge(self.profile, ex.root, ex.inst.original, ex.inst.reference)
            failed = []
            for p in remade:
                replay = pc.Replay(again.directory, again.initial)
                for e in again.entries[:p]:
                    replay.step(e)
                o = judge(("%s: cut before entry %d (%s)" % (again.label, p, again.describe(p)),
                           replay.state(random.Random(p), "all")))
                failed += ["%s: %s" % (o.label, o.problem)] if o.problem else []
            # A run the disk filling up halts half way: its way out is cut too.
            label, faults = whole.stopping_faults()[0]
            halted = ex.record(None, "a run stopped by " + label, faults)
            for recording, points in ((whole, self.points), (rerun, self.rerun_points),
                                      (halted, self.rerun_points)):
                outcomes = ex.explore(recording, points // scale, self.per_point, workers=2)
                print("%s, %s: %s" % (self.profile.name, recording.label, dict(pc.figures(outcomes))),
                      file=sys.stderr)
                failed += ["%s: %s" % (o.label, o.problem) for o in outcomes if o.problem]
                self.assertGreater(len(outcomes), points // scale)
            self.assertEqual(failed, [])
        finally:
            ex.close()


class Uplift67Cuts(Cuts, unittest.TestCase):
    profile = programs.UPLIFT67


class Uplift60YesCuts(Cuts, unittest.TestCase):
    profile = programs.UPLIFT60


class Uplift60NoCuts(Cuts, unittest.TestCase):
    profile = programs.UPLIFT60_KTT


if __name__ == "__main__":
    unittest.main(verbosity=2)
