"""What UPLIFT67 tells the user beside its screens, keys from a pipe: the
end-of-run lines on standard output, the plain "Cause:" line below the halt
message on standard error, the refusal of a terminal that cannot show the
screens, and make_sample's options."""
import os
import pty
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import ktcensus as kc  # noqa: E402
import ktformat as kt  # noqa: E402
from tmux_session import wait_until  # noqa: E402
from uplift67_test import DATAPROS, PROFILES, Installation, snapshot, write  # noqa: E402

PROGRAM = os.environ.get("UPLIFT67", "uplift67")
UPLIFT60 = os.environ.get("UPLIFT60", "uplift60")
MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE", "make_sample")
KTFILE = os.environ.get("KTFILE", "ktfile")
ENTER, ESC = b"\r", b"\x1b"


class Scratch(Installation):
    def sample(self, *args):
        subprocess.run([MAKE_SAMPLE, "--dir", self.dir, *args], check=True, capture_output=True, timeout=120)

    def install(self, datapros=DATAPROS, census=True):
        """A version-6 installation: the profile, DATAPRO.DAT and an empty census file per entry."""
        write(self.path("PROFILE.DAT"), kt.data_file(kt.PFS, PROFILES))
        write(self.path("DATAPRO.DAT"), kt.data_file(kt.PRS, datapros))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, datapros))
        for r in datapros if census else ():
            kc.write_empty_file(self.dir, r[0:8].decode("latin-1").rstrip(), kt.CEN)

    def run_told(self, keys=ENTER, args=(), **kw):
        r = subprocess.run([PROGRAM, *args], cwd=self.dir, input=keys, capture_output=True, timeout=120, **kw)
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


