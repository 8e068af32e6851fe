"""UPLIFT67 on installations that a program of the product left behind: a
census file that a crash left in use inside a transaction (in-use bit set, a
per-file log beside it and the main log it names, with the before-images of
its last ADD, all naming DOS paths), and files that carry only a recovery
marker. The real program in a scratch directory, keys from a pipe."""
import fcntl
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
from uplift67_census_test import CensusInstallation, live, many  # noqa: E402
from uplift67_test import read, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
H_ATTR, H_RECOVERY = 2, 71
IN_USE = 0x0001
MAIN_LOG_DOS = "C:\\KT\\KTTRANS.TLG"


def main_log(records):
    """83-byte records: number, owner (0: a per-file log of its own), 0-terminated DOS path."""
    out = b""
    for number, owner, path in records:
        out += struct.pack("<HH", number, owner) + path.encode("latin-1").ljust(79, b"\0")
    return out


class FileLog:
    """A per-file log: the main log's path, the start trailer, then before-images with their trailers."""

    def __init__(self, main_path):
        self.raw = bytearray()
        self.add(0, main_path.encode("latin-1").ljust(79, b"\0"), 0)

    def add(self, offset, saved, number):
        self.raw += saved + struct.pack("<IHH", offset, len(saved), number)

    def undoing(self, before, after, number):
        """The images that take `after` back to `before`: the write at the end, then the changed bytes."""
        if len(after) > len(before):
            self.add(len(before), b"", number)
        n = min(len(before), len(after))
        first = next((i for i in range(n) if before[i] != after[i]), n)
        last = n
        while last > first and before[last - 1] == after[last - 1]:
            last -= 1
        if first < last:
            self.add(first, before[first:last], number)


class OtherProgram:
    """Another program of this system holding a file open: the shared read lock
    on the byte that says "open with read access", far beyond the data, which
    every open that denies reading to others meets."""
    F_OFD_SETLK = 37
    SHARE_BASE = 1 << 62

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY)
        flock = struct.pack("hhqqixxxx", fcntl.F_RDLCK, os.SEEK_SET, self.SHARE_BASE, 1, 0)
        fcntl.fcntl(self.fd, self.F_OFD_SETLK, flock)

    def end(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def leave_in_use_with_a_held_log(directory, name="PROFILE"):
    """The data file `name` marked in use, its per-file log held by another
    program; the main log names the file. Returns the holder."""
    path = os.path.join(directory, name + ".DAT")
    write(path, marked(read(path), in_use=True))
    write(os.path.join(directory, name + ".LOG"), bytes(FileLog(MAIN_LOG_DOS).raw))
    write(os.path.join(directory, "KTTRANS.TLG"), main_log([(1, 0, "C:\\KT\\%s.DAT" % name)]))
    return OtherProgram(os.path.join(directory, name + ".LOG"))


def marked(raw, in_use=False, recovery=0):
    raw = bytearray(raw)
    if in_use:
        raw[H_ATTR] |= IN_USE
    struct.pack_into("<I", raw, H_RECOVERY, recovery)
    return bytes(raw)


class LeftBehind(CensusInstallation):
    def run_program(self):
        r = subprocess.run([PROGRAM], cwd=self.dir, input=b"\r", capture_output=True, timeout=120)
        self.stderr = r.stderr
        return r.returncode

    def test_a_file_left_inside_a_transaction_is_rolled_back_and_converted(self):
        kept = many(12)
        self.install([("CENSUS", "Kings County 1880", kept)])
        before = kc.census_files(kc.CEN, kept)
        # The transaction's ADD of a thirteenth record, remarks and keys included.
        after = kc.census_files(kc.CEN, kept + [live(13, LAST_NAME="Added In Crash")])
        after["DAT"] = marked(after["DAT"], in_use=True)
        exts = ["DAT", "MEM"] + ["K%02d" % k for k in range(1, len(kc.CEN.keys) + 1)]
        numbers = {ext: n for n, ext in enumerate(exts, 1)}
        log = FileLog(MAIN_LOG_DOS)
        for ext in ["MEM", "DAT"] + exts[2:]:  # remarks first, then the record and header, then the keys
            log.undoing(before[ext], after[ext], numbers[ext])
        for ext in exts:
            write(self.path("CENSUS." + ext), after[ext])
        write(self.path("CENSUS.LOG"), bytes(log.raw))
        write(self.path("KTTRANS.TLG"),
              main_log([(numbers[e], 0 if e == "DAT" else 1, "C:\\KT\\CENSUS." + e) for e in exts]))

        self.assertEqual(self.run_program(), 0, self.stderr)
        self.assert_converted("CENSUS", kept)
        self.assertFalse(os.path.exists(self.path("CENSUS.LOG")))
        self.assertFalse(os.path.exists(self.path("KTTRANS.TLG")))
        self.assert_no_olddata()

    def test_files_with_only_a_recovery_marker_are_converted_without_waiting(self):
        slots = many(5)
        self.install([("CENSUS", "Erie County 1900", slots)])
        for name in ("PROFILE.DAT", "DATAPRO.DAT", "CENSUS.DAT"):
            write(self.path(name), marked(read(self.path(name)), recovery=0x00010203))
        self.assertEqual(self.run_program(), 0, self.stderr)
        self.assertNotIn(b"in use", self.stderr)
        self.assert_converted("CENSUS", slots)
        self.assert_datapro_unchanged_by_phase()
        self.assert_no_olddata()

    def test_a_wait_that_no_key_can_end_ends_with_70_naming_the_file(self):
        self.install([("CENSUS", "Erie County 1900", many(2))])
        holder = leave_in_use_with_a_held_log(self.dir)
        self.addCleanup(holder.end)
        before = read(self.path("PROFILE.DAT"))
        self.assertEqual(self.run_program(), 70)
        self.assertIn(self.path("PROFILE.DAT").encode() + b" is marked in use", self.stderr)
        self.assertEqual(read(self.path("PROFILE.DAT")), before)
        self.assertTrue(os.path.exists(self.path("PROFILE.LOG")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
