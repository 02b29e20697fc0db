#!/usr/bin/env python3
"""Regenerate the program's string table from the design document.

Every text the program shows or sends, every file name, INI section and INI
key is a numbered string.  The design document quotes each of them together
with its number, in a handful of written forms:

    1304 "<shhhh!  Don't tell anyone.>"          number, then text
    string 1903 "writing"                         the same with a lead word
    "Open Windows" (string 3300)                  text, then number
    "Mailbox %s has ..." (2812, the TOC's name)   text, then number and a note
    | 1900 | "Could not ..." | when |             tables with id / text columns
    | "To:" | 1700 | 3 |                          tables with text / id columns
    | 0 | Unread (string 417) |                   a bare word with its number
    "In", "Out" ... (strings 1200-1202)           lists mapped by position
    10507 `BaudRate`                              INI key names
    `descmap.pcv` (string 1203)                   file names in code style

The settings tables (id, key, default) give the INI key of every setting, its
built-in default and the order of the setting table.

Texts that the reference text describes without quoting them, and the few
places where it is ambiguous, are supplied by hand in strings_extra.tsv beside
this script; entries there override whatever was extracted.

Outputs (next to this script):
    strings.tsv         id<TAB>text, sorted, C-like escapes (reviewable)
    string_table.inc    C++ initializer rows { id, "text" },
    setting_table.inc   C++ initializer rows { id, "default" or nullptr },

Usage:  python3 resources/extract_strings.py PATH_TO_DESIGN_DOCUMENT
"""

import argparse
import os
import re
import sys
from collections import OrderedDict, defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
EXTRA_FILE = os.path.join(HERE, "strings_extra.tsv")
TSV_FILE = os.path.join(HERE, "strings.tsv")
STRING_INC = os.path.join(HERE, "string_table.inc")
SETTING_INC = os.path.join(HERE, "setting_table.inc")

MAX_ID = 10999          # settings run from 10000 to 10699
EXPECTED_SETTINGS = 89

# Placeholders that stand for a quoted text or a code span inside a line, so
# that the patterns below never look into the texts themselves.
OPEN, CLOSE = "\ue000", "\ue001"
QT = OPEN + r"Q(\d+)" + CLOSE
CD = OPEN + r"C(\d+)" + CLOSE

# number followed directly by a quoted text: 1304 "<shhhh! ...>"
RE_NUM_TEXT = re.compile(r"(?<![\w.+\-/:=%])(?P<lead>(?:string|strings|text|texts|message|id)\s+)?"
                         r"(?P<id>\d{1,5})\s+" + QT)
# words after which a number is a position, size, port or code, not an id
NOT_ID_WORDS = {"at", "row", "rows", "column", "columns", "port", "size", "width",
                "height", "offset", "code", "value", "bytes", "mode", "category",
                "bit", "timeout"}
# quoted text followed by its number in parentheses: "To:" (1700) / (2812, ...)
RE_TEXT_NUM = re.compile(QT + r"\s*\((?:(?:string|text|message|id)\s+)?(?P<id>\d{1,5})"
                         r"(?=\s*[;)]|\s*,\s*(?!\d))")
# INI keys: 10507 `BaudRate`, `POPAccount` (10001, ...)
RE_NUM_KEY = re.compile(r"(?<![\w.])(?P<id>1\d{4})\s+" + CD)
RE_KEY_NUM = re.compile(CD + r"\s*\((?P<id>1\d{4})(?=\s*[,)])")
# names in code style: `descmap.pcv` (string 1203)
RE_CODE_STRING = re.compile(CD + r"\s*\(string\s+(?P<id>\d{3,5})\)")
# a table cell holding a bare word and its number: Unread (string 417)
RE_WORD_CELL = re.compile(r"^\s*(?P<word>[A-Z][A-Za-z]*)\s+\((?:string\s+)?(?P<id>\d{3,5})\)\s*$")
# a list of numbers in parentheses that names the texts before it by position:
# (strings 1800-1804), (texts 100, 200, 300), (..., strings 1200-1202)
RE_POSITIONAL = re.compile(r"\((?:[^()]*?,\s*)?(?:strings|texts)\s+(?P<first>\d{1,5})"
                           r"(?:\s*(?:\u2013|-|to)\s*(?P<last>\d{1,5})"
                           r"|(?P<more>(?:\s*,\s*\d{1,5})+))(?=\s*[);,])")
# the lead-in of a settings table whose label column are numbered strings
RE_LABEL_RANGE = re.compile(r"labels\b[^.]*?strings\s+(\d{1,5})\s+to\s+(\d{1,5})")


