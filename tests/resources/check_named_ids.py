#!/usr/bin/env python3
"""Checks that the sources name every text and setting through
resources/string_ids.h.

Fails, naming file and line, on
  * a constant of its own for an id (kText..., kSetting..., kSwitch...,
    kSection... given a number), which belongs in resources/strings.tsv;
  * a bare number that is an id of the table passed to one of the
    functions that take ids (LoadText, Text, FormatText, the setting
    accessors, ...);
  * a word pointing at an outside source for the texts.

Usage: check_named_ids.py REPOSITORY_ROOT
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
SKIP = {"resources", ".git"}
ID_FUNCTIONS = ("LoadText", "Text", "StringResource", "FormatText", "FindText", "FindTextNoCase",
                "GetSettingNumber", "GetSettingLong", "GetSettingRect", "SetSettingText",
                "SetSettingNumber", "SetSettingLong", "SetSettingRect", "CompareSetting",
                "CompareSettingNoCase", "SettingStateOf")
OWN_CONSTANT = re.compile(r"\bk(?:Text|Setting|Switch|Section)\w*\s*(?:=|\{)\s*\d")
BARE_CALL = re.compile(r"\b(?:%s)\s*\(\s*(\d+)\s*[,)]" % "|".join(ID_FUNCTIONS))
# Split so that this file does not match itself.
OUTSIDE_SOURCE = re.compile("|".join(["design" + " document", "reference" + " text", "extract" + "_strings"]),
                            re.IGNORECASE)


def table_ids(root):
    ids = set()
    with open(os.path.join(root, "resources", "strings.tsv"), encoding="latin-1") as tsv:
        for line in tsv:
            if line.strip() and not line.startswith("#"):
                ids.add(int(line.split("\t", 1)[0]))
    return ids


def without_comments_and_strings(source):
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), source)


def main():
    root = sys.argv[1]
    ids = table_ids(root)
    problems = []
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        subdirectories[:] = [d for d in subdirectories
                             if not (relative == "." and (d in SKIP or d.startswith("build")))]
        for name in files:
            path = os.path.join(directory, name)
            with open(path, encoding="latin-1") as f:
                text = f.read()
            shown = os.path.relpath(path, root)
            for match in OUTSIDE_SOURCE.finditer(text):
                problems.append("%s:%d: refers to an outside source" % (shown, text.count("\n", 0, match.start()) + 1))
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            code = without_comments_and_strings(text)
            for match in OWN_CONSTANT.finditer(code):
                problems.append("%s:%d: id constant of its own" % (shown, code.count("\n", 0, match.start()) + 1))
            for match in BARE_CALL.finditer(code):
                if int(match.group(1)) in ids:
                    problems.append("%s:%d: bare id %s" % (shown, code.count("\n", 0, match.start()) + 1, match.group(1)))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
