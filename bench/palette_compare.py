#!/usr/bin/env python3
"""Compares the colours of cells with what LibreOffice and Gnumeric show for the same cells.

    python3 bench/palette_compare.py XLSVIEW WORKDIR [CORPUS_DIR]

For every workbook of the corpus (BIFF3 to BIFF8, not encrypted) whose cells have a solid fill
or a font colour from the palette (colour indexes as python3-xlrd reads them from the cell
formats), it converts the workbook to HTML with both peers (kept in WORKDIR, so that a second
run converts nothing) and reads each such cell's fill and text colour there, and in the records
of XLSVIEW. It prints:

  - per colour index, for workbooks without a PALETTE record: the colour our built-in table
    gives (what XLSVIEW shows) and what each peer shows, with the number of cells, and a mark
    where both peers agree on a colour other than ours;
  - for workbooks with a PALETTE record: cells where both peers agree and we differ, and how
    many cells of each kind agree.

Needs libreoffice, ssconvert and python3-xlrd.
"""
import collections
import html.parser
import os
import re
import subprocess
import sys

import xlrd

CELL = re.compile(r'^cell ([A-Z]+)([0-9]+) .* bg=(\S+) fg=(\S+) ')
COLOUR = re.compile(r'#([0-9A-Fa-f]{6})')


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


class Tables(html.parser.HTMLParser):
    """The cells of every table of an HTML export: name -> {(row, col): (text, fill, colour)}."""

    def __init__(self, kind):
        super().__init__(convert_charrefs=True)
        self.kind, self.tables, self.names = kind, [], []
        self.grid = None
        self.heading = self.caption = False
        self.pending_name = ''

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'h1':
            self.heading, self.pending_name = True, ''
        elif tag == 'caption':
            self.caption, self.pending_name = True, ''
        elif tag == 'table':
            self.grid, self.row, self.taken = {}, -1, set()
            self.tables.append(self.grid)
            self.names.append(self.pending_name)
        elif tag == 'tr' and self.grid is not None:
            self.row += 1
            self.col = 0
        elif tag in ('td', 'th') and self.grid is not None:
            while (self.row, self.col) in self.taken:
                self.col += 1
            span_c, span_r = int(a.get('colspan', 1)), int(a.get('rowspan', 1))
            style = a.get('style') or ''
            fill = a.get('bgcolor')
            m = re.search(r'background:\s*(#[0-9A-Fa-f]{6})', style)
            if m:
                fill = m.group(1)
            m = re.search(r'(?<![-\w])color:\s*(#[0-9A-Fa-f]{6})', style)
            self.cell = [(self.row, self.col), '', fill, m.group(1) if m else None]
            for dr in range(span_r):
                for dc in range(span_c):
                    self.taken.add((self.row + dr, self.col + dc))
            self.col += span_c
        elif tag == 'font' and self.grid is not None and getattr(self, 'cell', None):
            if a.get('color'):
                self.cell[3] = a['color']

    def handle_endtag(self, tag):
        if tag == 'h1':
            self.heading = False
        elif tag == 'caption':
            self.caption = False
            self.names[-1] = self.pending_name.strip()
        elif tag in ('td', 'th') and getattr(self, 'cell', None):
            where, text, fill, colour = self.cell
            self.grid[where] = (text.strip(), norm(fill), norm(colour))
            self.cell = None

    def handle_data(self, data):
        if self.heading or self.caption:
            self.pending_name += data
        elif getattr(self, 'cell', None):
            self.cell[1] += data


def norm(colour):
    m = COLOUR.search(colour or '')
    return '#' + m.group(1).upper() if m else None


def lo_sheet_name(heading):
    # LibreOffice: "Sheet 1: <em>Name</em>"
    return heading.split(':', 1)[1].strip() if ':' in heading else heading.strip()