class Mention:
    __slots__ = ("id", "text", "line", "how", "weak")

    def __init__(self, id_, text, line, how, weak=False):
        self.id, self.text, self.line, self.how, self.weak = id_, text, line, how, weak


def unescape(raw):
    """The document writes quoted texts with C-like escapes."""
    out = []
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == "\\" and i + 1 < len(raw):
            n = raw[i + 1]
            mapped = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}.get(n)
            if mapped is not None:
                out.append(mapped)
                i += 2
                continue
        out.append(c)
        i += 1
    return "".join(out)


def mask_line(line):
    """Replaces quoted texts and code spans by placeholders, left to right.

    Returns the masked line, the list of quoted texts (already unescaped) and
    the list of code spans.  A quote or backtick without a partner is left as
    it is."""
    quotes, codes, out = [], [], []
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c == '"':
            j = i + 1
            while j < n and line[j] != '"':
                j += 2 if line[j] == "\\" else 1
            if j < n:
                out.append(OPEN + "Q%d" % len(quotes) + CLOSE)
                quotes.append(unescape(line[i + 1:j]))
                i = j + 1
                continue
        elif c == "`":
            j = line.find("`", i + 1)
            if j > i:
                out.append(OPEN + "C%d" % len(codes) + CLOSE)
                codes.append(line[i + 1:j])
                i = j + 1
                continue
        out.append(c)
        i += 1
    return "".join(out), quotes, codes


def split_cells(masked):
    s = masked.strip()
    if not (s.startswith("|") and s.endswith("|")):
        return None
    return [c.strip() for c in s[1:-1].split("|")]


def only_quote(cell):
    m = re.fullmatch(QT, cell.strip())
    return int(m.group(1)) if m else None


def only_code(cell):
    m = re.fullmatch(CD, cell.strip())
    return int(m.group(1)) if m else None


def is_separator_row(cells):
    return cells is not None and all(re.fullmatch(r":?-{3,}:?", c) for c in cells)


