#!/usr/bin/env python3
"""Configuring the build tree again leaves the files it generates untouched
when their content is the same, so that the next build relinks nothing
(DEVAPI.EXE's export map, the fake OS builds of the DEVAPI tests)."""
import glob
import os
import subprocess
import unittest

BUILD = os.environ['ORO_BUILD']


class Reconfigure(unittest.TestCase):
    def test_generated_files_keep_their_time(self):
        files = [os.path.join(BUILD, 'apilib', 'devapi', 'devapi.map')]
        files += glob.glob(os.path.join(BUILD, 'tests', 'fake_os', '*.c'))
        before = {f: os.stat(f).st_mtime_ns for f in files}
        self.assertGreater(len(before), 1)
        subprocess.run(['cmake', BUILD], check=True, stdout=subprocess.DEVNULL)
        after = {f: os.stat(f).st_mtime_ns for f in files}
        self.assertEqual([f for f in files if after[f] != before[f]], [])
        plan = subprocess.run(['ninja', '-C', BUILD, '-n', 'bin/DEVAPI.EXE'], check=True,
                              capture_output=True, text=True).stdout
        self.assertIn('no work to do', plan)


if __name__ == '__main__':
    unittest.main()
