"""ktfile repair and ktfile adopt, the two commands that write, end to end: a
damaged installation repaired, then verified and converted by UPLIFT67 to the
same bytes as an undamaged copy; a single-file installation taken from before
version 5 through UPLIFT60 (NO), adopt and UPLIFT67 to version 7."""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from uplift67_census_test import deleted, live  # noqa: E402
from uplift67_test import read, write  # noqa: E402

KTFILE = os.environ.get("KTFILE", "ktfile")
UPLIFT67 = os.environ.get("UPLIFT67", "uplift67")
UPLIFT60 = os.environ.get("UPLIFT60", "uplift60")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")

# A census file with a deleted slot inside (the free chain) and a live last slot.
SLOTS = [live(i) for i in range(9)] + [deleted(1)] + [live(i) for i in range(20, 24)]
# One whose last slot is deleted and heads the free chain 14 -> 13 -> 7.
DELETED_LAST = [live(i) for i in range(6)] + [deleted(1)] + [live(i) for i in range(10, 15)] + [deleted(2), deleted(3)]


def run(args, cwd, keys=None):
    return subprocess.run(args, cwd=cwd, input=keys, capture_output=True, timeout=300)


def install(directory, slots):
    os.makedirs(directory)
    write(os.path.join(directory, "PROFILE.DAT"), kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
    datapro = [kt.PRS.record(DATA_FILE="TOWN", DESC="Town of Erie 1880")]
    write(os.path.join(directory, "DATAPRO.DAT"), kt.data_file(kt.PRS, datapro))
    for n, key in enumerate(kt.PRS.keys, 1):
        write(os.path.join(directory, "DATAPRO.K0%d" % n), kc.key_file(key, datapro))
    kc.write_census(directory, "TOWN", kc.CEN, slots)


def converted(directory):
    """The files of a converted installation, change stamps zeroed."""
    return {n: kt.without_stamp(read(os.path.join(directory, n))) if n.endswith(".DAT") else
            read(os.path.join(directory, n)) for n in sorted(os.listdir(directory))}


def remove_key(directory):
    os.remove(os.path.join(directory, "TOWN.K03"))


def damage_key_header(directory):
    path = os.path.join(directory, "TOWN.K02")
    raw = bytearray(read(path))
    raw[0:24] = b"\xff" * 24
    write(path, bytes(raw))


def truncate_data(directory):
    path = os.path.join(directory, "TOWN.DAT")
    write(path, read(path)[:-100])


def count_one_slot_less(directory):
    """The header as a stop between a record's write and its header's leaves it."""
    path = os.path.join(directory, "TOWN.DAT")
    raw = bytearray(read(path))
    for at in (kt.H_RECORDS, kt.H_LAST):
        struct.pack_into("<I", raw, at, struct.unpack_from("<I", raw, at)[0] - 1)
    write(path, bytes(raw))


class Repair(unittest.TestCase):
    def setUp(self):
        self.parent = tempfile.mkdtemp(prefix="ktfile-repair-")

    def tearDown(self):
        shutil.rmtree(self.parent, ignore_errors=True)

    def check_repair(self, damage, reference_slots, changed, slots=SLOTS, halts=True):
        """Damages an installation of `slots`, repairs it, and converts it and
        an undamaged installation of `reference_slots`: the same bytes."""
        damaged, reference = os.path.join(self.parent, "damaged"), os.path.join(self.parent, "reference")
        install(damaged, slots)
        install(reference, reference_slots)
        damage(damaged)
        before = {n: read(os.path.join(damaged, n)) for n in os.listdir(damaged)}
        self.assertEqual(run([KTFILE, "verify", "."], damaged).returncode, 1, "the damage is seen")
        r = run([KTFILE, "check", "."], damaged)
        self.assertEqual(r.returncode, 1 if halts else 0, r.stdout)
        if halts:
            self.assertIn("ktfile repair %s would mend it" % os.path.join(damaged, "TOWN.DAT"),
                          r.stdout.decode())

        r = run([KTFILE, "repair", "TOWN.DAT"], damaged)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(run([KTFILE, "verify", "."], damaged).returncode, 0)
        # The files replaced are kept unchanged in the folder the repair names.
        folders = [n for n in os.listdir(damaged) if n.startswith("repair-")]
        self.assertEqual(len(folders), 1)
        self.assertIn(folders[0] + "/", r.stdout.decode())
        kept = os.path.join(damaged, folders[0])
        self.assertEqual(sorted(os.listdir(kept)), sorted(changed))
        for name in changed:
            self.assertEqual(read(os.path.join(kept, name)), before[name], name)
        # The key files are those of the records the data file keeps.
        want = kc.census_files(kc.CEN, reference_slots)
        for k in range(1, len(kc.CEN.keys) + 1):
            self.assertEqual(read(os.path.join(damaged, "TOWN.K%02d" % k)), want["K%02d" % k], "TOWN.K%02d" % k)
        self.assertEqual(kt.without_stamp(read(os.path.join(damaged, "TOWN.DAT"))), kt.without_stamp(want["DAT"]))
        shutil.rmtree(kept)
        cut = before["TOWN.DAT"][len(want["DAT"]):]
        if cut:
            self.assertEqual(read(os.path.join(damaged, "TOWN.CUT")), cut)
            os.remove(os.path.join(damaged, "TOWN.CUT"))

        for d in (damaged, reference):
            r = run([UPLIFT67], d, b"\r")
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(converted(damaged), converted(reference))

    def test_missing_key_file(self):
        self.check_repair(remove_key, SLOTS, ["TOWN.K%02d" % k for k in (1, 2, 4, 5, 6)])

    def test_damaged_key_header(self):
        self.check_repair(damage_key_header, SLOTS, ["TOWN.K%02d" % k for k in range(1, 7)])

    def test_truncated_data_file(self):
        # The last slot is cut: the reference is the installation without it.
        self.check_repair(truncate_data, SLOTS[:-1], ["TOWN.DAT"] + ["TOWN.K%02d" % k for k in range(1, 7)])

    def test_truncated_inside_the_head_of_the_free_chain(self):
        # The chain's head is cut away: the deleted slots left are chained highest first.
        self.check_repair(truncate_data, DELETED_LAST[:-1], ["TOWN.DAT"] + ["TOWN.K%02d" % k for k in range(1, 7)],
                          slots=DELETED_LAST)

    def test_header_counting_one_slot_less(self):
        # A record whose header's count was lost (its keys list it): the
        # conversion halts on it, and the repair counts it in, losing nothing.
        self.check_repair(count_one_slot_less, SLOTS, ["TOWN.DAT"] + ["TOWN.K%02d" % k for k in range(1, 7)])

    def test_refusals_change_nothing(self):
        d = os.path.join(self.parent, "install")
        install(d, SLOTS)
        truncate_data(d)
        before = {n: read(os.path.join(d, n)) for n in os.listdir(d)}
        with open(os.path.join(d, "TOWN.CUT"), "wb"):
            pass
        before["TOWN.CUT"] = b""
        cases = [
            (["repair", "TOWN.DAT"], "TOWN.CUT is there already"),  # a cut slot never overwrites a file
            (["repair", "NOPE.DAT"], "no such file"),
            (["repair"], "name one data file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run([KTFILE, *args], d)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr.decode())
                self.assertEqual({n: read(os.path.join(d, n)) for n in os.listdir(d)}, before)

    def test_refused_while_a_conversion_holds_the_lock(self):
        d = os.path.join(self.parent, "install")
        install(d, SLOTS)
        remove_key(d)
        fd = os.open(d, os.O_RDONLY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            r = run([KTFILE, "repair", "TOWN.DAT"], d)
        finally:
            os.close(fd)
        self.assertEqual(r.returncode, 1)
        self.assertIn("another conversion is running", r.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(d, "TOWN.K03")))


class Adopt(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ktfile-adopt-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def live_records(self, name):
        h, recs = kt.parse(read(os.path.join(self.dir, name)))
        return h, [data for status, _link, data in recs if not status & 0x10]

    def test_single_file_installation_to_version_7(self):
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, "--version", "4", "--records", "40", "--mixed-case"],
                       check=True, capture_output=True)
        # check gives the whole way: UPLIFT60 answered NO, adopt, UPLIFT67.
        r = run([KTFILE, "check", "."], self.dir)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout.decode(), r"KTT\.DAT +census file before version 6")
        self.assertIn("Needs: UPLIFT60 answered NO (it converts the single census file KTT.DAT), then ktfile adopt",
                      r.stdout.decode())
        r = run([KTFILE, "adopt", "."], self.dir)
        self.assertEqual(r.returncode, 1, "before UPLIFT60 there is nothing to adopt")
        self.assertIn("run uplift60 and answer NO first", r.stderr.decode())
        self.assertEqual(run([UPLIFT60], self.dir, b"n\n").returncode, 0)
        h, v6 = self.live_records("KTT.DAT")
        self.assertEqual(h["prefix"], "CEN")

        r = run([KTFILE, "check", "."], self.dir)
        self.assertEqual(r.returncode, 1, "UPLIFT67 would halt before adopt")
        self.assertIn("Needs: ktfile adopt", r.stdout.decode())
        r = run([KTFILE, "adopt", "."], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run([KTFILE, "check", "."], self.dir)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("Needs: UPLIFT67 (version 6 to version 7).", r.stdout.decode())
        datapro = [kt.PRS.record(DATA_FILE="KTT", DESC="CENSUS DATA FILE")]
        self.assertEqual(kt.without_stamp(read(os.path.join(self.dir, "DATAPRO.DAT"))),
                         kt.without_stamp(kt.data_file(kt.PRS, datapro)))
        for n, key in enumerate(kt.PRS.keys, 1):
            self.assertEqual(read(os.path.join(self.dir, "DATAPRO.K0%d" % n)), kc.key_file(key, datapro))
        self.assertEqual(run([KTFILE, "verify", "."], self.dir).returncode, 0)
        r = run([KTFILE, "adopt", "."], self.dir)
        self.assertEqual(r.returncode, 1, "a second adopt writes nothing")
        self.assertIn("has a DATAPRO.DAT already", r.stderr.decode())

        r = run([UPLIFT67], self.dir, b"\r")
        self.assertEqual(r.returncode, 0, r.stderr)
        h, v7 = self.live_records("KTT.DAT")
        self.assertEqual(h["prefix"], "CNW")
        self.assertEqual(v7, [kc.converted(d, seq) for seq, d in enumerate(v6, 1)])
        self.assertEqual(run([KTFILE, "verify", "."], self.dir).returncode, 0)

    def test_missing_profile_is_written(self):
        os.makedirs(os.path.join(self.dir, "x"))
        d = os.path.join(self.dir, "x")
        kc.write_census(d, "KTT", kc.CEN, [live(i) for i in range(5)])
        r = run([KTFILE, "adopt", d], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(kt.without_stamp(read(os.path.join(d, "PROFILE.DAT"))),
                         kt.without_stamp(kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="", STATE="")])))
        r = run([UPLIFT67], d, b"\r")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.live_records("x/KTT.DAT")[0]["prefix"], "CNW")


if __name__ == "__main__":
    unittest.main(verbosity=2)