class EndOfRun(Scratch):
    def test_converted_run_lists_every_file_and_the_time(self):
        self.install()
        code, out, _ = self.run_told()
        self.assertEqual(code, 0)
        lines = out.splitlines()
        self.assertEqual(lines[0], "Converted PROFILE.DAT: 1 record; 2 records left out: "
                                   "the profile keeps only the first record of the old one.")
        self.assertEqual(lines[1], "Converted DATAPRO.DAT: 3 records.")
        self.assertEqual(lines[2], "Converted CENSUS.DAT (Kings County 1880): 0 records, 5 key files rebuilt.")
        self.assertEqual(len(lines), 6)
        self.assertRegex(lines[5], r"^Done: 3 census files with 0 records converted, in \d+\.\d seconds\.$")

    def test_record_counts_and_left_out_data_profile_entries(self):
        datapros = [kt.PRS.record(DATA_FILE="KINGS", DESC="Kings 1880"),
                    kt.PRS.record(DATA_FILE="kings", DESC="Kings again")]
        write(self.path("PROFILE.DAT"), kt.data_file(kt.PFS, PROFILES[:1]))
        write(self.path("DATAPRO.DAT"), kt.data_file(kt.PRS, datapros))
        for n, key in enumerate(kt.PRS.keys, 1):
            write(self.path("DATAPRO.K0%d" % n), kc.key_file(key, datapros))
        kc.write_census(self.dir, "KINGS", kc.CEN, [kc_live(n) for n in range(7)])
        code, out, _ = self.run_told()
        self.assertEqual(code, 0)
        self.assertIn("Converted PROFILE.DAT: 1 record.\n", out)
        self.assertIn("Converted DATAPRO.DAT: 1 record; 1 record left out: each names the same census file or "
                      "description as an earlier entry (letter case aside).\n", out)
        self.assertIn("Converted KINGS.DAT (Kings 1880): 7 records, 5 key files rebuilt.\n", out)
        self.assertIn("Done: 1 census file with 7 records converted", out)

    def test_names_as_listed_and_code_page_437_in_the_terminals_encoding(self):
        datapros = [kt.PRS.record(DATA_FILE="FOO.CEN", DESC="Caf\x82 M\x81ller"),
                    kt.PRS.record(DATA_FILE="BAR", DESC="Bar")]
        self.install(datapros, census=False)
        kc.write_empty_file(self.dir, "FOO", kt.CEN)
        os.rename(self.path("FOO.DAT"), self.path("FOO.CEN"))
        kc.write_empty_file(self.dir, "BAR", kt.CEN)
        r = subprocess.run([PROGRAM], cwd=self.dir, input=ENTER, capture_output=True, timeout=120,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode("utf-8")  # valid UTF-8 throughout
        self.assertIn("Converted FOO.CEN (Caf\u00e9 M\u00fcller): 0 records, 5 key files rebuilt.\n", out)
        self.assertIn("Converted BAR.DAT (Bar): 0 records", out)
        self.assertNotIn("FOO.CEN.DAT", out)

    def test_a_halt_names_code_page_437_files_in_the_terminals_encoding(self):
        # A listed census file that is gone, its name with a code page 437 letter.
        self.install([kt.PRS.record(DATA_FILE="M\x9aLLER", DESC="M\x81ller 1880")], census=False)
        for locale, name in (("C.UTF-8", "M\u00dcLLER.DAT".encode("utf-8")), ("C", b"M?LLER.DAT")):
            with self.subTest(locale):
                r = subprocess.run([PROGRAM], cwd=self.dir, input=ENTER, capture_output=True, timeout=120,
                                   env=dict(os.environ, LC_ALL=locale))
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertIn(b"ERROR CODE:2 FILE NOT FOUND", r.stderr)
                self.assertIn(name, r.stderr)
                self.assertNotIn(b"\x9a", r.stderr + r.stdout)
                if locale == "C":
                    self.assertTrue(all(b < 0x80 for b in r.stderr + r.stdout), r.stderr)

    def test_ktfile_reports_in_the_terminals_encoding(self):
        self.install([kt.PRS.record(DATA_FILE="M\x9aLLER", DESC="M\x81ller 1880")], census=False)
        r = subprocess.run([KTFILE, "check", self.dir], capture_output=True, timeout=120,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(r.returncode, 1, r.stderr)
        out = r.stdout.decode("utf-8")  # valid UTF-8 throughout
        self.assertIn("  M\u00dcLLER.DAT    missing\n", out)

    def test_esc_leaves_and_says_so(self):
        self.install()
        before = snapshot(self.dir)
        code, out, err = self.run_told(ESC)
        self.assertEqual((code, out, err), (0, "Left without converting anything.\n", ""))
        self.assertEqual(snapshot(self.dir), before)

    def test_quiet_prints_nothing_but_errors(self):
        self.install()
        self.assertEqual(self.run_told(args=["--quiet"]), (0, "", ""))
        self.assertEqual(self.run_told(args=["--quiet"]), (0, "", ""))  # nothing left to do
        shutil.rmtree(self.dir)
        os.mkdir(self.dir)
        self.install([kt.PRS.record(DATA_FILE="GHOST", DESC="Not there")], census=False)
        code, out, err = self.run_told(args=["--quiet"])
        self.assertEqual((code, out), (255, ""))
        self.assertIn("ERROR CODE:2 FILE NOT FOUND", err)
        self.assertIn("Cause: ", err)
        self.assertIn("State: Nothing was changed.", err)

    def test_second_run_has_nothing_to_do(self):
        self.install()
        self.assertEqual(self.run_told()[0], 0)
        self.assertEqual(self.run_told(), (0, "uplift67: every file is converted already; nothing was changed.\n", ""))

    def test_halted_run_says_what_was_converted_and_what_to_do(self):
        # A file size limit makes the second census file's conversion fail
        # half way, after the checks and the first census file.
        self.install([kt.PRS.record(DATA_FILE="SMALL", DESC="Small"), kt.PRS.record(DATA_FILE="LARGE", DESC="Large"),
                      kt.PRS.record(DATA_FILE="ADAMS", DESC="Adams 1850")], census=False)
        kc.write_census(self.dir, "SMALL", kc.CEN, [kc_live(n) for n in range(3)])
        kc.write_census(self.dir, "LARGE", kc.CEN, [kc_live(n) for n in range(1500)])
        kc.write_empty_file(self.dir, "ADAMS", kt.CEN)

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, 200_000))

        code, out, err = self.run_told(preexec_fn=limit)
        self.assertEqual(code, 255, err)
        lines = out.splitlines()
        self.assertEqual(lines[:3], ["Converted PROFILE.DAT: 1 record; 2 records left out: "
                                     "the profile keeps only the first record of the old one.",
                                     "Converted DATAPRO.DAT: 3 records.",
                                     "Converted SMALL.DAT (Small): 3 records, 5 key files rebuilt."])
        self.assertEqual(lines[3:], ["Stopped by an error while converting LARGE.DAT: it is not converted.",
                                     "Not reached: 1 census file.",
                                     "What to do: run uplift67 again: it finishes the conversion from the files "
                                     "as they are on disk."])
        self.assertIn("Cause: ", err)
        self.assertTrue(err.rstrip("\n").endswith("Run uplift67 again to finish."), err)

    def test_stopped_run_says_so(self):
        self.sample("--files", "2", "--records", "60000")
        p = subprocess.Popen([PROGRAM], cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            p.stdin.write(ENTER)
            p.stdin.close()  # the stop prompt then reads Esc: stop
            p.stdin = None
            self.assertTrue(wait_until(lambda: os.path.exists(self.path("OLDDATA.DAT")), 60, pause=0.01))
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertEqual(p.returncode, 70, err)
        text = out.decode("latin-1")
        self.assertIn("Converted PROFILE.DAT", text)
        self.assertRegex(text, r"Stopped at your request while converting \w+\.DAT: it is not converted\.\n")
        self.assertIn("What to do: ", text)


def kc_live(n):
    from uplift67_census_test import live
    return live(n)


class PlainLines(Scratch):
    """Each plain line below the halt message, which stays as the product has it."""

    def halt(self, keys=ENTER, **kw):
        code, out, err = self.run_told(keys, **kw)
        self.assertEqual(code, 255, err)
        lines = err.splitlines()
        self.assertTrue(lines[0].startswith("VORDANE Version 2.1 Release 2108 "), err)
        self.assertTrue(lines[2].startswith("ERROR CODE:"), err)
        self.assertTrue(lines[3].startswith("DOS ERROR :"), err)
        self.assertEqual(len(lines), 6, err)
        self.assertTrue(lines[4].startswith("Cause: "), err)
        self.assertTrue(lines[5].startswith("State: "), err)
        self.state = lines[5]
        return lines[1], lines[2], lines[3], lines[4][len("Cause: "):]

    def test_files_in_the_wrong_versions_are_named_with_the_version_they_are_in(self):
        # A census file converted out of order: the run refuses before it
        # changes anything, and the cause says which version each file is in.
        self.install([kt.PRS.record(DATA_FILE="CENSUS", DESC="Kings County 1880")], census=False)
        kc.write_census(self.dir, "CENSUS", kc.CNW, [])
        text, code, _, cause = self.halt()
        self.assertEqual(code, "ERROR CODE:47 INVALID RECORD DECLARATION")
        self.assertIn("CENSUS.DAT is already version 7: it has been converted before", cause)
        self.assertEqual(self.state, "State: Nothing was changed.")

    def test_file_from_before_version_6_says_run_uplift60_first(self):
        self.sample("--version", "5", "--files", "1", "--records", "5")
        text, code, _, cause = self.halt()
        self.assertEqual(code, "ERROR CODE:47 INVALID RECORD DECLARATION")
        census = [n for n in os.listdir(self.dir) if n.endswith(".DAT") and n not in ("PROFILE.DAT", "DATAPRO.DAT")]
        self.assertIn(census[0] + " is older than version 6: run uplift60 first, then uplift67", cause)

    def test_missing_key_file_is_named_not_its_data_file(self):
        self.install()
        os.remove(self.path("ERIE.K03"))
        text, code, dos, cause = self.halt()
        self.assertEqual((os.path.basename(text), code), ("ERIE.DAT", "ERROR CODE:46 KEY FILE MUST BE REBUILT"))
        self.assertEqual(cause, "the key file ERIE.K03 of ERIE.DAT: No such file or directory.")

    def test_missing_census_file_is_named(self):
        self.install([kt.PRS.record(DATA_FILE="GHOST", DESC="Not there")], census=False)
        text, code, _, cause = self.halt()
        self.assertEqual((os.path.basename(text), code), ("GHOST.DAT", "ERROR CODE:2 FILE NOT FOUND"))
        self.assertEqual(cause, "GHOST.DAT: No such file or directory.")
        self.assertEqual(self.state, "State: Nothing was changed.")

    def test_invalid_name_in_datapro_is_shown_with_escapes(self):
        self.install([kt.PRS.record(DATA_FILE="AB\x01C/D", DESC="Broken")], census=False)
        before = snapshot(self.dir)
        _, _, _, cause = self.halt()
        self.assertEqual(cause, 'DATAPRO.DAT lists the census file "AB\\x01C/D", which is not a valid file name '
                                '(1 to 8 letters or digits, with an optional extension); correct that entry, '
                                'or remove it.')
        self.assertEqual(sorted(snapshot(self.dir)), sorted(list(before) + ["VORDANE.DMP"]))

    def test_full_disk_says_no_space_left_on_device(self):
        # A small file system of its own, in a mount namespace of its own
        # that goes with the process.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare to mount a small file system")
        self.sample("--files", "1", "--records", "2000")
        used = sum(os.path.getsize(self.path(n)) for n in os.listdir(self.dir))
        disk = tempfile.mkdtemp(prefix="uplift67-disk-")
        self.addCleanup(shutil.rmtree, disk, True)
        script = 'mount -t tmpfs -o size="$1" tmpfs "$2" || exit 99; cp -a "$3"/. "$2"/ && cd "$2" && exec "$4"'
        r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                            str((used + 65536) // 4096 * 4096), disk, self.dir, os.path.abspath(PROGRAM)],
                           input=ENTER, capture_output=True, timeout=120)
        if r.returncode == 99:
            self.skipTest("mounting is not allowed here")
        err = r.stderr.decode("latin-1")
        self.assertEqual(r.returncode, 255, err)
        self.assertIn("ERROR CODE:5 ACCESS DENIED\n", err)
        self.assertRegex(err, r"\nCause: [^\n]*No space left on device\.\nState: ")

    def test_write_refused_by_the_system_gives_its_own_words(self):
        # A file size limit stands in for a full disk: the write fails with
        # the system's own error, which the DOS code cannot tell apart.
        self.sample("--files", "1", "--records", "3000")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, 200_000))

        text, code, _, cause = self.halt(preexec_fn=limit)
        self.assertEqual(code, "ERROR CODE:5 ACCESS DENIED")
        self.assertTrue(cause.endswith(": File too large."), cause)


