#!/usr/bin/env python3
"""Checks that every string id the program's sources use exists.

Scans the C++ sources (*.cpp, *.cc, *.h, *.hpp) of the repository, except
tests/, resources/, build directories and hidden directories, for numeric
ids written as literals:

  * the first argument of LoadText, StringResource, FormatText, AlertOK,
    TextId, FindText and FindTextNoCase (the second argument too for the
    last two, which take a range of ids);
  * named constants of the form kText1900, and constants whose name starts
    with kText, kSetting or kSwitch defined with a literal
    (constexpr int kTextWriteFailed = 1900, kSettingLogLevel = 10602);
    kSetting and kSwitch constants of 10000 or more that are not section
    numbers (multiples of 100) must name a setting;
  * the first argument of the setting accessors (GetSettingNumber,
    GetSettingLong, GetSettingRect, SetSettingText, SetSettingNumber,
    SetSettingLong, SetSettingRect, CompareSetting, CompareSettingNoCase),
    which must name an entry of the setting table.

Ids must be rows of resources/strings.tsv.  LoadText with an id of 10000 or
more and the setting accessors read the setting table, so their ids must
also be rows of resources/setting_table.inc.  Comments, string and character
literals are ignored; numbers below 100 (other than 0) are not taken for
string ids.

Usage: check_string_ids.py REPOSITORY_ROOT [--list]
Exit status 0 when every id exists, 1 otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp")
SKIP_TOP = {"tests", "resources", "third_party", "external"}

TEXT_FUNCTIONS = ("LoadText", "StringResource", "FormatText", "AlertOK", "TextId")
RANGE_FUNCTIONS = ("FindText", "FindTextNoCase")
SETTING_FUNCTIONS = ("GetSettingNumber", "GetSettingLong", "GetSettingRect",
                     "SetSettingText", "SetSettingNumber", "SetSettingLong",
                     "SetSettingRect", "CompareSetting", "CompareSettingNoCase")

# a whole argument that is a decimal literal
NUMBER = r"(\d[\d']*)[uUlL]*(?=\s*[,)])"
RE_TEXT_CALL = re.compile(r"\b(%s)\s*\(\s*%s" % ("|".join(TEXT_FUNCTIONS), NUMBER))
RE_RANGE_CALL = re.compile(r"\b(%s)\s*\(\s*%s\s*,\s*%s" % ("|".join(RANGE_FUNCTIONS),
                                                          NUMBER, NUMBER))
RE_SETTING_CALL = re.compile(r"\b(%s)\s*\(\s*%s" % ("|".join(SETTING_FUNCTIONS), NUMBER))
RE_CONSTANT = re.compile(r"\bkText(\d+)\b")
# named constants given a literal: kTextWriteFailed = 1900, kSettingLogLevel{10602}
RE_NAMED = re.compile(r"\b(kText\w*|kSetting\w*|kSwitch\w*)\s*(?:=|\{)\s*(\d[\d']*)[uUlL]*(?=\s*[,;}])")


def strip_comments_and_literals(source):
    """Blanks out comments and string/character literals, keeping newlines
    so that line numbers stay right."""
    out = []
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        nxt = source[i + 1] if i + 1 < n else ""
        if c == "/" and nxt == "/":
            j = source.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and nxt == "*":
            j = source.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in source[i:j]))
            i = j
        elif c == "R" and nxt == '"':
            m = re.match(r'R"([^()\\\s]{0,16})\(', source[i:])
            if m:
                end = source.find(")" + m.group(1) + '"', i)
                j = n if end < 0 else end + len(m.group(1)) + 2
                out.append("".join(ch if ch == "\n" else " " for ch in source[i:j]))
                i = j
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            # a digit separator (1'000) is not a character literal
            if c == "'" and i > 0 and source[i - 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and source[j] != c and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            if j < n and source[j] == c:
                out.append(c + " " * (j - i - 1) + c)
                i = j + 1
            else:  # unterminated: blank to the end of the line
                j = min(j, n)
                out.append(c + " " * (j - i - 1))
                i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def load_ids(resources):
    strings = set()
    with open(os.path.join(resources, "strings.tsv"), encoding="utf-8") as f:
        for line in f:
            head = line.split("\t", 1)[0]
            if head.isdigit():
                strings.add(int(head))
    settings = set()
    with open(os.path.join(resources, "setting_table.inc"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*\{\s*(\d+)\s*,", line)
            if m:
                settings.add(int(m.group(1)))
    return strings, settings


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        keep = []
        for d in sorted(dirnames):
            if d.startswith(".") or d.startswith("build") or d.startswith("cmake-build"):
                continue
            if rel == "." and d in SKIP_TOP:
                continue
            if os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt")):
                continue
            keep.append(d)
        dirnames[:] = keep
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def number(text):
    return int(text.replace("'", ""))


def is_string_id(value):
    return value == 0 or value >= 100


def scan(path, text):
    """Yields (line, id, what) for every id used in one source text;
    `what` is "string" or "setting"."""
    clean = strip_comments_and_literals(text)

    def line_of(pos):
        return clean.count("\n", 0, pos) + 1

    for m in RE_TEXT_CALL.finditer(clean):
        value = number(m.group(2))
        if is_string_id(value):
            what = "setting" if m.group(1) == "LoadText" and value >= 10000 else "string"
            yield line_of(m.start()), value, what, m.group(1)
    for m in RE_RANGE_CALL.finditer(clean):
        for g in (2, 3):
            value = number(m.group(g))
            if is_string_id(value):
                yield line_of(m.start()), value, "string", m.group(1)
    for m in RE_SETTING_CALL.finditer(clean):
        yield line_of(m.start()), number(m.group(2)), "setting", m.group(1)
    for m in RE_CONSTANT.finditer(clean):
        yield line_of(m.start()), int(m.group(1)), "string", "kText"
    for m in RE_NAMED.finditer(clean):
        name, value = m.group(1), number(m.group(2))
        if name.startswith("kText"):
            if is_string_id(value):
                yield line_of(m.start()), value, "string", name
        elif value >= 10000:
            what = "string" if value % 100 == 0 else "setting"
            yield line_of(m.start()), value, what, name


def main():
    parser = argparse.ArgumentParser(description="Check that the string ids used by "
                                                 "the program exist in resources/strings.tsv.")
    parser.add_argument("root", help="repository root")
    parser.add_argument("--list", action="store_true", help="print every id found")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    try:
        strings, settings = load_ids(os.path.join(root, "resources"))
    except OSError as e:
        print("check_string_ids: cannot read the string table: %s" % e)
        return 2

    problems = []
    uses = 0
    files = 0
    for path in source_files(root):
        files += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        rel = os.path.relpath(path, root)
        for line, value, what, how in sorted(scan(path, text)):
            uses += 1
            if args.list:
                print("%s:%d: %s %d" % (rel, line, how, value))
            if value not in strings:
                problems.append("%s:%d: %s(%d): no string %d in resources/strings.tsv"
                                % (rel, line, how, value, value))
            elif what == "setting" and value not in settings:
                problems.append("%s:%d: %s(%d): %d is not in the setting table"
                                % (rel, line, how, value, value))

    for p in problems:
        print(p)
    print("check_string_ids: %d source file(s), %d id use(s), %d problem(s)"
          % (files, uses, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
