# Reads markup the rich-text tool wrote.
#   structure FILE: with Python's html.parser, the part before "<BINARY>":
#     line 1 "open: " and the tags still open (b i u s p big small a font),
#     line 2 every start tag with attributes as "tag name=value ...;",
#     then the text (data outside tags; XMP content is data).
#   parts FILE DIR: each DATA part of the binary section written to
#     DIR/part-ID; one line per part: "ID DATASIZE-of-its-picture-tag bytes".
import html.parser
import re
import sys

TRACKED = ["b", "i", "u", "s", "p", "big", "small", "a", "font"]


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.open = {t: 0 for t in TRACKED}
        self.attrs = []
        self.text = []

    def handle_starttag(self, tag, attrs):
        if tag in self.open:
            self.open[tag] += 1
        if tag == "xmp":
            self.set_cdata_mode(tag)
        if attrs:
            self.attrs.append(tag + " " + " ".join("%s=%s" % (k, v) for k, v in attrs) + ";")

    def handle_endtag(self, tag):
        if tag in self.open and self.open[tag] > 0:
            self.open[tag] -= 1

    def handle_data(self, data):
        self.text.append(data)

    def handle_entityref(self, name):
        self.text.append("&" + name + ";")

    def handle_charref(self, name):
        self.text.append("&#" + name + ";")


def structure(path):
    data = open(path, "rb").read()
    cut = data.find(b"<BINARY>")
    if cut >= 0:
        data = data[:cut]
    r = Reader()
    r.feed(data.decode("latin-1"))
    r.close()
    out = "open: " + " ".join(t for t in TRACKED if r.open[t] > 0) + "\n"
    out += " ".join(r.attrs) + "\n" + "".join(r.text)
    sys.stdout.buffer.write(out.encode("latin-1"))


def parts(path, folder):
    data = open(path, "rb").read()
    cut = data.find(b"<BINARY>")
    declared = {}
    for m in re.finditer(rb'<(?:IMG|EMBED) [^>]*ID="(\d+)"[^>]*DATASIZE="(\d+)"', data[:cut]):
        declared[m.group(1).decode()] = m.group(2).decode()
    at = cut
    head = re.compile(rb'<DATA ID="([^"]*)" (?:SIZE|DATASIZE)="(\d+)">')
    while True:
        m = head.search(data, at)
        if not m:
            break
        ident, size = m.group(1).decode(), int(m.group(2))
        body = data[m.end():m.end() + size]
        if data[m.end() + size:m.end() + size + 7] != b"</DATA>":
            print(ident, "no end")
            break
        open("%s/part-%s" % (folder, ident), "wb").write(body)
        print(ident, declared.get(ident, "-"), len(body))
        at = m.end() + size + 7


if sys.argv[1] == "structure":
    structure(sys.argv[2])
else:
    parts(sys.argv[2], sys.argv[3])
