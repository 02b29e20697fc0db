#!/usr/bin/env python3
"""Builds the compiled string table from resources/strings.tsv.

Writes, into OUTPUT_DIRECTORY/resources/:
  string_table.inc   the texts, sorted by id, as StringEntry initialisers;
  setting_table.inc  the settings with their defaults, in file order;
  string_ids.h       one named constant per row (kTextCancel = 1101, ...).

strings.tsv rows are tab-separated: id, name, text and, for a setting, its
default ("-" when it has none).  Texts and defaults use the escapes \\r \\n
\\t \\\\ and \\NNN (octal).  Blank lines and lines starting with # are
comments.  The run fails, naming the line, on a malformed row, a repeated
id or name, or a name whose prefix does not fit its id: kText for ids below
10000 (kTextMenu for menu texts, 100 to 899), kSection for section names
(multiples of 100 from 10000 on), kSetting or kSwitch for the keys.

Usage: generate_strings.py STRINGS_TSV OUTPUT_DIRECTORY
"""

import os
import re
import sys

NAME = re.compile(r"^k[A-Z][A-Za-z0-9]*$")
FIRST_SETTING_ID = 10000


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            nxt = field[i + 1]
            if nxt in "rnt\\":
                out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}[nxt])
                i += 2
                continue
            if re.match(r"[0-7]{3}", field[i + 1:i + 4]):
                out.append(chr(int(field[i + 1:i + 4], 8)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


def c_literal(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif code < 0x20 or code == 0x7f or code > 0xff:
            if code > 0xff:
                raise ValueError("character outside Latin-1: %r" % ch)
            out.append("\\%03o" % code)
        elif code > 0x7e:
            out.append("\\%03o" % code)
        else:
            out.append(ch)
    # "\001" followed by a digit would extend the escape: split the literal.
    return '"' + re.sub(r'(\\[0-7]{3})(?=[0-9])', r'\1""', "".join(out)) + '"'


def prefix_fits(name, ident):
    if ident < FIRST_SETTING_ID:
        if 100 <= ident < 900:
            return name.startswith("kTextMenu")
        return name.startswith("kText") and not name.startswith("kTextMenu")
    if ident % 100 == 0:
        return name.startswith("kSection")
    return name.startswith(("kSetting", "kSwitch"))


def read_rows(path):
    rows, seen_ids, seen_names = [], {}, {}
    with open(path, encoding="latin-1") as tsv:
        for number, line in enumerate(tsv, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            where = "%s:%d" % (path, number)
            if len(fields) not in (3, 4) or not fields[0].isdigit():
                raise ValueError("%s: expected id, name, text[, default]" % where)
            ident, name, text = int(fields[0]), fields[1], unescape(fields[2])
            if not NAME.match(name) or not prefix_fits(name, ident):
                raise ValueError("%s: name %s does not fit id %d" % (where, name, ident))
            if ident in seen_ids or name in seen_names:
                raise ValueError("%s: id %d or name %s already used" % (where, ident, name))
            seen_ids[ident], seen_names[name] = number, number
            setting = None
            if len(fields) == 4:
                if ident < FIRST_SETTING_ID or ident % 100 == 0:
                    raise ValueError("%s: only keys have defaults" % where)
                setting = None if fields[3] == "-" else unescape(fields[3])
            rows.append((ident, name, text, len(fields) == 4, setting))
    return rows


def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding="latin-1") as old:
            if old.read() == content:
                return
    with open(path, "w", encoding="latin-1") as out:
        out.write(content)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        rows = read_rows(sys.argv[1])
    except ValueError as error:
        sys.exit(str(error))
    directory = os.path.join(sys.argv[2], "resources")
    os.makedirs(directory, exist_ok=True)
    banner = "// Made by resources/generate_strings.py from resources/strings.tsv.\n"

    texts = "".join("{ %d, %s },\n" % (ident, c_literal(text))
                    for ident, _, text, _, _ in sorted(rows))
    settings = "".join("{ %d, %s },\n" % (ident, "nullptr" if default is None else c_literal(default))
                       for ident, _, _, is_setting, default in rows if is_setting)
    ids = [banner, "#pragma once\n\n",
           "// The first id of the settings: lower ids are texts.\n",
           "inline constexpr int kFirstSettingId = %d;\n\n" % FIRST_SETTING_ID]
    ids += ["inline constexpr int %s = %d;\n" % (name, ident) for ident, name, _, _, _ in sorted(rows)]

    write_if_changed(os.path.join(directory, "string_table.inc"), banner + texts)
    write_if_changed(os.path.join(directory, "setting_table.inc"), banner + settings)
    write_if_changed(os.path.join(directory, "string_ids.h"), "".join(ids))


if __name__ == "__main__":
    main()
