#!/usr/bin/env python3
"""Fails when the include graph of the program's sources points up or goes
round in a circle.

A module is a header and its source file (dir/name.h and dir/name.cpp); an
include of "dir/name.h" from either file makes the module depend on
dir/name. Each library directory may include only itself and the
directories listed for it below, so every arrow between directories points
down; within the program's sources no chain of modules leads back to where
it started. tests/, bench/ and fuzz/ may include anything but are not
included. Usage: check_includes.py SOURCE_ROOT | --self-test
"""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cpp"}
# What each library may include besides itself, from the ground up.
ALLOWED = {
    "resources": set(),
    "app": {"resources"},
    "mailtext": {"app", "resources"},
    "codec": {"mailtext", "app", "resources"},
    "store": {"mailtext", "app", "resources"},
    "net": {"codec", "store", "mailtext", "app", "resources"},
    "nickname": {"mailtext", "app", "resources"},
    "message": {"net", "nickname", "codec", "store", "mailtext", "app", "resources"},
    "ui": {"message", "net", "nickname", "codec", "store", "mailtext", "app", "resources"},
    "main": {"ui", "message", "net", "nickname", "codec", "store", "mailtext", "app", "resources"},
}
ABOVE_ALL = {"tests", "bench", "fuzz"}


def module_of(relative_path):
    return pathlib.PurePosixPath(relative_path).with_suffix("").as_posix()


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
    """Module -> modules it includes, and the includes that point up."""
    modules = {}
    upward = []
    for relative, text in source_files(root):
        module = module_of(relative)
        targets = modules.setdefault(module, set())
        top = relative.parts[0]
        for included in INCLUDE.findall(text):
            target = module_of(included)
            if target != module:
                targets.add(target)
            target_top = included.split("/")[0]
            if top in ABOVE_ALL or target_top == top:
                continue
            if top not in ALLOWED:
                upward.append(f"{relative.as_posix()}: {top}/ is not a known library directory")
            elif target_top in ABOVE_ALL or target_top not in ALLOWED[top]:
                upward.append(f"{relative.as_posix()} includes {included}")
    return modules, upward


def cycles(modules):
    """The strongly connected groups of more than one module (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(start):
        work = [(start, iter(sorted(modules.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in modules:
                    continue
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(modules[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for module in sorted(modules):
        if module not in index:
            visit(module)
    return sorted(groups)


def problems_of(root):
    modules, upward = dependencies(root)
    found = [" -> ".join(group) + " include one another in a circle" for group in cycles(modules)]
    return found + upward


def self_test():
    """The check itself finds a circle of three, an upward include and a
    directory it does not know, and passes a tree without them."""
    files = {
        "app/a.h": '#include "app/b.h"\n', "app/b.h": '#include "app/c.h"\n', "app/c.h": '#include "app/a.h"\n',
        "store/s.cpp": '#include "message/m.h"\n', "message/m.h": "",
        "stray/x.cpp": '#include "app/a.h"\n',
    }
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        found = problems_of(root)
        expected = ["app/a -> app/b -> app/c include one another in a circle",
                    "store/s.cpp includes message/m.h", "stray/x.cpp: stray/ is not a known library directory"]
        if sorted(found) != sorted(expected):
            print("self-test: expected", expected, "found", found)
            return 1
        (root / "app/c.h").write_text("")
        (root / "store/s.cpp").write_text('#include "app/a.h"\n')
        (root / "stray/x.cpp").unlink()
        found = problems_of(root)
        if found:
            print("self-test: a sound tree was faulted:", found)
            return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    if not any(source_files(root)):
        print(f"no sources found under {root}")
        return 1
    problems = problems_of(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
