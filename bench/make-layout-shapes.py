#!/usr/bin/env python3
"""Pages and texts whose preview cost lies in what Qt's text layout lays out, not in how many
elements they hold: the shapes of the files that froze the window (sizes, margins, fonts, the
room of pictures, the numbers of lists, long texts), in other lengths, properties and kinds.
Written into OUTDIR (default /tmp/sdx-layout-shapes); nothing is committed. Each is previewed by
  bench/preview_bench OUTDIR/NAME.html "HTML Driver"   or   OUTDIR/NAME.txt "TEXT Driver"
(a line per file: `make-layout-shapes.py OUTDIR --list` prints the arguments for all of them).
Usage: make-layout-shapes.py [OUTDIR] [--list]"""
import os
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith('--') else '/tmp/sdx-layout-shapes'
os.makedirs(out, exist_ok=True)
written = []


def page(name, body, head=''):
    path = os.path.join(out, name + '.html')
    with open(path, 'w', encoding='utf-8') as f:
        f.write('<html><head>' + head + '</head><body>' + body + '</body></html>')
    written.append((path, 'HTML Driver'))


def text(name, data):
    path = os.path.join(out, name + '.txt')
    with open(path, 'wb') as f:
        f.write(data)
    written.append((path, 'TEXT Driver'))


# Lengths past the layout's range, in other units and properties.
for unit, size in [('pt', 12000000), ('cm', 530000), ('in', 210000), ('mm', 5300000), ('em', 1200000),
                   ('ex', 2500000), ('pc', 1000000)]:
    page(f'margin-bottom-{unit}', f'<p style="margin-bottom:{size}{unit}">a</p><p>b</p>' * 2)
page('padding-top-px', '<div style="padding-top:16000000px">a</div>' * 2)
page('padding-in-cells', '<table><tr><td style="padding:9000000px">a</td></tr></table>' * 2)
page('text-indent-px', '<p style="text-indent:30000000px">a b c</p>' * 3)
page('line-height-px', '<p style="line-height:9000000px">a<br>b<br>c</p>' * 3)
page('letter-spacing', '<p style="letter-spacing:5000000px">' + 'abc ' * 200 + '</p>')
page('word-spacing', '<p style="word-spacing:9000000px">' + 'a b ' * 200 + '</p>')
page('table-width', '<table width="30000000"><tr><td>a</td><td>b</td></tr></table>' * 3)
page('cell-height', '<table><tr><td height="20000000">a</td></tr></table>' * 3)
page('cellspacing', '<table cellspacing="9000000"><tr><td>a</td><td>b</td></tr></table>' * 3)
page('border-width', '<table border="9000000"><tr><td>a</td></tr></table>' * 3)
page('hr-width', '<hr width="30000000">' * 3 + 'a')
# Room of pictures that are never loaded, in other forms.
page('images-style', '<img style="width:30000px;height:30000px">' * 1000)
page('images-tall', '<img width="1" height="16000000">' * 4)
page('images-in-table', '<table><tr>' + '<td><img width="20000" height="20000"></td>' * 400 + '</tr></table>')
# Large fonts in other units and elements, and fonts that grow as they nest.
page('font-pt', '<div style="font-size:300pt">' + 'x<br>' * 20000 + '</div>')
page('font-headings', ('<h1 style="font-size:5000px">x</h1>') * 2000)
page('font-nested-em', '<span style="font-size:4em">' * 60 + 'x' + '</span>' * 60)
page('font-size-attribute', '<font size="+7">' * 200 + 'x<br>' * 5000 + '</font>' * 200)
page('font-30000px', '<p style="font-size:30000px">x</p>' * 300)
# Lists whose cost grows with the square of their items, of other kinds.
page('list-ul-20k', '<ul>' + '<li>x' * 20000 + '</ul>')
page('list-ol-roman', '<ol type="i">' + '<li>x</li>' * 15000 + '</ol>')
page('list-ol-alpha-start', '<ol type="a" start="2000000000">' + '<li>x</li>' * 15000 + '</ol>')
page('list-style-css', '<ul style="list-style-type:upper-roman">' + '<li>x' * 15000 + '</ul>')
page('list-nested', ('<ul><li>x' * 50 + '</ul>' * 50) * 300)
page('list-many-short', ('<ol>' + '<li>x' * 200 + '</ol>') * 100)
page('list-dl', '<dl>' + '<dt>t<dd>d' * 40000 + '</dl>')
# References in long runs, and a flat table at the cell bound.
page('ampersands-1m', '&' * 1000000)
page('references-1m', '&lt;' * 250000)
page('references-numbered', '&#x41;' * 160000)
page('table-flat-cells', '<table>' + ('<tr>' + '<td>c</td>' * 100 + '</tr>') * 250 + '</table>')
page('table-wide-row', '<table><tr>' + '<td>c</td>' * 25000 + '</tr></table>')
# Larger texts: short lines in every line end, the code page, random bytes, long lines.
text('text-lf-40m', b'a\n' * (20 << 20))
text('text-crlf-40m', b'ab\r\n' * (10 << 20))
text('text-cr-40m', b'\r' * (40 << 20))
text('text-empty-lines-40m', b'\n' * (40 << 20))
text('text-sjis-40m', '日本語のテキスト行\r\n'.encode('cp932') * ((40 << 20) // 20))
text('text-utf8-40m', '日本語のテキスト行\n'.encode('utf-8') * ((40 << 20) // 28))
random.seed(5)
text('text-random-40m', bytes(random.randrange(1, 256) for _ in range(40 << 20)))
text('text-one-line-40m', b'abcdefghij' * (4 << 20))
text('text-4097-40m', (b'x' * 4097 + b'\n') * ((40 << 20) // 4098))

if '--list' in sys.argv:
    print(' '.join(f"'{path}' '{driver}'" for path, driver in written))