class Uplift60Lines(Scratch):
    """UPLIFT60 tells the same: what it converted, and why it halted."""

    def run60(self, keys=b"Y\n"):
        r = subprocess.run([UPLIFT60], cwd=self.dir, input=keys, capture_output=True, timeout=120)
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")

    def test_converted_then_a_second_run_has_nothing_to_do(self):
        self.sample("--version", "5", "--files", "2", "--records", "10")
        code, out, _ = self.run60()
        self.assertEqual(code, 0)
        lines = out.splitlines()
        self.assertEqual(len(lines), 3, out)
        self.assertRegex(lines[0], r"^Converted \w+\.DAT \(\w+ County 1850\): \d+ records, 6 key files rebuilt\.$")
        self.assertRegex(lines[2], r"^Done: 2 census files with \d+ records converted, in \d+\.\d seconds\.$")
        self.assertEqual(self.run60(), (0, "uplift60: every file is converted already; nothing was changed.\n", ""))

    def test_missing_census_file_halts_before_anything_changes(self):
        self.sample("--version", "5", "--files", "2", "--records", "10")
        for n in [n for n in os.listdir(self.dir) if n.startswith("ERIE")]:
            os.remove(self.path(n))
        code, out, err = self.run60()
        self.assertEqual(code, 255)
        self.assertEqual(out, "Stopped by an error: nothing was converted.\nWhat to do: nothing was changed; put "
                              "right what the message above says and run uplift60 again.\n")
        self.assertIn("ERROR CODE:2 FILE NOT FOUND\nDOS ERROR :0 \nCause: ", err)
        self.assertIn(": No such file or directory.\nState: Nothing was changed.\n", err)

    def test_esc_and_quiet(self):
        self.sample("--version", "4", "--records", "10")
        self.assertEqual(self.run60(ESC), (0, "Left without converting anything.\n", ""))
        r = subprocess.run([UPLIFT60, "--quiet"], cwd=self.dir, input=b"N\n", capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))