def convert(workdir, path, stem):
    lo_dir = os.path.join(workdir, 'lo', stem)
    lo_html = os.path.join(lo_dir, os.path.splitext(os.path.basename(path))[0] + '.html')
    gn_html = os.path.join(workdir, 'gnumeric', stem + '.html')
    if not os.path.exists(lo_html):
        os.makedirs(lo_dir, exist_ok=True)
        subprocess.run(['timeout', '120', 'libreoffice', '--headless', '--convert-to', 'html',
                        '--outdir', lo_dir, path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    if not os.path.exists(gn_html):
        os.makedirs(os.path.dirname(gn_html), exist_ok=True)
        subprocess.run(['timeout', '120', 'ssconvert', '--export-type=Gnumeric_html:html40',
                        path, gn_html], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tables = {}
    for kind, file in (('lo', lo_html), ('gn', gn_html)):
        parser = Tables(kind)
        if os.path.exists(file):
            parser.feed(open(file, encoding='utf-8', errors='replace').read())
        names = [lo_sheet_name(n) if kind == 'lo' else n for n in parser.names]
        tables[kind] = dict(zip(names, parser.tables))
    return tables


def aligned(grid, texts):
    """The grid moved so that its cells line up with the sheet's text cells: the exports leave
    out leading empty rows and columns in some files. None when no shift makes most agree."""
    if not texts:
        return grid
    best, best_hits = None, 0
    for dr in range(-8, 9):
        for dc in range(-4, 5):
            hits = sum(1 for (r, c), t in texts.items()
                       if ' '.join((grid.get((r + dr, c + dc)) or ('',))[0].split()) == t)
            if hits > best_hits:
                best, best_hits = (dr, dc), hits
    if best is None or best_hits * 2 < len(texts):
        return None
    dr, dc = best
    return {(r - dr, c - dc): v for (r, c), v in grid.items()}


def ours(xlsview, path, sheet_number):
    """(row, col) -> (fill, text colour) from our records of one sheet (1-based number)."""
    out = subprocess.run([xlsview, '--format', 'records', '--sheet', str(sheet_number), path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         errors='replace').stdout
    cells = {}
    for line in out.splitlines():
        m = CELL.match(line)
        if m:
            fill = m.group(3)
            shading = re.search(r'shading=(\d+)/\d+%/(#\w+|none)/', line)
            if shading and shading.group(1) == '0':  # a BIFF8 solid fill: its foreground
                fill = shading.group(2)
            cells[(int(m.group(2)) - 1, column_number(m.group(1)))] = (norm(fill), norm(m.group(4)))
    return cells


def sheet_numbers(xlsview, path):
    """Sheet name -> 1-based number as xlsview counts them."""
    out = subprocess.run([xlsview, '--sheets', path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, errors='replace').stdout
    numbers = {}
    for line in out.splitlines():
        parts = re.split(r'\s{2,}', line.strip())
        if len(parts) >= 2 and parts[0].isdigit():
            numbers[parts[1]] = int(parts[0])
    return numbers


def main(argv):
    xlsview, workdir = argv[1], argv[2]
    corpus = argv[3] if len(argv) > 3 else os.path.join(os.path.dirname(__file__), '..', '..',
                                                        'shared', 'corpus')
    rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(corpus, 'MANIFEST.tsv'))][1:]
    # (index, kind) -> Counter of (ours, lo, gn) for workbooks without a PALETTE record
    default = collections.defaultdict(collections.Counter)
    own = collections.Counter()  # workbooks with one: agreement of ours with the peers
    own_examples = []
    for r in rows:
        path, biff, encrypted = r[0], r[5], r[7]
        if encrypted == 'yes' or biff not in ('3', '4', '5', '8'):
            continue
        full = os.path.join(corpus, path)
        try:
            book = xlrd.open_workbook(full, formatting_info=True, logfile=open(os.devnull, 'w'))
        except Exception:
            continue
        wanted = []
        for s in book.sheets():
            for rr in range(min(s.nrows, 2000)):
                for cc in range(min(s.ncols, 256)):
                    xfi = s.cell_xf_index(rr, cc)
                    if xfi >= len(book.xf_list) or book.xf_list[xfi].font_index >= len(book.font_list):
                        continue
                    xf = book.xf_list[xfi]
                    fill = xf.background.pattern_colour_index if xf.background.fill_pattern == 1 else None
                    font = book.font_list[xf.font_index].colour_index
                    if (fill is not None and fill < 64) or font < 64:
                        wanted.append((s.name, rr, cc, fill if fill is not None and fill < 64 else None,
                                       font if font < 64 else None))
        if not wanted:
            continue
        tables = convert(workdir, full, re.sub(r'[^\w.-]', '_', path))
        numbers = sheet_numbers(xlsview, full)
        has_palette = bool(book.palette_record)
        by_sheet = collections.defaultdict(list)
        for w in wanted:
            by_sheet[w[0]].append(w)
        single = len(book.sheets()) == 1 and len(numbers) == 1
        for name, cells in by_sheet.items():
            lo, gn = tables['lo'].get(name), tables['gn'].get(name)
            number = numbers.get(name)
            if single:  # a BIFF2-4 sheet: each program names it in its own way
                lo = next(iter(tables['lo'].values()), None)
                gn = next(iter(tables['gn'].values()), None)
                number = 1
            if lo is None or gn is None or number is None:
                continue
            sheet = book.sheet_by_name(name)
            texts = {}
            for rr in range(min(sheet.nrows, 200)):
                for cc in range(min(sheet.ncols, 40)):
                    v = sheet.cell_value(rr, cc)
                    if sheet.cell_type(rr, cc) == xlrd.XL_CELL_TEXT and v.strip() and len(texts) < 300:
                        texts[(rr, cc)] = ' '.join(v.split())
            lo, gn = aligned(lo, texts), aligned(gn, texts)
            if lo is None or gn is None:
                continue
            mine = ours(xlsview, full, number)
            for _, rr, cc, fill_index, font_index in cells:
                o = mine.get((rr, cc))
                l, g = lo.get((rr, cc)), gn.get((rr, cc))
                if o is None or l is None or g is None:
                    continue
                for what, index, pos in (('fill', fill_index, 0), ('font', font_index, 1)):
                    if index is None:
                        continue
                    # Each program leaves out what it takes for the default: a white fill (ours
                    # too, for a solid white one) and black text.
                    default_colour = '#000000' if what == 'font' else '#FFFFFF'
                    lc = l[1 if what == 'fill' else 2] or default_colour
                    gc = g[1 if what == 'fill' else 2] or default_colour
                    oc = o[pos] or default_colour
                    if has_palette:
                        agree = lc == gc
                        key = (what, 'peers agree' if agree else 'peers differ',
                               'ours same' if oc == lc else 'ours other')
                        own[key] += 1
                        if agree and oc != lc and len(own_examples) < 30:
                            own_examples.append((path, name, rr, cc, what, index, oc, lc))
                    else:
                        default[(index, what, biff)][(oc, lc, gc)] += 1
    print('Workbooks without a PALETTE record: colour index, cells, ours, LibreOffice, Gnumeric')
    for (index, what, biff), counts in sorted(default.items()):
        (oc, lc, gc), n = counts.most_common(1)[0]
        total = sum(counts.values())
        mark = '  <- both peers differ from ours' if lc == gc and lc != oc else ''
        print(f'{index:3d} {what:4s} BIFF{biff}  {total:6d} cells  ours {oc}  LibreOffice {lc}  '
              f'Gnumeric {gc}{mark}')
        for (oc2, lc2, gc2), n2 in counts.most_common()[1:4]:
            print(f'        also {n2} cells: ours {oc2}  LibreOffice {lc2}  Gnumeric {gc2}')
    print()
    print('Workbooks with a PALETTE record: cells by agreement')
    for key, n in sorted(own.items()):
        print('  ', ' / '.join(key), n)
    for e in own_examples:
        print('   ours differs:', e)


if __name__ == '__main__':
    main(sys.argv)
