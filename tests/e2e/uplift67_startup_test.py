"""UPLIFT67's start and end end to end: OPTIONS.CTL and the key order it
gives, the options of our own, the DOS command line, the critical-error
prompt driven by a build whose file services fail on demand, and the exit
code of every way to end."""
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
import ktnational  # noqa: E402
from uplift67_census_test import CensusInstallation, live, many  # noqa: E402
from uplift67_test import read, snapshot, write  # noqa: E402
import tmux_session  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
FAULTY = os.environ.get("UPLIFT67_FAULTS")
ENTER, ESC = b"\r", b"\x1b"

# Code page 437: a-umlaut, o-umlaut, u-umlaut, e-acute and their capitals.
ACCENTED_LOWER, ACCENTED_UPPER = b"\x84\x94\x81\x82", b"\x8e\x99\x9a\x90"


def accented_national():
    """Letter lists with the accented letters; a collation table that ranks
    every letter with its capital and each accented letter with its plain
    one (so M\\x81LLER sorts as MULLER), and digits after letters."""
    table = list(range(256))
    for c in range(ord("a"), ord("z") + 1):
        table[c] = c - 32
    for accented, plain in zip(ACCENTED_LOWER + ACCENTED_UPPER, b"AOUEAOUE"):
        table[accented] = plain
    for d in range(10):
        table[ord("0") + d] = 0xF0 + d
    return ktnational.National(collation=table, lower=b"abcdefghijklmnopqrstuvwxyz" + ACCENTED_LOWER,
                               upper=b"ABCDEFGHIJKLMNOPQRSTUVWXYZ" + ACCENTED_UPPER)


NAMES = [b"M\x81ller", b"Miller", b"Myers", b"m\x81ller", b"\x94hlinger", b"Olsen", b"Zimmer", b"\x82tienne",
         b"Evans", b"smith", b"Smith", b"S\x9aDER"]


def accented_people(n):
    return [live(i, LAST_NAME=NAMES[i % len(NAMES)], FIRST_NAME=NAMES[(i * 5) % len(NAMES)],
                 COUNTY=[b"\x84rlen", b"Adams", b"adams", b"Erie"][i % 4], SOUNDEX=["s530", "S530", "M460"][i % 3],
                 PAGE_NUMBER=str(i % 7) + "A"[: i % 2])
            for i in range(n)]


