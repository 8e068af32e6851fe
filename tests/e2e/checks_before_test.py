"""What both programs check before their first change, end to end, on files
built byte by byte: records past a header's count, memo files read through,
transaction logs (an unfinished transaction rolled back first, a log that
cannot be used refused), and the names the run will create. Each case ends
with nothing lost: the installation converted with every record, or left
byte for byte as it was with a halt that names the file."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from saferuns_test import SafeRun, set_record_count  # noqa: E402
from uplift60_test import Installation, many as many60, YES  # noqa: E402
from uplift67_census_test import many  # noqa: E402
from uplift67_log_test import FileLog, main_log, marked  # noqa: E402
from uplift67_test import read, write  # noqa: E402


def snapshot_entries(directory):
    """Every entry of the directory but the dump report: the bytes of a file,
    where a symbolic link points."""
    out = {}
    for n in os.listdir(directory):
        p = os.path.join(directory, n)
        if n == "VORDANE.DMP":
            continue
        out[n] = ("link", os.readlink(p)) if os.path.islink(p) else read(p)
    return out


def rewrite_keys(directory, base, decl, records, files_of):
    """The key files of `base` as `files_of(records)` makes them."""
    made = files_of(records)
    for n in range(1, len(decl.keys) + 1):
        write(os.path.join(directory, "%s.K%02d" % (base, n)), made["K%02d" % n])


def list_keys(directory, decl, records):
    for n, key in enumerate(decl.keys, 1):
        write(os.path.join(directory, "DATAPRO.K%02d" % n), kc.key_file(key, records))


class Checks67(SafeRun):
    """UPLIFT67: each case halts before any change, the installation byte for
    byte as it was."""

    def halts(self, code, message, named, cause=None):
        before = snapshot_entries(self.dir)
        self.assertEqual(self.run_with(), 255, self.stderr)
        self.assert_halt(code, message, named)
        if cause is not None:
            self.assertRegex(self.stderr.decode("latin-1"), r"\nCause: [^\n]*" + cause)
        self.assertIn(b"State: Nothing was changed.", self.stderr)
        self.assertEqual(snapshot_entries(self.dir), before)

    def test_records_past_the_count_that_were_added_in_full(self):
        census = lambda slots: kc.census_files(kc.CEN, slots)  # noqa: E731
        # (case, the header's count, the records the key files list, cause)
        cases = [
            ("the count one short, the record in every key", 3, 4, r"THIRD\.DAT holds 1 record slot past the count "
                                                                   r"of 3 in its header \(slot 4\), and a key file "
                                                                   r"lists that record"),
            ("two records past the count, neither in a key", 2, 2, r"\(slots 3 and 4\): more than a stopped addition"),
        ]
        # In a file of 300 records, whose key files are trees of two levels
        # and more, the record past the count lies in the last leaf.
        cases.append(("the count one short of 300", 299, 300, r"\(slot 300\), and a key file lists that record"))
        for label, count, keyed, cause in cases:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.install_three()
                if keyed == 300:
                    self.slots["THIRD"] = many(300, 40)
                    kc.write_census(self.dir, "THIRD", kc.CEN, self.slots["THIRD"])
                    self.assertGreater(struct.unpack_from("<H", read(self.path("THIRD.K01")), kc.KH_DEPTH)[0], 1)
                set_record_count(self.path("THIRD.DAT"), count)
                rewrite_keys(self.dir, "THIRD", kc.CEN, self.slots["THIRD"][:keyed], census)
                self.halts(36, b"INVALID DATA FILE", "THIRD.DAT", cause)

    def test_an_entry_of_datapro_past_its_count(self):
        for label, count, keyed in (("listed by a key", 2, 3), ("two past the count", 1, 1)):
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.install_three()
                set_record_count(self.path("DATAPRO.DAT"), count)
                list_keys(self.dir, kt.PRS, self.datapro[:keyed])
                self.halts(36, b"INVALID DATA FILE", "DATAPRO.DAT", r"DATAPRO\.DAT holds")

    def test_a_memo_file_cut_short_halts_with_60_before_any_change(self):
        self.install_three()
        mem = read(self.path("SECOND.MEM"))
        write(self.path("SECOND.MEM"), mem[:len(mem) // 2])
        self.halts(60, b"INVALID MEMO FILE", "SECOND.MEM", r"run past the end of SECOND\.MEM")

    def test_a_log_whose_main_log_is_gone_halts_with_59_before_any_change(self):
        # The main log gone, or recorded outside the installation (there, it is never opened).
        for label in ("gone", "outside"):
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                self.install_three()
                outside = os.path.join(self.parent, "KTTRANS.TLG")
                recorded = "C:" + outside if label == "outside" else "C:\\KT\\KTTRANS.TLG"
                write(self.path("SECOND.DAT"), marked(read(self.path("SECOND.DAT")), in_use=True))
                write(self.path("SECOND.LOG"), bytes(FileLog(recorded).raw))
                theirs = main_log([(1, 0, "C:\\KT\\SECOND.DAT")])
                write(outside, theirs)
                self.halts(59, b"LOGOUT ALREADY ACTIVE", "SECOND.LOG", r"SECOND\.LOG is the log of an unfinished")
                self.assertEqual(read(outside), theirs)

    def appended_entry(self):
        """DATAPRO.DAT as a transaction that added an entry left it."""
        names = ["DAT"] + ["K%02d" % n for n in range(1, len(kt.PRS.keys) + 1)]
        before = {e: read(self.path("DATAPRO." + e)) for e in names}
        more = self.datapro + [kt.PRS.record(DATA_FILE="FOURTH", DESC="Fourth")]
        after = {"DAT": marked(kt.data_file(kt.PRS, more), in_use=True)}
        for n, key in enumerate(kt.PRS.keys, 1):
            after["K%02d" % n] = kc.key_file(key, more)
        return "DATAPRO", before, after

    def leave_unfinished(self, base, before, after):
        """The files of `base` as a transaction left them ({ext: bytes}), with
        the per-file log that takes them back and the main log."""
        exts = list(before)
        log = FileLog("C:\\KT\\KTTRANS.TLG")
        for n, ext in enumerate(exts, 1):
            log.undoing(before[ext], after[ext], n)
            write(self.path(base + "." + ext), after[ext])
        write(self.path(base + ".LOG"), bytes(log.raw))
        write(self.path("KTTRANS.TLG"),
              main_log([(n, 0 if e == "DAT" else 1, "C:\\KT\\%s.%s" % (base, e)) for n, e in enumerate(exts, 1)]))

    def test_a_halt_after_a_rollback_says_the_rollback_was_made(self):
        self.install_three()
        before = snapshot_entries(self.dir)
        self.leave_unfinished(*self.appended_entry())
        mem = read(self.path("SECOND.MEM"))
        write(self.path("SECOND.MEM"), mem[:len(mem) // 2])
        self.assertEqual(self.run_with(), 255, self.stderr)
        self.assert_halt(60, b"INVALID MEMO FILE", "SECOND.MEM")
        self.assertIn(b"State: Nothing was converted; the unfinished transaction that DATAPRO.LOG recorded was "
                      b"rolled back first", self.stderr)
        self.assertIn(b"What to do: nothing was converted;", self.stdout)
        after = snapshot_entries(self.dir)
        self.assertEqual(after.pop("SECOND.MEM"), mem[:len(mem) // 2])
        before.pop("SECOND.MEM")
        self.assertEqual(after, before)  # DATAPRO.* as before the transaction, its logs gone

    def test_an_unfinished_transaction_is_rolled_back_before_the_checks(self):
        """What the transaction wrote would stop the checks (a key file
        header it left scrambled: 38; an entry it appended to DATAPRO.DAT, naming
        no file: 2); rolled back first, the installation converts."""
        def scrambled_key_header():
            before = {e: read(self.path("SECOND." + e)) for e in ("DAT", "K01")}
            after = dict(before)
            after["DAT"] = marked(before["DAT"], in_use=True)
            k01 = bytearray(before["K01"])
            k01[kc.KH_CAPACITY] = 0xFF  # more entries than a node has room for
            after["K01"] = bytes(k01)
            return "SECOND", before, after

        for make in (scrambled_key_header, self.appended_entry):
            with self.subTest(make.__name__):
                self.tearDown()
                self.setUp()
                self.install_three()
                base, before, after = make()
                self.leave_unfinished(base, before, after)
                self.assertEqual(self.run_with(), 0, self.stderr)
                for name, _desc, _start in self.FILES:
                    self.assert_converted(name, self.slots[name])
                self.assert_datapro_unchanged_by_phase()
                for gone in (base + ".LOG", "KTTRANS.TLG"):
                    self.assertFalse(os.path.exists(self.path(gone)), gone)
                self.assertIn(b"was rolled back before the conversion", self.stdout)


class Checks60(Installation):
    """UPLIFT60 answered YES: the same checks over a version-5 installation."""
    FILES = [("FIRST", "First", 0), ("SECOND", "Second", 20)]

    def install_two(self):
        self.slots = {name: many60(4, start) for name, _desc, start in self.FILES}
        self.install([(name, desc, self.slots[name]) for name, desc, _ in self.FILES])

    def halts(self, code, message, named, cause):
        before = snapshot_entries(self.dir)
        self.assertEqual(self.run_program(YES), 255, self.stderr)
        self.assert_halt(code, message, named)
        self.assertRegex(self.stderr.decode("latin-1"), r"\nCause: [^\n]*" + cause)
        self.assertIn(b"State: Nothing was changed.", self.stderr)
        self.assertEqual(snapshot_entries(self.dir), before)

    def test_an_entry_of_datapro_past_its_count_listed_by_a_key(self):
        self.install_two()
        set_record_count(self.path("DATAPRO.DAT"), 1)
        self.halts(36, b"INVALID DATA FILE", "DATAPRO.DAT", r"\(slot 2\), and a key file lists that record")

    def test_a_log_whose_main_log_is_gone_halts_with_59_before_any_change(self):
        self.install_two()
        write(self.path("SECOND.LOG"), bytes(FileLog("C:\\KT\\KTTRANS.TLG").raw))
        self.halts(59, b"LOGOUT ALREADY ACTIVE", "SECOND.LOG", r"SECOND\.LOG is the log of an unfinished")

    def test_an_entry_at_a_name_the_new_layout_adds(self):
        """The version-6 file has a memo file and a sixth key file that the
        old one has not: an entry at either name (a link that leads nowhere,
        a stray file) halts before SECOND.DAT is moved to KTTEMP."""
        # A link is refused as no regular file of the installation; a stray
        # file as an entry the new layout would have to replace.
        cases = [("SECOND.MEM", lambda p: os.symlink(os.path.join(self.parent, "nowhere"), p),
                  r"SECOND\.MEM: a symbolic link to [^\n]*, not a regular file of the installation"),
                 ("SECOND.K06", lambda p: write(p, b"stray"), r"SECOND\.K06 is there already \(a file\)")]
        for name, make, cause in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.install_two()
                make(self.path(name))
                self.halts(5, b"ACCESS DENIED", name, cause)
                self.assertFalse(os.path.exists(self.path("KTTEMP.DAT")))

    def test_the_list_counted_whole_converts(self):
        """The same installation with nothing in the way converts every record."""
        self.install_two()
        self.assertEqual(self.run_program(YES), 0, self.stderr)
        for name, _desc, _start in self.FILES:
            self.assert_converted(name, self.slots[name])


if __name__ == "__main__":
    unittest.main(verbosity=2)
