#!/usr/bin/python3
"""Writes the Chinese manual page xlconv(1) from the user's guide (docs/使用说明.md), so that
the page and the guide are one text. Reads the Markdown the guide uses: headings, paragraphs,
lists, tables, fenced code blocks, quotes, `code`, **bold**, *emphasis* and links.

usage: guide-to-man.py GUIDE VERSION DATE > xlconv.1
"""
import re
import sys
import unicodedata

HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
ITEM = re.compile(r"^(\s*)([-*+]|\d+[.)])\s+(.*)$")
FENCE = re.compile(r"^\s*(```|~~~)")
RULE = re.compile(r"^\s*([-*_])(\s*\1){2,}\s*$")
TABLE_SEPARATOR = re.compile(r"^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$")
OPENING = "（“‘「『《〈【"
CLOSING = "，。、；：！？）”’」』》〉】…"
TABLE_WIDTH = 70  # a page's 80 columns less the indents of the section and the table
INLINE = re.compile(r"`([^`]+)`|\*\*(.+?)\*\*|__(.+?)__|\*(\S.*?)\*|\[([^\]]+)\]\(([^)\s]+)\)|\\([!-/:-@\[-`{-~])")


def escape(text):
    """Text as roff reads it literally: a backslash is \\e."""
    return text_line(text.replace("\\", "\\e"))


def text_line(line):
    """A line of text: a leading dot or quote would make it a request."""
    return "\\&" + line if line.startswith((".", "'")) else line


def inline(text, roff=True):
    """Markdown's inline markup in roff's fonts (or, for a table's aligned cells, as plain
    text); Markdown's backslash escapes undone."""
    literal = (lambda t: t.replace("\\", "\\e")) if roff else (lambda t: t)
    bold, italic, regular = ("\\fB", "\\fI", "\\fR") if roff else ("", "", "")
    out = []
    pos = 0
    for match in INLINE.finditer(text):
        out.append(literal(text[pos:match.start()]))
        code, strong, strong2, emphasis, label, url, escaped = match.groups()
        if code is not None:
            out.append(bold + literal(code) + regular)
        elif strong is not None or strong2 is not None:
            out.append(bold + inline(strong if strong is not None else strong2, roff) + regular)
        elif emphasis is not None:
            out.append(italic + inline(emphasis, roff) + regular)
        elif label is not None:
            shown = inline(label, roff)
            out.append(shown if url == label or url.startswith("#") else shown + " (" + literal(url) + ")")
        else:
            out.append(escaped)
        pos = match.end()
    out.append(literal(text[pos:]))
    return "".join(out)


