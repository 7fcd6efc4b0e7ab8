"""Workbooks of the shapes that once made the engine's steps slow or hang, built with
openpyxl: many sheets with pictures and a frozen pane, many cells in a few cell formats
that alternate row by row, many formulas with text results on formatted cells, and a
protected sheet with conditional formats over whole columns. The
e2e tests convert them; bench/shapes/ times them against the batch mode."""
import io
import random
import re
import struct
import zlib

import openpyxl
from openpyxl.drawing.image import Image
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter

FONTS = ["Calibri", "Arial", "宋体", "微软雅黑", "Times New Roman", "等线"]
NUMBER_FORMATS = ["General", "0.00", "#,##0", "0%", "#,##0.00", "@"]


def _png(width, height, seed):
    """A small RGB PNG of noise (so that it does not compress away)."""
    rnd = random.Random(seed)
    rows = b"".join(b"\0" + bytes(rnd.randrange(256) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def _jpeg(width, height, seed):
    from PIL import Image as PilImage  # openpyxl needs it for pictures anyway

    rnd = random.Random(seed)
    picture = PilImage.new("RGB", (width, height))
    picture.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(width * height)])
    out = io.BytesIO()
    picture.save(out, "JPEG")
    return out.getvalue()


def _style(index):
    """The index-th distinct cell format: a font, a size, a fill, a border, a number format."""
    font = Font(name=FONTS[index % len(FONTS)], size=9 + index % 5, bold=index % 3 == 0, italic=index % 7 == 0)
    fill = PatternFill("solid", fgColor="%02X%02XFF" % (40 + (index * 37) % 200, 40 + (index * 53) % 200))
    side = Side(style=["thin", "medium", "dashed"][index % 3])
    border = Border(left=side, right=side, top=side, bottom=side) if index % 2 else Border()
    return font, fill, border, NUMBER_FORMATS[index % len(NUMBER_FORMATS)]


def _apply(cell, style):
    cell.font, cell.fill, cell.border, cell.number_format = style


