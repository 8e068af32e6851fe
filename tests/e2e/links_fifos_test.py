"""Nothing outside the installation, end to end, for each converter: a
symbolic link or a FIFO at any name a run will read, write, create or remove
(to a file elsewhere or to nothing) halts the run before any change with 5 ACCESS DENIED naming it, and a Cause
that says what is there; the installation and the file the link points to
stay byte for byte as they were, and no FIFO makes the run wait. OPTIONS.CTL
that is a FIFO, here or on PATH, is passed over as absent and the run
converts."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interrupted as ir  # noqa: E402
import programs  # noqa: E402

DUMP = "VORDANE.DMP"
# A run that hangs on a FIFO fails here instead of holding the suite.
TIMEOUT = 60
OUTSIDE_BYTES = b"outside\n"


def entries(directory):
    """Every entry but the dump report, looked at without following links
    or opening FIFOs: a file by its bytes, a link by its target."""
    out = {}
    for name in sorted(os.listdir(directory)):
        if name == DUMP:
            continue
        path = os.path.join(directory, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            out[name] = ("link", os.readlink(path))
        elif stat.S_ISFIFO(mode):
            out[name] = ("fifo",)
        elif stat.S_ISREG(mode):
            with open(path, "rb") as f:
                out[name] = f.read()
        else:
            out[name] = ("other", stat.S_IFMT(mode))
    return out


def split(name):
    base, _, ext = name.partition(".")
    return base, ext


def names_a_run_meets(profile, before, after):
    """The names a run of `profile` reads, writes, creates or removes, from
    the installation's files before and after one whole run: under each
    converted file's own name those of both layouts, its log, the key
    rebuild's run files (W for each new key file) and its duplicates report;
    under its temporary name those of the old layout and its log. Then the
    data profile UPLIFT60 only reads."""
    names = set()
    bases = {split(n)[0] for n in before}
    for base in sorted(bases):
        temporary = profile.temporary(base)
        if temporary is None:
            continue
        old = {split(n)[1] for n in before if split(n)[0] == base}
        new = {split(n)[1] for n in after if split(n)[0] == base}
        names |= {base + "." + e for e in old | new | {"LOG", "BLD", "KTP"}}
        names |= {base + ".W" + e[1:] for e in new if e.startswith("K")}
        names |= {temporary + "." + e for e in old | {"LOG"}}
    if profile is programs.UPLIFT60:
        names |= {n for n in before if split(n)[0] == "DATAPRO"}
    return sorted(names)


class Entries:
    """The cases of one converter; a subclass names its profile."""
    PROFILE = None

    @classmethod
    def setUpClass(cls):
        cls.parent = tempfile.mkdtemp(prefix="links-fifos-", dir=ir.scratch_parent())
        cls.sample = os.path.join(cls.parent, "sample")
        ir.make_sample(cls.sample, cls.PROFILE, 1, 5, 3)
        reference = os.path.join(cls.parent, "reference")
        shutil.copytree(cls.sample, reference)
        r = cls.run_in(reference)
        assert r.returncode == 0, r.stderr
        cls.names = names_a_run_meets(cls.PROFILE, os.listdir(cls.sample), os.listdir(reference))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.parent, ignore_errors=True)

    @classmethod
    def run_in(cls, directory, env=None):
        return subprocess.run([cls.PROFILE.program], cwd=directory, input=cls.PROFILE.keys, capture_output=True,
                              timeout=TIMEOUT, env=env)

    def fresh(self, label):
        """A copy of the installation, and a directory outside it."""
        case = os.path.join(self.parent, "case-" + label)
        shutil.rmtree(case, ignore_errors=True)
        inst, outside = os.path.join(case, "install"), os.path.join(case, "outside")
        shutil.copytree(self.sample, inst)
        os.mkdir(outside)
        return inst, outside

    def put_link(self, inst, outside, name):
        """A link at `name` to a file outside: the installation's own file
        moved there, if it has one (the run would work through the link),
        else a small file."""
        target = os.path.join(outside, name)
        if os.path.exists(os.path.join(inst, name)):
            shutil.move(os.path.join(inst, name), target)
        else:
            with open(target, "wb") as f:
                f.write(OUTSIDE_BYTES)
        os.symlink(target, os.path.join(inst, name))
        return "a symbolic link to " + target

    def put_dangling_link(self, inst, outside, name):
        """A link at `name` to nothing; the installation's own file, if it has one, set aside outside."""
        if os.path.exists(os.path.join(inst, name)):
            shutil.move(os.path.join(inst, name), os.path.join(outside, name))
        target = os.path.join(outside, "GONE")
        os.symlink(target, os.path.join(inst, name))
        return "a symbolic link to " + target

    def put_fifo(self, inst, outside, name):
        """A FIFO at `name`; the installation's own file, if it has one, set aside outside."""
        if os.path.exists(os.path.join(inst, name)):
            shutil.move(os.path.join(inst, name), os.path.join(outside, name))
        os.mkfifo(os.path.join(inst, name))
        return "a FIFO"

    def test_a_link_or_a_fifo_at_every_name_halts_with_5_before_any_change(self):
        self.assertGreater(len(self.names), 10)
        for put in (self.put_link, self.put_dangling_link, self.put_fifo):
            for name in self.names:
                with self.subTest(name=name, entry=put.__name__):
                    inst, outside = self.fresh(name)
                    found = put(inst, outside, name)
                    before, outside_before = entries(inst), entries(outside)
                    r = self.run_in(inst)
                    self.assertEqual(r.returncode, 255, r.stderr)
                    self.assertIn(b"ERROR CODE:5 ACCESS DENIED", r.stderr)
                    self.assertIn(os.path.join(inst, name).encode() + b"\n", r.stderr)
                    self.assertIn(("Cause: " + name + ": " + found + ", not a regular file").encode(), r.stderr)
                    self.assertIn(b"State: Nothing was changed.", r.stderr)
                    self.assertEqual(entries(inst), before)
                    self.assertEqual(entries(outside), outside_before)