def width(text):
    """Columns a text takes on a terminal: wide and full-width characters take two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 0 if unicodedata.combining(c) else 1 for c in text)


def breakable(line):
    """A zero-width break point after each wide character: groff 1.22 breaks lines only at
    spaces, which Chinese text has none of. None before closing punctuation or after
    opening punctuation, which never start or end a line in Chinese."""
    out = []
    for c, after in zip(line, line[1:] + " "):
        out.append(c)
        if unicodedata.east_asian_width(c) in "WF" and c not in OPENING and after not in CLOSING:
            out.append("\\:")
    return "".join(out)


def table(rows):
    """A Markdown table: aligned columns of plain text where they fit a terminal's 80
    columns, else each row as a tagged paragraph (its first cell the tag, the others under
    their headers' names)."""
    cells = [[cell.strip() for cell in row.strip().strip("|").split("|")]
             for row in rows if not TABLE_SEPARATOR.match(row)]
    plain = [[inline(cell, roff=False) for cell in row] for row in cells]
    columns = max(map(len, plain))
    widths = [max(width(row[i]) for row in plain if i < len(row)) for i in range(columns)]
    if sum(widths) + 2 * (columns - 1) <= TABLE_WIDTH:
        lines = ["  ".join(cell + " " * (widths[i] - width(cell)) for i, cell in enumerate(row)).rstrip()
                 for row in plain]
        return [".PP", ".nf", ".RS 2"] + [escape(line) for line in lines] + [".RE", ".fi"]
    header, out = cells[0], []
    for row in cells[1:]:
        out.extend([".TP", text_line(breakable("\\fB" + inline(row[0]) + "\\fR"))])
        for name, cell in list(zip(header, row))[1:]:
            out.extend([text_line(breakable(inline(name) + "：" + inline(cell))), ".br"])
        out.pop()
    return out


def convert(lines):
    """The roff body of the guide's lines."""
    out = []
    indents = []  # the open lists' item indents; each past the first is one .RS
    paragraph = []
    title_seen = False

    def end_paragraph():
        if paragraph:
            if not indents:
                out.append(".PP")
            out.extend(".br" if line is None else text_line(breakable(inline(line))) for line in paragraph)
            paragraph.clear()

    def end_lists():
        out.extend([".RE"] * max(len(indents) - 1, 0))
        indents.clear()

    def block(body):
        out.extend([".IP" if indents else ".PP", ".nf", ".RS 2"] + body + [".RE", ".fi"])

    i = 0
    while i < len(lines):
        line = lines[i].rstrip()
        fence = FENCE.match(line)
        heading = HEADING.match(line)
        item = ITEM.match(line)
        if fence:
            end_paragraph()
            code = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(fence.group(1)):
                code.append(escape(lines[i].rstrip("\n")))
                i += 1
            block(code)
            i += 1
        elif heading:
            end_paragraph()
            end_lists()
            level, text = len(heading.group(1)), inline(heading.group(2))
            if level == 1 and not title_seen:
                title_seen = True  # the guide's own title: the page's header names it
            elif level <= 2:
                out.append(".SH " + quoted(text))
            elif level == 3:
                out.append(".SS " + quoted(text))
            else:
                out.extend([".PP", "\\fB" + text + "\\fR"])
            i += 1
        elif line.lstrip().startswith("|"):
            end_paragraph()
            rows = []
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                rows.append(lines[i].rstrip())
                i += 1
            rendered = table(rows)
            out.extend([".IP"] + rendered[1:] if indents and rendered[0] == ".PP" else rendered)
        elif item:
            end_paragraph()
            indent = len(item.group(1).expandtabs(4))
            while indents and indent < indents[-1]:
                indents.pop()
                if indents:
                    out.append(".RE")
            if not indents or indent > indents[-1]:
                if indents:
                    out.append(".RS 4")
                indents.append(indent)
            mark = item.group(2)
            out.append(".IP \\(bu 2" if mark in "-*+" else ".IP " + mark + " 4")
            paragraph.append(item.group(3))
            i += 1
        elif not line.strip() or RULE.match(line) or line.lstrip().startswith("<!--"):
            end_paragraph()
            i += 1
        elif line.startswith(">"):
            end_paragraph()
            end_lists()
            quote = []
            while i < len(lines) and lines[i].startswith(">"):
                quote.append(lines[i].rstrip()[1:].strip())
                i += 1
            out.extend([".RS 4", ".PP"] + [text_line(breakable(inline(q))) for q in quote if q] + [".RE"])
        else:
            if indents and not paragraph:
                if line.startswith((" ", "\t")):
                    out.append(".IP")  # a further paragraph of the same item
                else:
                    end_lists()  # text at the margin after a blank line ends the lists
            paragraph.append(line.strip())
            if lines[i].rstrip("\n").endswith("  "):
                paragraph.append(None)  # Markdown's hard line break
            i += 1
    end_paragraph()
    end_lists()
    return out


def quoted(text):
    return '"' + text.replace('"', '\\(dq') + '"'


def main():
    guide, version, date = sys.argv[1:4]
    with open(guide, encoding="utf-8") as f:
        lines = f.readlines()
    body = convert(lines)
    header = [
        '.\\" The body is made from docs/使用说明.md by scripts/guide-to-man.py; edit the guide.',
        ".TH XLCONV 1 %s %s %s" % (quoted(date), quoted("xlconv " + version), quoted("xlconv 使用说明")),
        ".ad l",  # no justification: it spreads the few spaces of mixed Chinese text
        ".nh",
        ".SH 名称",
        "xlconv \\- 在 Excel 97-2003 工作簿（.xls）与 Excel 工作簿（.xlsx）之间转换",
        ".SH 概要",
        ".B xlconv",
    ]
    sys.stdout.write("\n".join(header + body) + "\n")


if __name__ == "__main__":
    main()
