#!/usr/bin/env python3
"""Trace module ids: every source module of the device side names its own id
(no two files share one), and no two ids of the tree have the same value, so
that a trace record always leads back to one file."""
import os
import re
import unittest

SRC = os.environ.get('ORO_SRC') or os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
FOLDERS = ['os', 'hw', 'port', 'host', 'variants', 'apilib']
USE = re.compile(r'kTraceModule\s*=\s*(TRACE_MODULE_\w+)\s*;')
DEFINE = re.compile(r'\b(TRACE_(?:RANGE|MODULE)_\w+)\s*=\s*([^,}\n]+)[,}]')


def sources():
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(SRC, folder)):
            for name in files:
                if name.endswith(('.cpp', '.h', '.cc')):
                    path = os.path.join(root, name)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        yield os.path.relpath(path, SRC), f.read()


def values(texts):
    """The value of every TRACE_RANGE_ and TRACE_MODULE_ enumerator."""
    exprs = {}
    for path, text in texts:
        for name, expr in DEFINE.findall(text):
            exprs[name] = (path, expr.split('//')[0].strip())
    resolved = {}

    def value(name):
        if name not in resolved:
            expr = exprs[name][1]
            resolved[name] = eval(re.sub(r'TRACE_\w+', lambda m: str(value(m.group(0))), expr))
        return resolved[name]

    return {name: (exprs[name][0], value(name)) for name in exprs}


class TraceIds(unittest.TestCase):
    def setUp(self):
        self.texts = list(sources())

    def test_each_source_module_has_its_own_id(self):
        users = {}
        for path, text in self.texts:
            for name in USE.findall(text):
                users.setdefault(name, []).append(path)
        shared = {name: paths for name, paths in users.items() if len(paths) > 1}
        self.assertEqual(shared, {}, 'trace module ids used by more than one file')

    def test_no_two_ids_have_the_same_value(self):
        by_value = {}
        for name, (path, v) in values(self.texts).items():
            if name.startswith('TRACE_MODULE_'):
                by_value.setdefault(v, []).append(f'{name} ({path})')
        clashes = {hex(v): names for v, names in by_value.items() if len(names) > 1}
        self.assertEqual(clashes, {}, 'trace module ids with the same value')

    def test_every_used_id_is_defined(self):
        defined = values(self.texts)
        missing = sorted({name for _, text in self.texts for name in USE.findall(text)} - set(defined))
        self.assertEqual(missing, [])


if __name__ == '__main__':
    unittest.main()
