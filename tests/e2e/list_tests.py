"""Lists the test classes of end-to-end test modules, for CTest to run each
class as an entry of its own: one line per class, "module class terminal",
terminal being 1 where the module runs the program under tmux."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

for path in sys.argv[1:]:
    name = os.path.splitext(os.path.basename(path))[0]
    module = __import__(name)
    terminal = int(hasattr(module, "TmuxSession"))
    classes = []
    for suite in unittest.defaultTestLoader.loadTestsFromModule(module):
        for test in suite:
            cls = type(test)
            if cls.__module__ == name and cls.__name__ not in classes:
                classes.append(cls.__name__)
    for cls in classes:
        print(name, cls, terminal)