class Terminals(Scratch):
    """A terminal that cannot place the cursor, with keys from it, is refused
    before any file is touched; with keys from a pipe the program runs."""

    def run_on_terminal(self, env):
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([PROGRAM], cwd=self.dir, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env)
            try:
                _, err = p.communicate(timeout=30)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
        finally:
            os.close(slave)
            os.close(master)
        return p.returncode, err.decode()

    def test_terminals_that_cannot_show_the_screens(self):
        cases = {"dumb": "the terminal TERM=dumb cannot place the cursor",
                 "no-such-terminal-kt": "the terminal type TERM=no-such-terminal-kt is not in the terminfo database",
                 None: "TERM is not set"}
        self.install()
        before = snapshot(self.dir)
        for term, why in cases.items():
            with self.subTest(term=term):
                env = {k: v for k, v in os.environ.items() if k != "TERM"}
                if term:
                    env["TERM"] = term
                code, err = self.run_on_terminal(env)
                self.assertEqual(code, 2)
                self.assertTrue(err.startswith("uplift67: " + why), err)
                self.assertEqual(snapshot(self.dir), before)

    def test_keys_from_a_pipe_run_without_drawing(self):
        self.install()
        env = dict(os.environ, TERM="dumb")
        code, out, _ = self.run_told(env=env)
        self.assertEqual(code, 0)
        self.assertIn("Converted DATAPRO.DAT", out)


