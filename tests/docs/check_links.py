#!/usr/bin/python3
"""Checks the relative links of the project's Markdown documents.

    check_links.py ROOT

reads ROOT/README.md, ROOT/CONTRIBUTING.md and every ROOT/docs/**/*.md that
exist, and checks each relative link ([text](path), ![alt](path), [id]: path):
the path must name an existing file or folder, seen from the document's own
folder, and an anchor after '#' in a link to a Markdown file must name one
of its headings (as GitHub makes them: lower case, punctuation dropped,
blanks become '-', repeats get -1, -2 ...). Links with a scheme (https:,
mailto:) and links inside code are left alone. Prints one line per broken
link and exits 1 when there is one. Python 3 standard library only.
"""

import glob
import os
import re
import sys

FENCE = re.compile(r'^[ \t]*(```|~~~).*?^[ \t]*\1[^\n]*$', re.M | re.S)
CODE_SPAN = re.compile(r'(`+)(?:(?!\1).)+?\1', re.S)
INLINE = re.compile(r'!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)')
REFERENCE = re.compile(r'^[ \t]{0,3}\[[^\]]+\]:[ \t]*<?(\S+?)>?(?:[ \t]+.*)?$', re.M)
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')
HEADING = re.compile(r'^[ \t]{0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$', re.M)


def blank(match):
    # Keeps the length and the line breaks, so offsets still give line numbers.
    return re.sub(r'[^\n]', ' ', match.group(0))


def without_code(text):
    return CODE_SPAN.sub(blank, FENCE.sub(blank, text))


def slug(heading):
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # a link: its text
    text = text.replace('`', '').lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        with open(path, encoding='utf-8') as f:
            text = FENCE.sub(blank, f.read())
        seen = {}
        found = set()
        for m in HEADING.finditer(text):
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else '%s-%d' % (base, n))
        cache[path] = found
    return cache[path]


def documents(root):
    docs = [os.path.join(root, name) for name in ('README.md', 'CONTRIBUTING.md')]
    docs += sorted(glob.glob(os.path.join(root, 'docs', '**', '*.md'), recursive=True))
    return [d for d in docs if os.path.isfile(d)]


def check(doc, root):
    with open(doc, encoding='utf-8') as f:
        text = without_code(f.read())
    problems = []
    targets = [(m.start(), m.group(1)) for m in INLINE.finditer(text)]
    targets += [(m.start(), m.group(1)) for m in REFERENCE.finditer(text)]
    for offset, target in sorted(targets):
        if not target or SCHEME.match(target):
            continue
        path, _, anchor = target.partition('#')
        where = '%s:%d' % (os.path.relpath(doc, root), text.count('\n', 0, offset) + 1)
        full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
        if not os.path.exists(full):
            problems.append('%s: no file %s (link %s)' % (where, os.path.relpath(full, root), target))
        elif anchor and full.endswith('.md') and anchor.lower() not in anchors(full):
            problems.append('%s: no heading #%s in %s' % (where, anchor, os.path.relpath(full, root)))
    return problems


def main(argv):
    if len(argv) != 1:
        print('usage: check_links.py ROOT', file=sys.stderr)
        return 2
    root = os.path.abspath(argv[0])
    docs = documents(root)
    if not docs:
        print('no documents under %s' % root)
        return 1
    problems = [p for doc in docs for p in check(doc, root)]
    for p in problems:
        print(p)
    if problems:
        print('%d broken links in %d documents' % (len(problems), len(docs)))
        return 1
    print('links: %d documents, every relative link resolves' % len(docs))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
