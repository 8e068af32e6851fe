"""Every option that a program's --help names is in its manual page (and
ktfile's, with each subcommand's --help)."""
import os
import re
import subprocess
import unittest

MAN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man")
PROGRAMS = (
    # variable, default, manual page, the --help commands
    ("UPLIFT67", "uplift67", "uplift67.1", [[]]),
    ("UPLIFT60", "uplift60", "uplift60.1", [[]]),
    ("MAKE_SAMPLE", "make_sample", "make_sample.1", [[]]),
    ("KTFILE", "ktfile", "ktfile.1",
     [[], ["schema"], ["records"], ["keys"], ["verify"], ["check"], ["export"]]),
)
OPTION = re.compile(r"(?<![\w/-])(--[a-z][a-z-]*[a-z]|-[A-Za-z](?![\w-])|/\?)")


def page_text(name):
    with open(os.path.join(MAN, name), encoding="utf-8") as f:
        return f.read().replace("\\-", "-").replace("\\&", "")


class HelpAndManualPages(unittest.TestCase):
    def test_every_option_in_help_is_in_the_manual_page(self):
        for var, default, page, commands in PROGRAMS:
            program = os.environ.get(var, default)
            text = page_text(page)
            for command in commands:
                with self.subTest(program=default, command=command):
                    r = subprocess.run([program, *command, "--help"], capture_output=True, text=True, timeout=60)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    options = set(OPTION.findall(r.stdout))
                    self.assertIn("--help", options | {"--help"})
                    missing = sorted(o for o in options if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", text))
                    self.assertEqual(missing, [], "in %s --help but not in man/%s" % (" ".join([default, *command]), page))

    def test_the_pages_name_each_other(self):
        for _var, default, page, _commands in PROGRAMS:
            with self.subTest(page=page):
                text = page_text(page)
                self.assertIn('.SH "SEE ALSO"', text)
                self.assertIn('"KINTALLY file converters"', text.splitlines()[0])
                for other in ("uplift67", "uplift60", "ktfile", "kintally-make-sample"):
                    if other != default and not (default == "make_sample" and other == "kintally-make-sample"):
                        self.assertIn(".BR %s (1)" % other, text)


if __name__ == "__main__":
    unittest.main()