def pictures_and_pane(path, sheets=16, pictures=23, formats=172):
    """sheets worksheets, one of them with a frozen pane, pictures PNG and JPEG pictures
    spread over them, formats distinct cell formats."""
    book = openpyxl.Workbook()
    styles = [_style(i) for i in range(formats)]
    used = 0
    for s in range(sheets):
        sheet = book.active if s == 0 else book.create_sheet()
        sheet.title = "表%d" % (s + 1)
        rows = 40 + 5 * s
        for row in range(1, rows + 1):
            for col in range(1, 9):
                cell = sheet.cell(row=row, column=col, value="文本 %d-%d" % (row, col) if col % 2 else row * col)
                _apply(cell, styles[(used + row * 8 + col) % formats])
        used += rows * 8
        if s == 3:
            sheet.freeze_panes = "C3"
    for p in range(pictures):
        sheet = book.worksheets[p % sheets]
        data = _png(64, 48, p) if p % 2 else _jpeg(64, 48, p)
        picture = Image(io.BytesIO(data))
        picture.anchor = "J%d" % (2 + 12 * (p // sheets))
        sheet.add_image(picture)
    book.save(path)


def many_cells(path, sheets=3, cells=55629, formats=15):
    """cells values over sheets worksheets in formats cell formats that change by column and
    from one row to the next, no formula."""
    book = openpyxl.Workbook()
    styles = [_style(i) for i in range(formats)]
    columns = 12
    per_sheet = cells // sheets
    written = 0
    for s in range(sheets):
        sheet = book.active if s == 0 else book.create_sheet()
        sheet.title = "数据%d" % (s + 1)
        count = per_sheet if s < sheets - 1 else cells - written
        for i in range(count):
            row, col = 1 + i // columns, 1 + i % columns
            value = "项目%d" % i if col in (1, 5) else round(i * 1.5 + col, 2)
            cell = sheet.cell(row=row, column=col, value=value)
            _apply(cell, styles[(col % 5 + 5 * (row % 3)) % formats])
        written += count
    book.save(path)


def text_formulas(path, sheets=5, formulas=7274, texts=2174, formats=90):
    """formulas formulas over sheets worksheets, texts of them with text results, all on
    cells of formats cell formats (most of them not General), and the values they read."""
    book = openpyxl.Workbook()
    styles = [_style(i) for i in range(formats)]
    per_sheet = formulas // sheets
    cached = {}
    text_per_sheet = texts // sheets
    made = made_texts = 0
    for s in range(sheets):
        sheet = book.active if s == 0 else book.create_sheet()
        sheet.title = "计算%d" % (s + 1)
        count = per_sheet if s < sheets - 1 else formulas - made
        with_text = text_per_sheet if s < sheets - 1 else texts - made_texts
        rows = (count + 3) // 4
        for row in range(1, rows + 1):
            sheet.cell(row=row, column=1, value=row * 3)
            sheet.cell(row=row, column=2, value="名称%d" % row)
        placed = 0
        results = cached.setdefault(s, {})
        # Text results first, down columns of like formulas, then numbers.
        for col in range(3, 3 + 8):
            for row in range(1, rows + 1):
                if placed == count:
                    break
                if placed < with_text and col % 2:
                    formula = '=IF(A%d>%d,"高"&B%d,"低")' % (row, rows, row)
                    result = "高名称%d" % row if row * 3 > rows else "低"
                elif placed < with_text and row == 1:
                    formula = '=B%d&"-"&A%d' % (row, row)
                    result = "名称%d-%d" % (row, row * 3)
                elif placed < with_text:  # a chain down the column, as running labels are
                    above = "%s%d" % (get_column_letter(col), row - 1)
                    formula = '=B%d&"-"&LEFT(%s,3)' % (row, above)
                    result = "名称%d-%s" % (row, results[above][:3])
                else:
                    formula = "=A%d*%d+SUM($A$1:A%d)" % (row, col, row)
                    result = row * 3 * col + 3 * row * (row + 1) // 2
                cell = sheet.cell(row=row, column=col, value=formula)
                results[cell.coordinate] = result
                _apply(cell, styles[(col * 7 + row % 4) % formats])
                placed += 1
        made += count
        made_texts += with_text
    book.save(path)
    _store_results(path, cached)


def protected_conditional_formats(path, columns=40, keys=120):
    """A template sheet protected without a password whose columns are unlocked for input and
    each carry three expression rules, from row 4 to the sheet's last row, that look a key up
    over defined names on a hidden sheet; its headings in Chinese fonts. Setting a font on a
    protected sheet made the engine compute every rule row by row, to the last row."""
    from openpyxl.formatting.rule import FormulaRule
    from openpyxl.styles import Protection
    from openpyxl.workbook.defined_name import DefinedName

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "模板"
    lookup = book.create_sheet("映射")
    lookup.sheet_state = "hidden"
    for row in range(1, keys + 1):
        lookup.cell(row=row, column=1, value="类型%d" % row)
        for col in range(2, columns + 2):
            lookup.cell(row=row, column=col, value=(row * col) % 3)
    last = get_column_letter(columns + 1)
    for name, ref in (("requiredMap", "$A$1:$%s$%d" % (last, keys)), ("keyList", "$A$1:$A$%d" % keys)):
        book.defined_names.append(DefinedName(name, attr_text="'映射'!" + ref))
    fill = PatternFill("solid", fgColor="FFC7CE")
    for col in range(1, columns + 1):
        letter = get_column_letter(col)
        sheet.column_dimensions[letter].width = 14
        sheet.column_dimensions[letter].protection = Protection(locked=False)
        for row, text in ((1, "字段%d" % col), (2, "说明：填写第%d项" % col), (3, "类型%d" % (col % keys + 1))):
            cell = sheet.cell(row=row, column=col, value=text)
            cell.font = Font(name=("宋体", "黑体", "微软雅黑")[row - 1], size=10 + row, bold=row == 1)
        area = "%s4:%s1048576" % (letter, letter)
        for rule in ("IF(LEN(%s4)>0,1,0)" % letter,
                     "IF(VLOOKUP(%s$3,requiredMap,MATCH($A4,keyList,0)+1,FALSE)>0,1,0)" % letter,
                     "IF(IFERROR(MATCH($A4,keyList,0),0)>0,0,1)"):
            sheet.conditional_formatting.add(area, FormulaRule(formula=[rule], fill=fill))
    sheet.protection.sheet = True
    sheet.protection.formatColumns = False
    book.save(path)


def _store_results(path, cached):
    """Writes each formula's result into the package, as Excel stores it (openpyxl stores none)."""
    import os
    import zipfile
    from xml.sax.saxutils import escape

    temporary = path + ".part"
    with zipfile.ZipFile(path) as source, zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            data = source.read(item.filename)
            match = re.fullmatch(r"xl/worksheets/sheet(\d+)\.xml", item.filename)
            if match:
                results = cached[int(match.group(1)) - 1]

                def stored(cell):
                    value = results.get(cell.group(1))
                    if value is None:
                        return cell.group(0)
                    kind = ' t="str"' if isinstance(value, str) else ""
                    return '<c r="%s"%s%s><f>%s</f><v>%s</v></c>' % (
                        cell.group(1), cell.group(2), kind, cell.group(3), escape(str(value)))

                data = re.sub(r'<c r="([A-Z]+\d+)"([^>]*)><f>(.*?)</f><v></v></c>', stored, data.decode("utf-8"))
                data = data.encode("utf-8")
            target.writestr(item, data)
    os.replace(temporary, path)


SHAPES = {
    "pictures-and-pane.xlsx": pictures_and_pane,
    "many-cells.xlsx": many_cells,
    "text-formulas.xlsx": text_formulas,
    "protected-conditional-formats.xlsx": protected_conditional_formats,
}


def build(folder):
    """Builds every shape in folder; returns their paths."""
    import os

    paths = []
    for name, make in SHAPES.items():
        paths.append(os.path.join(folder, name))
        make(paths[-1])
    return paths


if __name__ == "__main__":
    import sys

    print("\n".join(build(sys.argv[1])))
