# Reads markup on standard input with Python's html.parser and writes what
# HTML shows as text: the data between tags, a CR for each BR, and entity
# references as they are written (the system's markup has no entities).
import html.parser
import sys


class TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.out = []

    def handle_data(self, data):
        self.out.append(data)

    def handle_starttag(self, tag, attrs):
        if tag == "br":
            self.out.append("\r")

    def handle_entityref(self, name):
        self.out.append("&" + name + ";")

    def handle_charref(self, name):
        self.out.append("&#" + name + ";")


parser = TextOf()
parser.feed(sys.stdin.buffer.read().decode("latin-1"))
parser.close()
sys.stdout.buffer.write("".join(parser.out).encode("latin-1"))
