"""Checks a page zelbench wrote against the results it was made from.

check_page.py results PAGE DOM RESULTS_JSON
check_page.py history PAGE DOM HISTORY_DIR ENTRIES MACHINES

PAGE is the file as written, DOM the document as the browser rendered it. Exits non-zero with
the first problem found.
"""
import json
import os
import re
import sys
from html.parser import HTMLParser


class Reader(HTMLParser):
    """The rendered document's text (SVG titles included), table rows and line colours."""

    def __init__(self):
        super().__init__()
        self.text = []
        self.rows = 0
        self.line_colours = set()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'tr':
            self.rows += 1
        if tag == 'polyline' and 'machine-line' in attrs.get('class', ''):
            if attrs.get('points', '').strip():
                self.line_colours.add(attrs['stroke'])

    def handle_data(self, data):
        self.text.append(data)


def fail(problem):
    sys.exit(problem)


def self_contained(page):
    source = open(page, encoding='utf-8').read()
    for pattern in [r'<script', r'<link', r'<img', r'<iframe', r'\bsrc\s*=', r'@import',
                    r'url\(', r'href\s*=']:
        if re.search(pattern, source, re.I):
            fail(f'{page}: has {pattern}')
    for address in re.findall(r'\w+://[^"\s<]*', source):
        if address != 'http://www.w3.org/2000/svg':
            fail(f'{page}: names {address}')


def read_dom(dom):
    reader = Reader()
    reader.feed(open(dom, encoding='utf-8').read())
    reader.text = ' '.join(reader.text)
    return reader


def is_result(ratio):
    """Whether the ratio has an estimate: not state-limited, its interval bounded."""
    return not ratio.get('state_limited') and bool(ratio['confidence'])


def ratio_figures(ratio):
    if ratio['exact']:
        return [f"{ratio['estimate']:.3f}×"]
    figures = [f"{ratio['estimate']:.2f}×"]
    if ratio['confidence']:
        figures.append(f"[{ratio['low']:.2f}, {ratio['high']:.2f}]")
    return figures


def check_results(page, dom, results_json):
    self_contained(page)
    reader = read_dom(dom)
    results = json.load(open(results_json, encoding='utf-8'))
    for program in results['programs']:
        if program['name'] not in reader.text:
            fail(f"{dom}: program {program['name']} missing")
        if results['metric'] == 'instructions':
            if f"{program['instructions']:,.0f}" not in reader.text:
                fail(f"{dom}: the count of {program['name']} missing")
        elif program['n'] and f">{program['n']}<" not in open(dom, encoding='utf-8').read():
            fail(f"{dom}: n of {program['name']} missing")
    for ratio in results['ratios']:
        # A ratio without an estimate shows why instead of its figures; a slow state shows its own.
        if is_result(ratio):
            figures = ratio_figures(ratio)
        else:
            figures = ['state-limited' if ratio.get('state_limited') else 'too few runs']
        if ratio.get('slow_state'):
            figures.append(f"{ratio['slow_state']['estimate']:.2f}×")
        for figure in figures:
            if figure not in reader.text:
                fail(f"{dom}: {figure} of {ratio['numerator']} missing")
    if results['machine_state']['probed'] and 'machine state:' not in reader.text:
        fail(f'{dom}: the machine state missing')
    if results['environment']['machine']['identity'] not in reader.text:
        fail(f'{dom}: the machine missing')


def check_history(page, dom, folder, entries, machines):
    self_contained(page)
    reader = read_dom(dom)
    names = sorted(name for name in os.listdir(folder)
                   if os.path.isfile(os.path.join(folder, name, 'results.json')))
    shown = [name for name in names if name in reader.text]
    if len(shown) != entries:
        fail(f'{dom}: {len(shown)} entries shown, expected {entries}')
    # A machine draws a line where one of its entries has a ratio with an estimate.
    drawn = set()
    for name in shown:
        results = json.load(open(os.path.join(folder, name, 'results.json'), encoding='utf-8'))
        entry = dict(line.split('\t', 1) for line in
                     open(os.path.join(folder, name, 'entry.tsv'), encoding='utf-8').read().splitlines()
                     if not line.startswith('program\t'))
        if any(is_result(r) for r in results['ratios']):
            drawn.add((entry['host'], entry['cpu']))
    if len(drawn) > machines or len(reader.line_colours) != len(drawn):
        fail(f'{dom}: {len(reader.line_colours)} machine lines, expected {len(drawn)} of {machines}')
    for name in shown:
        results = json.load(open(os.path.join(folder, name, 'results.json'), encoding='utf-8'))
        for program in results['programs']:
            if program['n'] and program['name'] not in reader.text:
                fail(f"{dom}: program {program['name']} missing")
        # A ratio without an estimate is no point of the charts.
        for ratio in filter(is_result, results['ratios']):
            for figure in ratio_figures(ratio):
                if figure not in reader.text:
                    fail(f"{dom}: {figure} of {name} {ratio['numerator']} missing")


if sys.argv[1] == 'results':
    check_results(*sys.argv[2:5])
else:
    check_history(*sys.argv[2:5], int(sys.argv[5]), int(sys.argv[6]))
