#!/usr/bin/env python3
"""A second IMAP client for the tests: another device of the same user.

Usage: imap_peer.py PORT USER PASSWORD < commands

Signs in on 127.0.0.1:PORT with Python's imaplib, runs the commands read
from standard input (one a line, fields separated by tabs, folder names as
the server spells them), prints what they give and logs out. Exits 1 with
the reason on standard error at the first command that fails.

  append  FOLDER FLAGS FILE       prints "uid N" (0 without APPENDUID); FLAGS "" for none
  flags   FOLDER                  prints "UID<TAB>flags" per message (flags sorted)
  store   FOLDER UIDSET +|- FLAGS
  expunge FOLDER UIDSET           STORE \\Deleted, then UID EXPUNGE
  move    FOLDER UIDSET TARGET
  create  NAME / rename FROM TO / delete NAME
  list                            prints "name<TAB>attributes" per folder
  status  FOLDER                  prints "KEY VALUE" lines
  text    FOLDER UID FILE         the message's text into FILE
  ids     FOLDER                  prints "UID<TAB>Message-ID" per message
  capability                      prints the words
"""
import imaplib
import re
import sys


def quoted(name):
    return '"' + name.replace('\\', '\\\\').replace('"', '\\"') + '"'


def unquoted(name):
    if name.startswith('"') and name.endswith('"'):
        return re.sub(r'\\(.)', r'\1', name[1:-1])
    return name


class Failure(Exception):
    pass


def check(result, what):
    kind, data = result
    if kind != 'OK':
        raise Failure('%s: %s %r' % (what, kind, data))
    return data


def fetch_items(data):
    """(UID, text of the response, literal bytes or None) of each FETCH response."""
    items = []
    for entry in data:
        if entry is None or entry == b')':
            continue
        if isinstance(entry, tuple):
            head, literal = entry
        else:
            head, literal = entry, None
        text = head.decode('utf-8', 'replace')
        match = re.search(r'UID (\d+)', text)
        if match:
            items.append((int(match.group(1)), text, literal))
    return items


def select(imap, folder):
    check(imap.select(quoted(folder)), 'SELECT ' + folder)


def run(imap, fields, out):
    command, args = fields[0], fields[1:]
    if command == 'append':
        folder, flags, path = args
        with open(path, 'rb') as f:
            text = f.read()
        text = re.sub(rb'\r?\n', b'\r\n', text)
        data = check(imap.append(quoted(folder), '(' + flags + ')' if flags else None, None, text), 'APPEND')
        match = re.search(rb'APPENDUID \d+ (\d+)', data[0] or b'')
        out.append('uid %s' % (match.group(1).decode() if match else '0'))
    elif command == 'flags':
        select(imap, args[0])
        data = check(imap.uid('FETCH', '1:*', '(FLAGS)'), 'FETCH FLAGS')
        for uid, text, _ in fetch_items(data):
            match = re.search(r'FLAGS \(([^)]*)\)', text)
            flags = sorted(match.group(1).split()) if match else []
            out.append('%d\t%s' % (uid, ' '.join(flags)))
    elif command == 'store':
        folder, uids, sign, flags = args
        select(imap, folder)
        check(imap.uid('STORE', uids, sign + 'FLAGS', '(' + flags + ')'), 'STORE')
    elif command == 'expunge':
        folder, uids = args
        select(imap, folder)
        check(imap.uid('STORE', uids, '+FLAGS', '(\\Deleted)'), 'STORE \\Deleted')
        check(imap.uid('EXPUNGE', uids), 'UID EXPUNGE')
    elif command == 'move':
        folder, uids, target = args
        select(imap, folder)
        check(imap.uid('MOVE', uids, quoted(target)), 'MOVE')
    elif command == 'create':
        check(imap.create(quoted(args[0])), 'CREATE')
    elif command == 'rename':
        check(imap.rename(quoted(args[0]), quoted(args[1])), 'RENAME')
    elif command == 'delete':
        check(imap.delete(quoted(args[0])), 'DELETE')
    elif command == 'list':
        lines = []
        for entry in check(imap.list('""', '*'), 'LIST'):
            match = re.match(r'\(([^)]*)\) (?:"[^"]*"|NIL) (.*)$', entry.decode('utf-8', 'replace'))
            if match:
                lines.append('%s\t%s' % (unquoted(match.group(2)), match.group(1)))
        out.extend(sorted(lines))
    elif command == 'status':
        data = check(imap.status(quoted(args[0]), '(UIDVALIDITY UIDNEXT MESSAGES HIGHESTMODSEQ)'), 'STATUS')
        text = data[0].decode('utf-8', 'replace')
        inner = text[text.rindex('(') + 1:text.rindex(')')].split()
        for key, value in zip(inner[0::2], inner[1::2]):
            out.append('%s %s' % (key, value))
    elif command == 'text':
        folder, uid, path = args
        select(imap, folder)
        items = fetch_items(check(imap.uid('FETCH', uid, '(BODY.PEEK[])'), 'FETCH BODY'))
        with open(path, 'wb') as f:
            f.write(items[0][2] if items and items[0][2] is not None else b'')
    elif command == 'ids':
        select(imap, args[0])
        data = check(imap.uid('FETCH', '1:*', '(BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])'), 'FETCH MESSAGE-ID')
        for uid, _, literal in fetch_items(data):
            match = re.search(rb'(?i)message-id:\s*(\S+)', literal or b'')
            out.append('%d\t%s' % (uid, match.group(1).decode('utf-8', 'replace') if match else ''))
    elif command == 'capability':
        data = check(imap.capability(), 'CAPABILITY')
        out.append(data[-1].decode('utf-8', 'replace'))
    else:
        raise Failure('unknown command ' + command)


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    imap = imaplib.IMAP4('127.0.0.1', port, timeout=30)
    out = []
    try:
        check(imap.login(user, password), 'LOGIN')
        for line in sys.stdin.read().splitlines():
            if line:
                run(imap, line.split('\t'), out)
    except (Failure, imaplib.IMAP4.error) as failure:
        print('\n'.join(out))
        print('imap_peer: %s' % failure, file=sys.stderr)
        sys.exit(1)
    finally:
        try:
            imap.logout()
        except Exception:
            pass
    print('\n'.join(out))


if __name__ == '__main__':
    main()