class Extractor:
    def __init__(self):
        self.mentions = []                   # every (id, text) pairing found
        self.settings = []                   # (id, default or None), table order
        self.referenced = defaultdict(list)  # ids named somewhere, with lines

    def add(self, id_, text, line, how, weak=False):
        self.mentions.append(Mention(id_, text, line, how, weak))

    @staticmethod
    def plausible(id_, lead):
        if id_ == 0:
            return bool(lead) and lead.strip() == "string"
        return 100 <= id_ <= MAX_ID

    def run(self, lines):
        table = None     # state of the table being read
        prose = []       # recent prose lines, for the lead-in of a table
        for lineno, raw in enumerate(lines, 1):
            line = raw.rstrip("\n")
            masked, quotes, codes = mask_line(line)
            cells = split_cells(masked)
            if cells is None:
                table = None
                if line.strip():
                    prose.append(line)
                    prose = prose[-3:]
            elif table is None:
                table = {"header": [c.lower() for c in cells], "body": False,
                         "leadin": " ".join(prose)}
            elif not table["body"]:
                if is_separator_row(cells):
                    table["body"] = True
                    table["row"] = 0
                    self.begin_table(table)
                else:
                    table = None
            else:
                self.table_row(table, cells, quotes, codes, lineno)
                table["row"] += 1
            self.inline(masked, quotes, codes, lineno)
            self.positional(masked, quotes, lineno)
            self.references(line, lineno)

    # -- tables -----------------------------------------------------------
    def begin_table(self, table):
        head = table["header"]
        table["pairs"] = []
        used = set()
        for i, h in enumerate(head):
            if h in ("id", "string") and i + 1 < len(head) and head[i + 1] == "text":
                table["pairs"].append((i, i + 1))
                used.update((i, i + 1))
        for i, h in enumerate(head):
            if h == "text" and i + 1 < len(head) and head[i + 1] in ("id", "string") \
                    and i not in used and i + 1 not in used:
                table["pairs"].append((i + 1, i))
        table["settings"] = (len(head) >= 3 and head[0] == "id" and head[1] == "key"
                             and head[2] == "default")
        table["labels"] = None
        if table["settings"] and "label" in head:
            m = RE_LABEL_RANGE.search(table["leadin"])
            if m:
                first, last = int(m.group(1)), int(m.group(2))
                table["labels"] = (head.index("label"), first, last)

    def table_row(self, table, cells, quotes, codes, lineno):
        for id_col, text_col in table["pairs"]:
            if max(id_col, text_col) >= len(cells):
                continue
            q = only_quote(cells[text_col])
            if q is not None and re.fullmatch(r"\d{1,5}", cells[id_col]):
                id_ = int(cells[id_col])
                if self.plausible(id_, "string"):
                    self.add(id_, quotes[q], lineno, "table")
        if table["settings"] and re.fullmatch(r"1\d{4}", cells[0]):
            id_ = int(cells[0])
            k = only_code(cells[1])
            if k is None:
                fail("line %d: setting %d has no key in code style" % (lineno, id_))
            self.add(id_, codes[k], lineno, "setting key")
            d = only_quote(cells[2])
            if d is not None:
                default = quotes[d]
            elif cells[2] == "none":
                default = None
            else:
                fail("line %d: setting %d: unreadable default %r" % (lineno, id_, cells[2]))
            self.settings.append((id_, default, lineno))
            if table["labels"]:
                col, first, last = table["labels"]
                index = first + table["row"]
                if index <= last:
                    lq = only_quote(cells[col]) if col < len(cells) else None
                    if lq is None:
                        fail("line %d: label %d of setting %d is not a plain text"
                             % (lineno, index, id_))
                    self.add(index, quotes[lq], lineno, "setting label")
        for cell in cells:
            m = RE_WORD_CELL.match(cell)
            if m:
                self.add(int(m.group("id")), m.group("word"), lineno, "word cell")

    # -- prose forms --------------------------------------------------------
    def inline(self, masked, quotes, codes, lineno):
        for m in RE_NUM_TEXT.finditer(masked):
            id_ = int(m.group("id"))
            before = re.search(r"(\w+)\s*$", masked[:m.start()])
            if not m.group("lead") and before and before.group(1).lower() in NOT_ID_WORDS:
                continue  # "at row 150 ...", "port 110 ...": a number, not an id
            if self.plausible(id_, m.group("lead")):
                self.add(id_, quotes[int(m.group(3))], lineno, "number text")
        for m in RE_TEXT_NUM.finditer(masked):
            id_ = int(m.group("id"))
            if self.plausible(id_, "string"):
                self.add(id_, quotes[int(m.group(1))], lineno, "text number")
        for m in RE_NUM_KEY.finditer(masked):
            self.add(int(m.group("id")), codes[int(m.group(2))], lineno, "number key")
        for m in RE_KEY_NUM.finditer(masked):
            self.add(int(m.group("id")), codes[int(m.group(1))], lineno, "key number")
        for m in RE_CODE_STRING.finditer(masked):
            self.add(int(m.group("id")), codes[int(m.group(1))], lineno, "code string")

    def positional(self, masked, quotes, lineno):
        for m in RE_POSITIONAL.finditer(masked):
            first = int(m.group("first"))
            if m.group("last"):
                ids = list(range(first, int(m.group("last")) + 1))
            else:
                ids = [first] + [int(x) for x in re.findall(r"\d+", m.group("more"))]
            before = masked[:m.start()]
            cut = max(before.rfind(": "), before.rfind("; "), before.rfind(". "))
            segment = before[cut + 1:]
            items = [quotes[int(q)] for q in re.findall(QT, segment)]
            weak = False
            if not items:
                # a plain list of capitalised words, like menu names
                words = [w.strip() for w in re.split(r",|\band\b", segment)]
                if len(words) >= 3 and all(re.fullmatch(r"[A-Z][a-z]+", w) for w in words):
                    items, weak = words, True
            if items and len(items) == len(ids):
                for id_, text in zip(ids, items):
                    if self.plausible(id_, "string"):
                        self.add(id_, text, lineno, "list", weak)

    def references(self, line, lineno):
        """Remembers ids that the text names as strings, to report those
        that end up without a text."""
        for m in re.finditer(r"\b(?:string|strings|message)\s+(\d{3,5})\b"
                             r"(?:\s*(?:\u2013|-|to)\s*(\d{3,5})\b)?(?!\s*\+)", line):
            a = int(m.group(1))
            b = int(m.group(2)) if m.group(2) else a
            if 100 <= a <= b <= MAX_ID and b - a < 100:
                for i in range(a, b + 1):
                    self.referenced[i].append(lineno)


def fail(message):
    sys.stderr.write("extract_strings: error: %s\n" % message)
    sys.exit(1)


def read_extra(path):
    """Hand-written entries: id<TAB>text with C-like escapes; # comments."""
    extra = OrderedDict()
    if not os.path.exists(path):
        return extra
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if "\t" not in line:
                fail("%s:%d: expected id<TAB>text" % (path, lineno))
            id_text, text = line.split("\t", 1)
            if not re.fullmatch(r"\d{1,5}", id_text):
                fail("%s:%d: bad id %r" % (path, lineno, id_text))
            id_ = int(id_text)
            if id_ in extra:
                fail("%s:%d: id %d listed twice" % (path, lineno, id_))
            extra[id_] = unescape(text)
    return extra


