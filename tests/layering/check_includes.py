#!/usr/bin/env python3
"""Fails when two modules include each other, or when a core library below
the messages reaches up into them.

A module is a header and its source file (dir/name.h and dir/name.cpp);
an include of "dir/name.h" from either file makes the module depend on
dir/name. Usage: check_includes.py SOURCE_ROOT
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cpp"}
# Directories whose code must not include anything from the directories
# built on top of them.
LOWER_DIRS = ("store", "codec", "net")
UPPER_DIRS = ("message", "nickname", "ui")


def module_of(relative_path):
    return relative_path.with_suffix("").as_posix()


def source_files(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        # Build trees and hidden directories hold no sources of ours.
        if any(part.startswith((".", "build")) for part in relative.parts[:-1]):
            continue
        yield relative, path.read_text(encoding="utf-8", errors="replace")


def dependencies(root):
    """Module -> set of modules it includes, and the offending lower->upper includes."""
    modules = {}
    layering_errors = []
    for relative, text in source_files(root):
        module = module_of(relative)
        targets = modules.setdefault(module, set())
        for included in INCLUDE.findall(text):
            target = module_of(pathlib.PurePosixPath(included))
            if target != module:
                targets.add(target)
            top = relative.parts[0]
            if top in LOWER_DIRS and included.split("/")[0] in UPPER_DIRS:
                layering_errors.append(f"{relative.as_posix()} includes {included}")
    return modules, layering_errors


def mutual_pairs(modules):
    pairs = []
    for module, targets in modules.items():
        for target in targets:
            if module < target and module in modules.get(target, ()):
                pairs.append((module, target))
    return sorted(pairs)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    modules, layering_errors = dependencies(root)
    problems = [f"{a} and {b} include each other" for a, b in mutual_pairs(modules)]
    problems += layering_errors
    for problem in problems:
        print(problem)
    if not modules:
        print(f"no sources found under {root}")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
