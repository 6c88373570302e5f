#!/usr/bin/env python3
"""The device API headers: every entry DEVAPI.EXE exports that an OS build
provides is declared by oro.h, in C and in C++; the C support header goes
with the host's C headers included after it, and stops the compile with a
message when the host's <ctype.h> came first with its inline class tests."""
import os
import re
import subprocess
import tempfile
import unittest

BIN = os.environ['ORO_BIN']
SRC = os.environ['ORO_SRC']
CC = os.environ.get('CC', 'cc')
CXX = os.environ.get('CXX', 'c++')
BUILDS = ['HandheldDatatac', 'PagerDatatac', 'HandheldMobitex', 'PagerMobitex']
# DEVAPI.EXE's own entries that applications do not call by name.
NOT_API = {'MapSimulationDLL', 'UnMapSimulationDLL', '_purecall', '__cxa_pure_virtual'}


def exports(path):
    out = subprocess.run(['nm', '-D', '--defined-only', path], check=True, capture_output=True, text=True).stdout
    # Symbol version nodes are absolute symbols (type A), not exports.
    rows = [line.split() for line in out.splitlines() if line.strip()]
    return {row[-1].split('@')[0] for row in rows if row[-2] != 'A'}


def slots():
    with open(os.path.join(SRC, 'apilib', 'devapi', 'slots.def')) as f:
        return set(re.findall(r'^ORO_SLOT\(\d+, (\w+)\)', f.read(), re.M))


def compile_source(text, cxx, extra=()):
    suffix = '.cpp' if cxx else '.c'
    with tempfile.NamedTemporaryFile('w', suffix=suffix, delete=False) as f:
        f.write(text)
        name = f.name
    try:
        command = [CXX, '-std=c++20'] if cxx else [CC, '-std=c11']
        command += ['-fsyntax-only', '-Wall', '-Werror', '-I', os.path.join(SRC, 'include'), *extra, name]
        return subprocess.run(command, capture_output=True, text=True)
    finally:
        os.unlink(name)


class Headers(unittest.TestCase):
    def test_every_provided_export_is_declared(self):
        devapi = exports(os.path.join(BIN, 'DEVAPI.EXE'))
        provided = set()
        for build in BUILDS:
            provided |= exports(os.path.join(BIN, f'OS{build}.so'))
        # Slots no build provides yet belong to families still to come; the
        # rest of DEVAPI.EXE's exports are its own C support.
        names = sorted(n for n in devapi - NOT_API
                       if not n.startswith('_Z') and (n in provided or n not in slots()))
        self.assertIn('OroMemoryRemaining', names)
        self.assertIn('_ctype', names)
        refs = ''.join(f'    (const void*)&{n},\n' for n in names)
        for cxx in (False, True):
            text = f'#include "oro.h"\nconst void* const refs[] = {{\n{refs}}};\n'
            if cxx:
                text += 'int main() { return refs[0] != nullptr; }\n'
            result = compile_source(text, cxx)
            undeclared = sorted(set(re.findall(r"[‘'](\w+)[’'] (?:undeclared|was not declared)", result.stderr)))
            self.assertEqual(result.returncode, 0, f'C++={cxx}: {undeclared or result.stderr}')

    def test_host_headers_may_follow(self):
        text = ('#include "oro.h"\n#include <ctype.h>\n#include <stdlib.h>\n#include <string.h>\n'
                'int f(void) { return isalpha(0xE9) + (int)strtol("1", 0, 10) + toupper(\'a\'); }\n')
        for cxx in (False, True):
            source = text.replace('<ctype.h>', '<cctype>\n#include <string>') if cxx else text
            result = compile_source(source, cxx, ['-O2'])
            self.assertEqual(result.returncode, 0, f'C++={cxx}: {result.stderr}')

    def test_host_ctype_first_is_refused_unless_switched_off(self):
        text = '#include <ctype.h>\n#include "oro_clib.h"\nint f(void) { return isalpha(0xE9); }\n'
        for cxx in (False, True):
            result = compile_source(text, cxx, ['-O2'])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn('must come before <ctype.h>', result.stderr)
            result = compile_source(text, cxx, ['-O2', '-D__NO_CTYPE'])
            self.assertEqual(result.returncode, 0, f'C++={cxx}: {result.stderr}')


if __name__ == '__main__':
    unittest.main()
