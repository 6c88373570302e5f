#!/usr/bin/env python3
"""The SDK outside the source tree, as a developer meets it: the build tree
installed into a fresh prefix, the example application built there with
find_package(OroSdk) and with pkg-config, and each build run in the
installed simulator, on the handheld and on the pager."""
import os
import shlex
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ['ORO_BUILD']
SRC = os.environ['ORO_SRC']
CC = os.environ.get('CC', 'cc')

LAYOUT = ['include/oro.h', 'include/oro_clib.h', 'include/oro_db.h', 'bin/orosim', 'bin/DEVAPI.EXE',
          'bin/pagerk3.exe', 'bin/pagerk2.exe',
          'bin/OSHandheldDatatac.so', 'bin/OSPagerDatatac.so', 'bin/OSHandheldMobitex.so', 'bin/OSPagerMobitex.so',
          'bin/pixconv', 'bin/modsizer', 'bin/orodep-stamp', 'bin/orodump', 'bin/French.so', 'lib/cmake/OroSdk/OroSdkConfig.cmake',
          'lib/cmake/OroSdk/OroSdkConfigVersion.cmake', 'lib/pkgconfig/oro-sdk.pc']


def run(command, **kw):
    result = subprocess.run(command, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        raise AssertionError(f'{command} failed:\n{result.stdout}\n{result.stderr}')
    return result.stdout


class Sdk(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.prefix = os.path.join(self.tmp.name, 'the sdk')  # a blank, as install paths may have
        run(['cmake', '--install', BUILD, '--prefix', self.prefix])

    def tearDown(self):
        self.tmp.cleanup()

    def simulate(self, module, options, lines):
        """Runs module in the installed orosim until lines show, then quits."""
        work = tempfile.mkdtemp(dir=self.tmp.name)
        err_path = os.path.join(work, 'stderr')
        env = dict(os.environ, ORO_BOX_LOG=os.path.join(work, 'boxes'))
        with open(err_path, 'w') as err:
            sim = subprocess.Popen([os.path.join(self.prefix, 'bin', 'orosim'), *options, '/HI', '/N', module],
                                   cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                with open(err_path) as f:
                    text = f.read()
                if all(line in text for line in lines) or sim.poll() is not None:
                    break
                time.sleep(0.05)
            for line in lines:
                self.assertIn(line, text)
        finally:
            if sim.poll() is None:
                sim.send_signal(signal.SIGTERM)
            status = sim.wait(timeout=20)
        self.assertEqual(status, 0, text)

    def test_installed_sdk_builds_and_runs_the_example(self):
        for part in LAYOUT:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, part)), part)
        for program in ('orosim', 'pixconv', 'modsizer', 'orodep-stamp', 'orodump'):
            self.assertTrue(os.access(os.path.join(self.prefix, 'bin', program), os.X_OK), program)
        # The project wizard goes with the tools once the tree has it.
        self.assertEqual(os.path.isfile(os.path.join(self.prefix, 'bin', 'scaffold')),
                         os.path.isfile(os.path.join(BUILD, 'bin', 'scaffold')))

        # With CMake, from the example's own folder.
        hello = os.path.join(self.tmp.name, 'hello-cmake')
        run(['cmake', '-S', os.path.join(SRC, 'examples', 'hello'), '-B', hello, '-G', 'Ninja',
             '-DCMAKE_PREFIX_PATH=' + self.prefix])
        run(['cmake', '--build', hello])
        # With pkg-config, one compiler line.
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, 'lib', 'pkgconfig'))
        # pkg-config escapes the blank for a shell; shlex reads it as one would.
        flags = shlex.split(run(['pkg-config', '--cflags', '--libs', 'oro-sdk'], env=env))
        by_hand = os.path.join(self.tmp.name, 'hello-pc.so')
        run([CC, '-shared', '-fPIC', '-O2', os.path.join(SRC, 'examples', 'hello', 'hello.c'), '-o', by_hand,
             *flags])

        # A module of the Mobitex handheld, built against its forwarding
        # library (oro_add_module's API).
        kapp_src = os.path.join(self.tmp.name, 'kapp')
        os.mkdir(kapp_src)
        with open(os.path.join(kapp_src, 'CMakeLists.txt'), 'w') as f:
            f.write('cmake_minimum_required(VERSION 3.25)\nproject(Kapp LANGUAGES C)\n'
                    'find_package(OroSdk REQUIRED)\n'
                    f'oro_add_module(kapp SOURCES "{SRC}/tests/apilib/forwarders/modules/kapp.c" API pagerk3)\n'
                    'target_compile_options(kapp PRIVATE -fno-builtin)\n')
        kapp = os.path.join(self.tmp.name, 'kapp-build')
        run(['cmake', '-S', kapp_src, '-B', kapp, '-G', 'Ninja', '-DCMAKE_PREFIX_PATH=' + self.prefix])
        run(['cmake', '--build', kapp])
        self.simulate(os.path.join(kapp, 'kapp.so'), ['--mobitex'], ['Kapp: kapp done'])

        greeting = 'Hello: Hello from the device!'
        for module in (os.path.join(hello, 'hello.so'), by_hand):
            self.simulate(module, [], [greeting, 'Hello: LCD 160 x 160', 'Hello: SYS_EV_DEVICE_ON'])
        self.simulate(os.path.join(hello, 'hello.so'), ['--pager'], [greeting, 'Hello: LCD 132 x 65'])


if __name__ == '__main__':
    unittest.main()
