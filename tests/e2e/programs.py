"""The converters the reliability harnesses drive, each as a profile: its
program and fault-injecting build, the keys that make it convert, the sample
installation it converts, and the temporary names its old files are moved
aside under. The fault runs, the crash runs and the signal tests take a
profile and work the same way for each."""
import os
from dataclasses import dataclass


@dataclass(frozen=True)
class Profile:
    name: str
    program: str          # the program's path
    faulty: str           # its fault-injecting build's path
    keys: bytes           # keys from a pipe that make it convert (the end of the input follows)
    sample: tuple         # make_sample's arguments for the installation it converts, beside --dir
    # The temporary name each file the program converts is moved aside under,
    # by the file's name without extension; `census_temp` for the census files.
    own_temps: tuple      # ((base, temporary name), ...)
    census_temp: str
    # Files of the installation the program never changes.
    kept: tuple
    # In a terminal: text of the opening screen, the tmux keys that start the
    # conversion, and a text on the screen while it converts.
    opening: str
    terminal_keys: tuple
    converting: str

    def temporary(self, base):
        """The temporary name of file `base`, None for a file the program never moves."""
        if base in self.kept:
            return None
        return dict(self.own_temps).get(base, self.census_temp)

    @property
    def temporaries(self):
        return {t for _b, t in self.own_temps} | {self.census_temp}

    def sample_args(self, files, records, seed):
        return [*self.sample, "--files", str(files), "--records", str(records), "--seed", str(seed)]


UPLIFT67 = Profile(
    name="uplift67",
    program=os.environ.get("UPLIFT67", "uplift67"),
    faulty=os.environ.get("UPLIFT67_FAULTS", "uplift67_faults"),
    keys=b"\r",
    sample=(),
    own_temps=(("PROFILE", "OLDPRO"), ("DATAPRO", "DATPOLD")),
    census_temp="OLDDATA",
    kept=(),
    opening="CONVERT KINTALLY FILES",
    terminal_keys=("Enter",),
    converting="CONVERTING",
)

# UPLIFT60 on an installation of version 5: YES, every file DATAPRO.DAT lists.
UPLIFT60 = Profile(
    name="uplift60",
    program=os.environ.get("UPLIFT60", "uplift60"),
    faulty=os.environ.get("UPLIFT60_FAULTS", "uplift60_faults"),
    keys=b"y\n",
    sample=("--version", "5"),
    own_temps=(),
    census_temp="KTTEMP",
    kept=("PROFILE", "DATAPRO"),
    opening="ARE YOU CONVERTING FILES FROM VERSION 5.0 OR LATER?",
    terminal_keys=("y", "C-j"),
    converting="CONVERTING RECORDS TO NEW FORMAT",
)

# UPLIFT60 on an installation from before version 5.0: NO, the single file KTT.
UPLIFT60_KTT = Profile(
    name="uplift60-ktt",
    program=UPLIFT60.program,
    faulty=UPLIFT60.faulty,
    keys=b"n\n",
    sample=("--version", "4"),
    own_temps=(),
    census_temp="KTTEMP",
    kept=("PROFILE",),
    opening=UPLIFT60.opening,
    terminal_keys=("n", "C-j"),
    converting=UPLIFT60.converting,
)

PROFILES = {p.name: p for p in (UPLIFT67, UPLIFT60, UPLIFT60_KTT)}