class Uplift67Entries(Entries, unittest.TestCase):
    PROFILE = programs.UPLIFT67

    def test_the_converted_list_is_checked_on_a_rerun(self):
        """After a stop past DATAPRO.DAT the rerun reads the converted list:
        a link at one of its names halts before the census file is touched."""
        reference = os.path.join(self.parent, "reference")
        for name in ("DATAPRO.K01", "DATAPRO.DAT"):
            with self.subTest(name):
                inst, outside = self.fresh("rerun-" + name)
                for converted in os.listdir(reference):
                    if split(converted)[0] in ("PROFILE", "DATAPRO"):
                        shutil.copy(os.path.join(reference, converted), os.path.join(inst, converted))
                found = self.put_link(inst, outside, name)
                before, outside_before = entries(inst), entries(outside)
                r = self.run_in(inst)
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertIn(("Cause: " + name + ": " + found + ", not a regular file").encode(), r.stderr)
                self.assertIn(b"State: Nothing was changed.", r.stderr)
                self.assertEqual(entries(inst), before)
                self.assertEqual(entries(outside), outside_before)


class Uplift60Entries(Entries, unittest.TestCase):
    PROFILE = programs.UPLIFT60


class Uplift60KttEntries(Entries, unittest.TestCase):
    PROFILE = programs.UPLIFT60_KTT


class OptionsFifo(unittest.TestCase):
    """OPTIONS.CTL that is a FIFO, in the installation or on PATH, is passed
    over as absent: the run converts as it does without one."""

    def test_a_fifo_named_options_ctl_here_or_on_path_is_passed_over(self):
        parent = tempfile.mkdtemp(prefix="options-fifo-", dir=ir.scratch_parent())
        self.addCleanup(shutil.rmtree, parent, True)
        profile = programs.UPLIFT67
        sample = os.path.join(parent, "sample")
        ir.make_sample(sample, profile, 2, 5, 3)
        reference = os.path.join(parent, "reference")
        shutil.copytree(sample, reference)
        self.assertEqual(ir.run(reference, program=profile.program).returncode, 0)
        expected = entries(reference)
        bin_dir = os.path.join(parent, "bin")
        os.mkdir(bin_dir)
        os.mkfifo(os.path.join(bin_dir, "OPTIONS.CTL"))
        for where in ("here", "on PATH"):
            with self.subTest(where):
                inst = os.path.join(parent, where.replace(" ", "-"))
                shutil.copytree(sample, inst)
                if where == "here":
                    os.mkfifo(os.path.join(inst, "OPTIONS.CTL"))
                env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")}
                r = ir.run(inst, program=profile.program, env=env, timeout=TIMEOUT)
                self.assertEqual(r.returncode, 0, r.stderr)
                got = entries(inst)
                if where == "here":
                    self.assertEqual(got.pop("OPTIONS.CTL"), ("fifo",))
                masked = {n: ir.masked(n, v) if isinstance(v, bytes) else v for n, v in got.items()}
                self.assertEqual(masked, {n: ir.masked(n, v) for n, v in expected.items()})


if __name__ == "__main__":
    unittest.main()
