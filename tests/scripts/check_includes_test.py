#!/usr/bin/env python3
"""The include check: each layer rule fails on a planted include, with the
file, the line and the rule; allowed includes and the real tree pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SRC = os.environ.get('ORO_SRC') or os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
CHECK = os.path.join(SRC, 'scripts', 'check_includes.py')

# Headers every planted tree has, one per layer.
HEADERS = ['os/kernel/kernel.h', 'hw/include/hw/flash.h', 'hw/flash/flash_sim.h', 'port/clock.h',
           'host/sim_run.h', 'include/oro.h', 'tools/pixconv/core.h', 'tools/modsizer/core.h',
           'variants/model/handheld/oro_model.h', 'apilib/devapi/devapi.h']

# (file, include, rule text that must be named, or None when allowed)
CASES = [
    ('os/storage/fs.cpp', 'host/sim_run.h', 'os/ includes only'),
    ('os/storage/fs.cpp', 'hw/flash/flash_sim.h', 'os/ includes only'),
    ('os/storage/fs.cpp', 'hw/flash.h', None),
    ('os/storage/fs.cpp', 'port/clock.h', None),
    ('os/storage/fs.cpp', 'oro_model.h', None),
    ('hw/flash/flash_sim.cpp', 'os/kernel/kernel.h', 'hw/ includes only'),
    ('hw/flash/flash_sim.cpp', 'host/sim_run.h', 'hw/ includes only'),
    ('hw/lcd/lcd.cpp', 'hw/flash/flash_sim.h', None),
    ('hw/include/hw/lcd.h', 'hw/flash/flash_sim.h', 'hw/include/ includes only'),
    ('port/device_thread.cpp', 'os/kernel/kernel.h', 'port/ includes nothing above it'),
    ('port/device_thread.cpp', 'hw/flash.h', 'port/ includes nothing above it'),
    ('port/device_thread.cpp', 'oro.h', None),
    ('host/window/window.cpp', 'hw/flash/flash_sim.h', None),
    ('apilib/devapi/binder.cpp', 'host/sim_run.h', 'apilib/ includes only'),
    ('variants/build/x.cpp', 'host/sim_run.h', 'variants/ includes only'),
    ('tools/pixconv/main.cpp', 'core.h', None),
    ('tools/pixconv/main.cpp', 'tools/modsizer/core.h', 'tools/ stands alone'),
    ('tools/pixconv/main.cpp', 'oro.h', 'tools/ stands alone'),
    ('include/oro_db.h', 'port/clock.h', 'include/ includes only'),
    ('variants/net/datatac/oro_net.h', 'os/kernel/kernel.h', 'a configuration header'),
    ('os/kernel/boot.cpp', 'kernel/boot.h', 'is not in the tree'),
    ('tests/os/x_test.cpp', 'host/sim_run.h', None),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class IncludeCheck(unittest.TestCase):
    def plant(self, root, path, include):
        for h in HEADERS:
            os.makedirs(os.path.join(root, os.path.dirname(h)), exist_ok=True)
            open(os.path.join(root, h), 'a').close()
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write('// planted\n#include <cstdint>\n\n#include "%s"\n' % include)

    def test_each_rule(self):
        for path, include, rule in CASES:
            with self.subTest(path=path, include=include), tempfile.TemporaryDirectory() as root:
                self.plant(root, path, include)
                r = run_check(root)
                if rule is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn('%s:4: ' % path, r.stderr)
                    self.assertIn(rule, r.stderr)

    def test_tree_holds_the_rules(self):
        r = run_check(SRC)
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == '__main__':
    unittest.main()