class SampleOptions(Scratch):
    def test_options(self):
        occupied = tempfile.mkdtemp(prefix="uplift67-occupied-")
        self.addCleanup(shutil.rmtree, occupied, True)
        write(os.path.join(occupied, "NOTES.TXT"), b"keep me")
        cases = [
            ([], 2, "--dir DIR is required"),
            (["--help"], 0, "Usage: kintally-make-sample --dir DIR"),
            (["--version"], 0, "kintally-make-sample 2.1\n"),
            (["--dir", self.dir, "--version"], 0, "kintally-make-sample 2.1\n"),
            (["--dir", self.dir, "--records", "0"], 2, "--records is a whole number from 1 up, not '0'"),
            (["--dir", self.dir, "--records", "ten"], 2, "--records is a whole number from 1 up, not 'ten'"),
            (["--dir", self.dir, "--version", "7"], 2, "--version is 6 (version 6.x), 5 (version 5.x) or 4"),
            (["--dir", self.dir, "--colour"], 2, "unknown option '--colour'"),
            (["--dir", occupied], 2, "already holds files"),
            (["--dir", occupied, "--force", "--files", "1", "--records", "3"], 0, ""),
        ]
        for args, want, text in cases:
            with self.subTest(args=args):
                r = subprocess.run([MAKE_SAMPLE, *args], capture_output=True, text=True, timeout=60,
                                   cwd=self.dir)
                self.assertEqual(r.returncode, want, r.stderr)
                self.assertIn(text, r.stdout + r.stderr)
        self.assertEqual(os.listdir(self.dir), [], "nothing written by a refused run")
        self.assertIn("NOTES.TXT", os.listdir(occupied))
        self.assertIn("PROFILE.DAT", os.listdir(occupied))


if __name__ == "__main__":
    unittest.main(verbosity=2)