class NationalConfiguration(CensusInstallation):
    """An installation with its own OPTIONS.CTL: every key file in its order."""

    def install_national(self, national):
        files = [("KINGS", "K\x81hn Kings 1880", accented_people(40)), ("ERIE", "erie 1900", accented_people(13)),
                 ("ADAMS", "\x8erlen Adams", many(5))]
        self.install(files)
        return files

    def assert_everything(self, files, national):
        for name, _desc, slots in files:
            expected = kc.expected_conversion(slots, national)
            for ext, want in expected.items():
                got = read(self.path(name + "." + ext))
                if ext == "DAT":
                    got = kt.without_stamp(got)
                self.assertEqual(got, want, "%s.%s" % (name, ext))
        want = [kt.PRD.record(DATA_FILE=r[0:8].decode("latin-1"), DESC=r[8:33].decode("latin-1"), SEQUENCE=0)
                for r in self.datapro]
        for n, key in enumerate(kt.PRD.keys, 1):
            self.assertEqual(read(self.path("DATAPRO.K0%d" % n)), kc.key_file(key, want, national=national),
                             "DATAPRO.K0%d" % n)
        self.assert_no_olddata()

    def test_key_files_follow_the_installations_collation_and_letters(self):
        national = accented_national()
        files = self.install_national(national)
        write(self.path("OPTIONS.CTL"), national.options_ctl())
        self.assertEqual(self.run_program(), 0, self.stderr)
        self.assert_everything(files, national)
        # The order is not the built-in one: the test would catch a run that ignored the file.
        default = kc.expected_conversion(files[0][2])
        self.assertNotEqual(read(self.path("KINGS.K01")), default["K01"])

    def test_options_ctl_found_through_path(self):
        national = accented_national()
        files = self.install_national(national)
        bin_dir = os.path.join(self.parent, "bin")
        os.mkdir(bin_dir)
        write(os.path.join(bin_dir, "options.ctl"), national.options_ctl())
        env = dict(os.environ, PATH=os.path.join(self.parent, "none") + ":" + bin_dir + ":" + os.environ["PATH"])
        r = subprocess.run([PROGRAM], cwd=self.dir, input=ENTER, capture_output=True, timeout=300, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_everything(files, national)

    def test_short_options_ctl_leaves_collation_off(self):
        # One byte short: the letter lists are loaded, the collation table is not used.
        national = accented_national()
        files = self.install_national(national)
        write(self.path("OPTIONS.CTL"), national.options_ctl()[:-1])
        self.assertEqual(self.run_program(), 0, self.stderr)
        letters_only = ktnational.National(lower=national.lower, upper=national.upper)
        self.assert_everything(files, letters_only)


class OwnOptions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-options-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_program(self, *args, keys=ESC, cwd=None):
        return subprocess.run([PROGRAM, *args], cwd=cwd or self.dir, input=keys, capture_output=True, timeout=60)

    def test_help_and_version(self):
        for help in ("--help", "-h", "/?"):
            r = self.run_program(help)
            self.assertEqual(r.returncode, 0)
            self.assertTrue(r.stdout.startswith(b"Usage: uplift67"))
            for word in (b"--dir DIR", b"--quiet", b"--version", b" 71 ", b" 2 "):
                self.assertIn(word, r.stdout)
        for version in ("--version", "-V"):
            v = self.run_program(version)
            self.assertEqual(v.returncode, 0)
            self.assertIn(b"uplift67 ", v.stdout)
            self.assertIn(b"VORDANE Version 2.1 Release 2108", v.stdout)
        self.assertEqual(os.listdir(self.dir), [])

    def test_refused_arguments_end_with_2_one_line_and_touch_nothing(self):
        inst = os.path.join(self.dir, "install")
        os.mkdir(inst)
        write(os.path.join(inst, "PROFILE.DAT"), b"not touched")
        typo = os.path.join(self.dir, "kt-typo")
        cases = (
            (("--frobnicate",), b"unknown option '--frobnicate'. Try uplift67 --help"),
            (("-v",), b"unknown option '-v'. Try uplift67 --help"),
            (("-x",), b"unknown option '-x'. Try uplift67 --help"),
            ((inst,), b"use --dir"),
            (("install",), b"use --dir"),
            ((typo,), b"'" + typo.encode() + b"' is no installation's directory (No such file or directory)"),
            (("./kt-typo",), b"is no installation's directory"),
            (("~/kt-typo",), b"is no installation's directory"),
            (("install/PROFILE.DAT",), b"(it is no directory)"),
            (("--dir",), b"needs a directory"),
        )
        for args, says in cases:
            with self.subTest(args):
                r = self.run_program(*args, keys=ENTER)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                if args[0] != "--dir":
                    self.assertIn(b"run-time values go after --", r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(sorted(os.listdir(self.dir)), ["install"])
                self.assertEqual(os.listdir(inst), ["PROFILE.DAT"])

    def test_after_two_dashes_every_word_goes_to_the_run_time(self):
        # Esc at the opening screen: the words were taken, nothing converted.
        r = self.run_program("--", "/home/nobody/kt-typo", "-x", "./here", keys=ESC)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Left without converting anything.", r.stdout)
        self.assertEqual(os.listdir(self.dir), [])

    def test_dir_converts_the_installation_there(self):
        inst = os.path.join(self.dir, "install")
        os.mkdir(inst)
        write(os.path.join(inst, "PROFILE.DAT"), kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
        records = [kt.PRS.record(DATA_FILE="ONE", DESC="One")]
        write(os.path.join(inst, "DATAPRO.DAT"), kt.data_file(kt.PRS, records))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(os.path.join(inst, "DATAPRO.K0%d" % n), kc.key_file(key, records))
        kc.write_census(inst, "ONE", kc.CEN, many(3))
        r = self.run_program("--dir", inst, keys=ENTER)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.dir), ["install"])
        self.assertEqual(kt.without_stamp(read(os.path.join(inst, "ONE.DAT"))),
                         kc.expected_conversion(many(3))["DAT"])
        missing = self.run_program("--dir", os.path.join(self.dir, "nowhere"))
        self.assertEqual(missing.returncode, 2)
        self.assertIn(b"cannot change to directory", missing.stderr)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-cmdline-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_eighteen_arguments_accepted_nineteen_refused(self):
        args = ["a%d" % i for i in range(18)]
        ok = subprocess.run([PROGRAM, *args], cwd=self.dir, input=ESC, capture_output=True, timeout=60)
        self.assertEqual(ok.returncode, 0, ok.stderr)
        refused = subprocess.run([PROGRAM, *args, "x"], cwd=self.dir, input=ESC, capture_output=True, timeout=60)
        self.assertEqual(refused.returncode, 255)
        self.assertEqual(refused.stdout, b"\r\nToo many arguments on the command line!\r\n")
        # Commas make arguments as on DOS: one shell argument of nineteen.
        commas = subprocess.run([PROGRAM, ",".join(args + ["x"])], cwd=self.dir, input=ESC, capture_output=True,
                                timeout=60)
        self.assertEqual(commas.returncode, 255)
        self.assertEqual(os.listdir(self.dir), [])

    def test_switches_and_values_are_taken(self):
        r = subprocess.run([PROGRAM, "/SL", "S=N", "first", "second", "V=5"], cwd=self.dir, input=ESC,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)


def counted_run(test, directory, keys=ENTER):
    """Runs the fault build without a fault and gives back its call counts."""
    counts = os.path.join(tempfile.mkdtemp(prefix="uplift67-counts-"), "counts")
    try:
        env = dict(os.environ, KT_FILE_FAULT_COUNTS=counts)
        r = subprocess.run([FAULTY], cwd=directory, input=keys, capture_output=True, timeout=300, env=env)
        test.assertEqual(r.returncode, 0, r.stderr)
        with open(counts) as f:
            return {name: int(n) for name, n in (line.split() for line in f)}
    finally:
        shutil.rmtree(os.path.dirname(counts), ignore_errors=True)


@unittest.skipUnless(FAULTY, "the fault-injecting build is not there")
class CriticalError(CensusInstallation):
    """The critical-error prompt driven by file services that fail on demand."""

    def setUp(self):
        super().setUp()
        self.slots = many(30)
        self.install([("KINGS", "Kings", self.slots)])
        self.before = snapshot(self.dir)
        # The last write of a fault-free run lies in the census file's phase.
        scratch = os.path.join(self.parent, "count")
        shutil.copytree(self.dir, scratch)
        self.last_write = counted_run(self, scratch)["write"]
        shutil.rmtree(scratch)

    def run_faulty(self, faults, keys):
        env = dict(os.environ, KT_FILE_FAULTS=faults)
        r = subprocess.run([FAULTY], cwd=self.dir, input=keys, capture_output=True, timeout=300, env=env)
        self.stderr = r.stderr
        return r.returncode

    def test_retry_completes_the_conversion_once_the_fault_is_gone(self):
        code = self.run_faulty("write:%d:EROFS" % self.last_write, ENTER + b"FfIX" + b"R")
        self.assertEqual(code, 0, self.stderr)
        self.assert_converted("KINGS", self.slots)
        self.assert_no_olddata()

    def test_abort_ends_with_71_and_leaves_the_old_files(self):
        code = self.run_faulty("write:%d:EROFS" % self.last_write, ENTER + b"a")
        self.assertEqual(code, 71, self.stderr)
        self.assertIn(b"Error on disk C: during write", self.stderr)
        self.assertIn(b"Write to write protected disk", self.stderr)
        self.assertIn(b"CRITICAL ERROR ABORT", self.stderr)
        old = kc.census_files(kc.CEN, self.slots)
        for ext, raw in old.items():
            self.assertEqual(read(self.path("OLDDATA." + ext)), raw, "OLDDATA." + ext)
        self.assertFalse(os.path.exists(self.path("VORDANE.DMP")))  # no halt: no dump report

    def test_a_fault_that_stays_asks_again_and_an_ended_pipe_aborts(self):
        flag = os.path.join(self.parent, "write-protected")
        write(flag, b"")
        code = self.run_faulty("write:while=%s:EROFS" % flag, ENTER + b"RR")
        self.assertEqual(code, 71, self.stderr)
        # Nothing was written: the first write already failed, and the input ended at the third question.
        self.assertEqual(read(self.path("OLDPRO.DAT")), self.before["PROFILE.DAT"])

    def test_a_failed_flush_at_close_is_never_offered_and_halts(self):
        """A fault at every close in turn: never the prompt (A would answer it
        with 71); the closes of written files halt, and the old census file stays."""
        scratch = os.path.join(self.parent, "count")
        shutil.copytree(self.dir, scratch)
        closes = counted_run(self, scratch)["close"]
        shutil.rmtree(scratch)
        halted_on_census = 0
        for n in range(1, closes + 1):
            shutil.rmtree(self.dir)
            os.mkdir(self.dir)
            for name, raw in self.before.items():
                write(self.path(name), raw)
            code = self.run_faulty("close:%d:EIO" % n, ENTER + b"A")
            self.assertIn(code, (0, 255), "close %d: %r" % (n, self.stderr))
            self.assertNotIn(b"CRITICAL ERROR ABORT", self.stderr)
            if code == 255 and b"/KINGS.DAT" in self.stderr:
                halted_on_census += 1
                self.assertEqual(read(self.path("OLDDATA.DAT")), self.before["KINGS.DAT"], "close %d" % n)
        self.assertGreater(halted_on_census, 0)


class ExitCodes(unittest.TestCase):
    """The exit code of every way to end."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="uplift67-exit-")
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def installation(self):
        write(os.path.join(self.dir, "PROFILE.DAT"),
              kt.data_file(kt.PFS, [kt.PFS.record(DATA_PATH="C:\\KT", STATE="NY")]))
        records = [kt.PRS.record(DATA_FILE="ONE", DESC="One")]
        write(os.path.join(self.dir, "DATAPRO.DAT"), kt.data_file(kt.PRS, records))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(os.path.join(self.dir, "DATAPRO.K0%d" % n), kc.key_file(key, records))
        kc.write_census(self.dir, "ONE", kc.CEN, many(3))

    @staticmethod
    def small_file_table():
        resource.setrlimit(resource.RLIMIT_NOFILE, (100, 100))
        if os.geteuid() == 0:  # root may raise its limit again
            os.setgid(65534)
            os.setuid(65534)

    def run_case(self, args, keys, preexec=None, program=PROGRAM, env=None, signal_after=None):
        p = subprocess.Popen([program, *args], cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=preexec, env=env)
        try:
            if signal_after:
                # Signalled once it waits for a key at its opening screen (its
                # handlers are in place by then), however slow the build.
                tmux_session.wait_until(lambda: tmux_session.TmuxSession._blocked_in_key_wait(p.pid), 30,
                                        pause=0.01)
                for sig in signal_after:
                    p.send_signal(sig)
                    time.sleep(0.2)
            out, err = p.communicate(keys, timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return p.returncode, out, err

    def test_every_way_to_end(self):
        cases = [
            ("Esc at the opening screen", [], ESC, {}, 0),
            ("converted", [], ENTER, {}, 0),
            ("the end of the keys reads as Esc", [], b"", {}, 0),
            ("an unknown option", ["--nonsense"], ENTER, {}, 2),
            ("a directory given plainly", ["."], ENTER, {}, 2),
            ("Ctrl+C, then Esc at the stop prompt", [], b"\x1b", {"signal_after": [signal.SIGINT]}, 70),
            ("SIGTERM", [], None, {"signal_after": [signal.SIGTERM]}, 143),
            ("too many arguments", ["a"] * 19, ESC, {}, 255),
            ("the file table", [], ESC, {"preexec": self.small_file_table}, 255),
            ("an error halt", [], ENTER, {"spoil": True}, 255),
        ]
        if FAULTY:
            cases.append(("Abort at the critical-error prompt", [], ENTER + b"A",
                          {"program": FAULTY, "env": dict(os.environ, KT_FILE_FAULTS="create:1:EROFS")}, 71))
        for label, args, keys, how, code in cases:
            with self.subTest(label):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.installation()
                if how.pop("spoil", False):
                    os.remove(os.path.join(self.dir, "ONE.K03"))
                if keys is None:  # a pipe that stays open
                    keys = b""
                got, out, err = self.run_case(args, keys, **how)
                self.assertEqual(got, code, err)
                if label == "the file table":
                    self.assertEqual(out, b"\r\nUNABLE TO ALLOCATE FILE TABLE\r\n")


if __name__ == "__main__":
    unittest.main()