def tsv_escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 32 or ord(ch) == 127:
            out.append("\\%03o" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def cpp_literal(text):
    """A C++ string literal holding the UTF-8 bytes of text; every byte that
    is not printable ASCII is written as a three-digit octal escape, which
    can never swallow a following digit."""
    out = ['"']
    for b in text.encode("utf-8"):
        ch = chr(b)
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
        elif 32 <= b < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(
        description="Regenerate strings.tsv, string_table.inc and setting_table.inc "
                    "from the design document (the reference text that quotes every "
                    "numbered string).")
    parser.add_argument("document", help="path of the design document (Markdown)")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="list where every id was found")
    args = parser.parse_args()

    with open(args.document, encoding="utf-8") as f:
        lines = f.readlines()

    ex = Extractor()
    ex.run(lines)
    extra = read_extra(EXTRA_FILE)

    by_id = defaultdict(list)
    for m in ex.mentions:
        by_id[m.id].append(m)

    table = {}
    conflicts = []
    for id_, ms in sorted(by_id.items()):
        strong = [m for m in ms if not m.weak]
        texts = OrderedDict()
        for m in (strong or ms):
            texts.setdefault(m.text, []).append(m)
        if id_ in extra:
            continue
        if len(texts) > 1:
            conflicts.append((id_, texts))
            continue
        table[id_] = next(iter(texts))
    for id_, text in extra.items():
        table[id_] = text

    if conflicts:
        for id_, texts in conflicts:
            sys.stderr.write("conflict: id %d is quoted with %d different texts:\n"
                             % (id_, len(texts)))
            for text, ms in texts.items():
                sys.stderr.write("    %-50s lines %s\n" % (
                    '"' + tsv_escape(text) + '"',
                    ", ".join(str(m.line) for m in ms)))
        fail("%d conflicting id(s); resolve them in %s" % (len(conflicts), EXTRA_FILE))

    # The setting table.
    setting_ids = [s[0] for s in ex.settings]
    if len(ex.settings) != EXPECTED_SETTINGS:
        fail("found %d settings, expected %d" % (len(ex.settings), EXPECTED_SETTINGS))
    if len(set(setting_ids)) != len(setting_ids):
        fail("a setting id appears twice in the settings tables")
    for id_, _, lineno in ex.settings:
        section = id_ // 100 * 100
        if section not in table:
            fail("setting %d (line %d): no section name %d" % (id_, lineno, section))
        if id_ not in table:
            fail("setting %d (line %d): no key name" % (id_, lineno))

    if args.verbose:
        for id_ in sorted(table):
            where = sorted({(m.line, m.how) for m in by_id.get(id_, [])})
            src = "extra" if id_ in extra else \
                ", ".join("%d:%s" % w for w in where)
            print("%5d  %-60s %s" % (id_, tsv_escape(table[id_])[:60], src))

    # Write the outputs.
    with open(TSV_FILE, "w", encoding="utf-8", newline="\n") as f:
        for id_ in sorted(table):
            f.write("%d\t%s\n" % (id_, tsv_escape(table[id_])))
    header = ("// Generated by resources/extract_strings.py from the design document\n"
              "// and resources/strings_extra.tsv.  Do not edit by hand.\n")
    with open(STRING_INC, "w", encoding="utf-8", newline="\n") as f:
        f.write(header)
        for id_ in sorted(table):
            f.write("{ %d, %s },\n" % (id_, cpp_literal(table[id_])))
    with open(SETTING_INC, "w", encoding="utf-8", newline="\n") as f:
        f.write(header)
        for id_, default, _ in ex.settings:
            f.write("{ %d, %s },\n" % (id_, "nullptr" if default is None
                                       else cpp_literal(default)))

    missing = sorted(i for i in ex.referenced if i not in table)
    unused_extra = sorted(i for i in extra if i in by_id and
                          len({m.text for m in by_id[i] if not m.weak}) == 1 and
                          next(m.text for m in by_id[i] if not m.weak) == extra[i])
    print("string table: %d ids (%d from the document, %d by hand), %d settings"
          % (len(table), len([i for i in table if i not in extra]), len(extra),
             len(ex.settings)))
    if missing:
        print("named in the document without a text (not in the table): %s"
              % ", ".join(str(i) for i in missing))
    replaced = sorted(i for i in extra if i in by_id and i not in unused_extra)
    if replaced:
        print("hand entries replacing the document's text: %s" % ", ".join(
            '%d ("%s" -> "%s")' % (i, tsv_escape(by_id[i][0].text), tsv_escape(extra[i]))
            for i in replaced))
    if unused_extra:
        print("note: hand entries equal to the document's text: %s"
              % ", ".join(str(i) for i in unused_extra))


if __name__ == "__main__":
    main()
