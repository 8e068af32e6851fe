"""ktfile's GEDCOM export imported by Gramps from its command line, without a
display: the number of people and events imported, and one person's fields,
as exported from the census records."""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
import ktfile_cli_test as cli  # noqa: E402

GRAMPS = os.environ.get("GRAMPS", "gramps")
NS = {"g": "http://gramps-project.org/xml/1.7.1/"}


def gramps(home, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    r = subprocess.run([GRAMPS, "-y", *args], env=env, capture_output=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    return r


@unittest.skipUnless(shutil.which(GRAMPS), "gramps is not installed")
class GedcomIntoGramps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="ktfile-gedcom-")
        cls.dir = os.path.join(cls.work, "install")
        subprocess.run([cli.MAKE_SAMPLE, "--dir", cls.dir, "--files", "1", "--records", "30"],
                       check=True, capture_output=True, timeout=120)
        r = subprocess.run([cli.PROGRAM], cwd=cls.dir, input=b"\r", capture_output=True, timeout=120)
        assert r.returncode == 0, r.stderr
        cls.census = [n for n in sorted(os.listdir(cls.dir)) if n.endswith(".DAT")
                      and n not in ("PROFILE.DAT", "DATAPRO.DAT")][0]
        cls.fields, cls.rows = cli.live_rows(cls.dir, cls.census)
        cls.ged = os.path.join(cls.work, "census.ged")
        r = cli.ktfile("export", cls.dir, "--gedcom", cls.ged)
        assert r.returncode == 0, r.stderr
        home = os.path.join(cls.work, "home")
        os.makedirs(home)
        gramps(home, "-C", "census", "-i", cls.ged)
        cls.xml = os.path.join(cls.work, "census.gramps")
        gramps(home, "-O", "census", "-e", cls.xml)
        with gzip.open(cls.xml) as f:
            cls.db = ET.parse(f).getroot()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def value(self, row, label):
        return row[1][[f[1] for f in self.fields].index(label)]

    def test_one_person_per_census_entry_and_their_events(self):
        people = self.db.findall("g:people/g:person", NS)
        self.assertEqual(len(people), len(self.rows))
        events = self.db.findall("g:events/g:event", NS)
        kinds = [e.find("g:type", NS).text for e in events]
        self.assertEqual(kinds.count("Census"), len(self.rows))
        self.assertEqual(kinds.count("Occupation"), sum(1 for r in self.rows if self.value(r, "OCCUPATION")))
        self.assertEqual(kinds.count("Birth"), sum(1 for r in self.rows
                                                    if self.value(r, "BIRTH_YEAR") or self.value(r, "BIRTHPLACE")))
        self.assertEqual(len(events), kinds.count("Census") + kinds.count("Occupation") + kinds.count("Birth"))

    def test_one_persons_fields_as_exported(self):
        row = self.rows[0]
        # Gramps keeps the GEDCOM record numbers: @I1@ is I0001.
        person = next(p for p in self.db.findall("g:people/g:person", NS) if p.get("id") == "I0001")
        self.assertEqual(person.find("g:name/g:first", NS).text, self.value(row, "FIRST_NAME"))
        self.assertEqual(person.find("g:name/g:surname", NS).text, self.value(row, "LAST_NAME"))
        self.assertEqual(person.find("g:gender", NS).text, self.value(row, "SEX"))
        events = {e.get("handle"): e for e in self.db.findall("g:events/g:event", NS)}
        places = {p.get("handle"): p.find("g:ptitle", NS).text for p in self.db.findall("g:places/g:placeobj", NS)}
        notes = {n.get("handle"): n.find("g:text", NS).text for n in self.db.findall("g:notes/g:note", NS)}
        mine = {}
        for ref in person.findall("g:eventref", NS):
            e = events[ref.get("hlink")]
            mine[e.find("g:type", NS).text] = (e, ref)
        census, ref = mine["Census"]
        year = str(self.value(row, "CENSUS_DATE"))
        self.assertEqual(census.find("g:dateval", NS).get("val"), year)
        town, county, state = (self.value(row, x) for x in ("TOWN", "COUNTY", "STATE"))
        self.assertEqual(places[census.find("g:place", NS).get("hlink")], ", ".join(p for p in (town, county, state) if p))
        self.assertEqual(ref.find("g:attribute", NS).get("value"), "%dy" % int(self.value(row, "AGE")))
        note = notes[census.find("g:noteref", NS).get("hlink")]
        self.assertIn("Household number: %s" % self.value(row, "HOUSE_HOLD"), note)
        if row[2]:
            self.assertIn("Remarks: " + row[2].strip(), note)
        occupation, _ = mine["Occupation"]
        self.assertEqual(occupation.find("g:description", NS).text, self.value(row, "OCCUPATION"))
        birth, _ = mine["Birth"]
        self.assertEqual(birth.find("g:dateval", NS).get("val"), self.value(row, "BIRTH_YEAR"))
        self.assertEqual(places[birth.find("g:place", NS).get("hlink")], self.value(row, "BIRTHPLACE"))

    def test_header_names_this_program(self):
        with open(self.ged, encoding="utf-8") as f:
            text = f.read()
        head = text.split("\n0 ", 1)[0]
        # The census file's source carries the description DATAPRO.DAT gives it.
        self.assertRegex(text, r"\n1 TITL Census entries of %s \(\w+ County \d+\)\n" % self.census)
        self.assertIn("1 SOUR KTFILE", head)
        self.assertIn("2 NAME ktfile", head)
        self.assertIn("2 VERS 5.5.1", head)
        self.assertIn("1 CHAR UTF-8", head)


@unittest.skipUnless(shutil.which(GRAMPS), "gramps is not installed")
class PartialGedcomIntoGramps(unittest.TestCase):
    """What --partial exports of a census file cut short imports as well, its
    note of what was left out with it."""

    def test_the_rescued_entries_and_the_note_of_the_rest(self):
        work = tempfile.mkdtemp(prefix="ktfile-gedcom-partial-")
        try:
            directory = os.path.join(work, "install")
            subprocess.run([cli.MAKE_SAMPLE, "--dir", directory, "--files", "1", "--records", "30"],
                           check=True, capture_output=True, timeout=120)
            census = os.path.join(directory, "KINGS185.DAT")
            os.truncate(census, os.path.getsize(census) - 50)
            ged = os.path.join(work, "partial.ged")
            r = cli.ktfile("export", directory, "--gedcom", ged, "--partial")
            self.assertEqual(r.returncode, 0, r.stderr)
            home = os.path.join(work, "home")
            os.makedirs(home)
            gramps(home, "-C", "partial", "-i", ged)
            xml = os.path.join(work, "partial.gramps")
            gramps(home, "-O", "partial", "-e", xml)
            with gzip.open(xml) as f:
                db = ET.parse(f).getroot()
            with open(ged, "rb") as f:
                self.assertEqual(len(db.findall("g:people/g:person", NS)), f.read().count(b" INDI\n"))
            notes = [n.findtext("g:text", "", NS) for n in db.findall("g:notes/g:note", NS)]
            self.assertTrue(any("Left out by ktfile export --partial:" in n and census in n
                                and "INVALID DATA FILE (error 36)" in n for n in notes), notes)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
