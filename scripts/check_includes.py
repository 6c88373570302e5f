#!/usr/bin/env python3
"""Checks the include rules of the layers (README, "Layout").

Walks the quoted #include lines of every source file, finds the file each
one names and fails with the file, the line and the rule when a layer
includes what it may not. Usage: check_includes.py [SOURCE_ROOT]
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp', '.S', '.in')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Folders that are not part of the source tree.
SKIP_DIRS = {'.git', '.ci', 'docs', 'scripts'}

# What each layer may include, by the layer of the included file. "config"
# is a build's configuration header (variants/model/*, variants/net/*), put
# on the include path of its OS build; "hw-api" is hw/include/.
RULES = {
    'os': ({'os', 'port', 'hw-api', 'include', 'config'},
           'os/ includes only os/, port/, hw/include/, include/ and the build configuration'),
    'hw': ({'hw', 'hw-api', 'port', 'include', 'config'},
           'hw/ includes only hw/, port/, include/ and the build configuration'),
    'hw-api': ({'hw-api', 'port', 'include', 'config'},
               'hw/include/ includes only hw/include/, port/, include/ and the build configuration'),
    'port': ({'port', 'include'}, 'port/ includes nothing above it (only port/ and include/)'),
    'apilib': ({'apilib', 'include', 'port', 'os'}, 'apilib/ includes only apilib/, include/, port/ and os/'),
    'variants': ({'variants', 'config', 'os', 'hw-api', 'port', 'include'},
                 'variants/ includes only variants/, os/, port/, hw/include/ and include/'),
    'include': ({'include'}, 'include/ includes only include/'),
    'config': ({'include'}, 'a configuration header (variants/model, variants/net) includes only include/'),
    'examples': ({'include'}, 'examples/ includes only include/'),
    'tools': (set(), 'tools/ stands alone: a tool includes only its own folder'),
}
# Layers that may include anything; only they may include host/.
FREE = {'host', 'tests', 'bench', 'fuzz'}


def layer_of(rel):
    parts = rel.split('/')
    if parts[0] == 'hw' and len(parts) > 1 and parts[1] == 'include':
        return 'hw-api'
    if parts[0] == 'variants' and len(parts) > 1 and parts[1] in ('model', 'net'):
        return 'config'
    return parts[0]



def config_dirs(root):
    dirs = []
    for kind in ('model', 'net'):
        base = os.path.join(root, 'variants', kind)
        if os.path.isdir(base):
            dirs += [os.path.join(base, d) for d in sorted(os.listdir(base))]
    return dirs


def resolve(root, source_dir, name, extra_dirs):
    """The tree-relative path of the included file, or None."""
    for base in [source_dir, root, os.path.join(root, 'include'), os.path.join(root, 'hw', 'include')] + extra_dirs:
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return os.path.relpath(path, root).replace(os.sep, '/')
    return None


def check(root):
    root = os.path.abspath(root)
    configs = config_dirs(root)
    tool_dirs = [os.path.join(root, 'tools', d) for d in sorted(os.listdir(os.path.join(root, 'tools')))] \
        if os.path.isdir(os.path.join(root, 'tools')) else []
    problems = []
    for top in sorted(os.listdir(root)):
        if top in SKIP_DIRS or top.startswith('build') or not os.path.isdir(os.path.join(root, top)):
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for filename in sorted(filenames):
                if not filename.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, filename)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                problems += check_file(root, path, rel, configs, tool_dirs)
    return problems


def check_file(root, path, rel, configs, tool_dirs):
    source = layer_of(rel)
    problems = []
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            extra = configs + (tool_dirs if source in FREE else [])
            target = resolve(root, os.path.dirname(path), name, extra)
            if target is None:
                if source not in FREE:
                    problems.append(f'{rel}:{number}: "{name}" is not in the tree '
                                    '(rule: includes are written from the root, include/ or hw/include/)')
                continue
            if source in FREE:
                continue
            if source == 'tools':
                own = '/'.join(rel.split('/')[:2]) + '/'
                if not target.startswith(own):
                    problems.append(f'{rel}:{number}: includes "{name}" ({target}) '
                                    f'(rule: {RULES["tools"][1]})')
                continue
            allowed, rule = RULES.get(source, (None, None))
            if allowed is None:
                continue
            if layer_of(target) not in allowed and layer_of(target) != source:
                problems.append(f'{rel}:{number}: includes "{name}" ({target}) (rule: {rule})')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    problems = check(root)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f'include check: {len(problems)} include(s) break the layer rules', file=sys.stderr)
        return 1
    print('include check: the layer rules hold')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
