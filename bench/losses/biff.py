"""A small reader of .xls files (BIFF2-8) for the loss report: the records of the Workbook
stream split into the globals and one substream per sheet, and from them what the report counts
(sheet kinds and states, conditional formats, panes, validations, names, formula cells, cell
formats and fonts, table records). Reads the bytes only, through olefile."""
import struct

import olefile

BOF_IDS = (0x0009, 0x0209, 0x0409, 0x0809)
EOF = 0x000A
BOUNDSHEET = 0x0085
FILEPASS = 0x002F
FORMULA = 0x0006
SHRFMLA = 0x04BC
ARRAY = 0x0221
NAME = 0x0018
EXTERNNAME = 0x0023
XF = 0x00E0
FONT = 0x0031
WINDOW2 = 0x023E
PANE = 0x0041
WSBOOL = 0x0081
CFHEADER = 0x01B0
CF = 0x01B1
CFHEADER12 = 0x0879
CF12 = 0x087A
DV = 0x01BE
FEAT11 = 0x0872
FEAT12 = 0x0878
LIST12 = 0x0877

# BOUNDSHEET dt / BOF dt -> the kind of sheet
SHEET_KIND = {0: "worksheet", 1: "macro", 2: "chart", 6: "vbmodule"}
BOF_KIND = {0x0010: "worksheet", 0x0020: "chart", 0x0040: "macro", 0x0006: "vbmodule"}
STATE = {0: "visible", 1: "hidden", 2: "veryHidden"}
# CF12 ct -> the .xlsx cfRule type of the same rule
CF12_TYPE = {1: "cellIs", 2: "expression", 3: "colorScale", 4: "dataBar", 5: "top10", 6: "iconSet"}


class Unreadable(Exception):
    pass


class Sheet:
    def __init__(self, name, kind, state):
        self.name, self.kind, self.state = name, kind, state
        self.records = []  # (id, data) of the sheet's own substream, embedded charts left out

    def each(self, *ids):
        return [data for rid, data in self.records if rid in ids]


class Workbook:
    """globals: [(id, data)]; sheets: [Sheet] in BOUNDSHEET order; biff: 2..8;
    encrypted: a FILEPASS record (bodies after it are not plain)."""

    def __init__(self, path):
        self.path = path
        self.stream, self.ole_streams = read_stream(path)
        self.globals, self.sheets, self.biff, self.encrypted = split(self.stream)

    def each(self, *ids):
        return [data for rid, data in self.globals if rid in ids]


def read_stream(path):
    """The Workbook (or BIFF5 Book) stream and the list of every OLE stream's path; a file
    that is not an OLE file but starts with a BOF record is its own stream (BIFF2-4)."""
    with open(path, "rb") as f:
        head = f.read(8)
    if olefile.isOleFile(path):
        try:
            ole = olefile.OleFileIO(path)
        except Exception as error:
            raise Unreadable("olefile: %s" % error)
        with ole:
            names = ["/".join(entry) for entry in ole.listdir(streams=True, storages=True)]
            for candidate in ("Workbook", "Book", "WORKBOOK", "BOOK"):
                if ole.exists(candidate):
                    return ole.openstream(candidate).read(), names
        raise Unreadable("no Workbook stream")
    if len(head) >= 4 and struct.unpack("<H", head[:2])[0] in BOF_IDS:
        with open(path, "rb") as f:
            return f.read(), []
    raise Unreadable("neither an OLE file nor a BIFF stream")


def records(stream):
    """(offset, id, data) of every record; CONTINUE records stay records of their own."""
    pos, end = 0, len(stream)
    while pos + 4 <= end:
        rid, size = struct.unpack_from("<HH", stream, pos)
        yield pos, rid, stream[pos + 4:pos + 4 + size]
        pos += 4 + size


def split(stream):
    items = list(records(stream))
    if not items or items[0][1] not in BOF_IDS:
        raise Unreadable("no BOF at the start")
    first = items[0][2]
    biff = {0x0009: 2, 0x0209: 3, 0x0409: 4}.get(items[0][1])
    if biff is None:
        biff = 8 if len(first) >= 2 and struct.unpack_from("<H", first)[0] == 0x0600 else 5
    dt = struct.unpack_from("<H", first, 2)[0] if len(first) >= 4 else 0x0010
    if biff < 5 or dt != 0x0005:  # a file of one sheet, no globals substream
        sheet = Sheet("", BOF_KIND.get(dt, "worksheet"), "visible")
        sheet.records = [(rid, data) for _, rid, data in items]
        return [], [sheet], biff, any(rid == FILEPASS for _, rid, _ in items)
    globals_, sheets, by_offset = [], [], {}
    encrypted = False
    depth, index = 0, 0
    current = None
    for pos, rid, data in items:
        if rid in BOF_IDS:
            depth += 1
            if depth == 1 and index > 0:
                current = by_offset.get(pos)
            index += 1
            if depth > 1 and current is not None:
                continue
        elif rid == EOF:
            depth -= 1
            if depth == 0:
                current = None
            continue
        if depth == 1 and index == 1:
            globals_.append((rid, data))
            if rid == FILEPASS:
                encrypted = True
            if rid == BOUNDSHEET and not encrypted:
                sheet, offset = boundsheet(data, biff)
                sheets.append(sheet)
                by_offset[offset] = sheet
        elif depth == 1 and current is not None:
            current.records.append((rid, data))
    return globals_, sheets, biff, encrypted


def boundsheet(data, biff):
    offset, state, dt = struct.unpack_from("<IBB", data)
    if biff == 8:
        name = short_unicode(data, 6)[0]
    else:
        name = data[7:7 + data[6]].decode("cp1252", "replace")
    return Sheet(name, SHEET_KIND.get(dt, "worksheet"), STATE.get(state & 3, "visible")), offset


def short_unicode(data, pos):
    """ShortXLUnicodeString: (text, next position)."""
    count, flags = data[pos], data[pos + 1]
    return chars(data, pos + 2, count, flags)


def chars(data, pos, count, flags):
    if flags & 1:
        return data[pos:pos + 2 * count].decode("utf-16-le", "replace"), pos + 2 * count
    return data[pos:pos + count].decode("latin-1"), pos + count


def unicode_string(data, pos):
    """XLUnicodeString (2-byte length): (text, next position)."""
    count = struct.unpack_from("<H", data, pos)[0]
    return chars(data, pos + 3, count, data[pos + 2])


# ---- what the report counts ----

def is_dialog(sheet):
    """A dialog sheet is a worksheet substream whose WSBOOL has fDialog (0x0010)."""
    return any(len(d) >= 2 and struct.unpack_from("<H", d)[0] & 0x0010 for d in sheet.each(WSBOOL))


def frozen_split(sheet):
    """(columns, rows) frozen, or None: WINDOW2 with fFrozen and a PANE record."""
    windows = sheet.each(WINDOW2)
    if not windows or len(windows[0]) < 2 or not struct.unpack_from("<H", windows[0])[0] & 0x0008:
        return None
    panes = sheet.each(PANE)
    if not panes or len(panes[0]) < 4:
        return None
    x, y = struct.unpack_from("<HH", panes[0])
    return (x, y) if (x or y) else None


def ref8_list(data, pos):
    """A sqref of Ref8U: (frozenset of (r1, c1, r2, c2), next position)."""
    count = struct.unpack_from("<H", data, pos)[0]
    pos += 2
    areas = []
    for _ in range(count):
        if pos + 8 > len(data):
            break
        r1, r2, c1, c2 = struct.unpack_from("<HHHH", data, pos)
        areas.append((r1, c1, r2, c2))
        pos += 8
    return frozenset(areas), pos


def conditional_formats(sheet):
    """[(range, kind, rule count)]: kind "CF" for CFHEADER+CF, "CF12" for CFHEADER12, with
    the number of rules the header announces."""
    found = []
    for rid, data in sheet.records:
        if rid == CFHEADER and len(data) >= 14:
            count = struct.unpack_from("<H", data)[0]
            found.append((ref8_list(data, 12)[0], "CF", count))
        elif rid == CFHEADER12 and len(data) >= 26:
            count = struct.unpack_from("<H", data, 12)[0]
            found.append((ref8_list(data, 24)[0], "CF12", count))
    return found


def cf12_types(sheet):
    """The .xlsx rule type of each CF12 record of the sheet."""
    return [CF12_TYPE.get(d[12], "ct%d" % d[12]) for d in sheet.each(CF12) if len(d) > 12]


def validations(sheet):
    """[(type, explicit list text or None, range)] of the DV records."""
    found = []
    for data in sheet.each(DV):
        try:
            flags = struct.unpack_from("<I", data)[0]
            pos = 4
            for _ in range(4):  # prompt title, error title, prompt, error
                pos = unicode_string(data, pos)[1]
            cce = struct.unpack_from("<H", data, pos)[0]
            rgce = data[pos + 4:pos + 4 + cce]
            pos += 4 + cce
            cce2 = struct.unpack_from("<H", data, pos)[0]
            pos += 4 + cce2
            area = ref8_list(data, pos)[0]
        except (struct.error, IndexError):
            continue
        text = None
        if flags & 0x80 and rgce[:1] == b"\x17":  # fStrLookup: an explicit list in a tStr
            text = chars(rgce, 3, rgce[1], rgce[2])[0]
        found.append((flags & 0x0F, text, area))
    return found


def formula_cells(sheet):
    """{(row, col): rgce} of the cells that hold a formula (BIFF5/8 FORMULA records)."""
    cells = {}
    for data in sheet.each(FORMULA):
        if len(data) >= 22:
            row, col = struct.unpack_from("<HH", data)
            cce = struct.unpack_from("<H", data, 20)[0]
            cells[(row, col)] = data[22:22 + cce]
    return cells


def lone_error(rgce):
    """A formula that is only an error constant (tErr), as a writer leaves a formula it
    could not store."""
    return len(rgce) == 2 and rgce[0] == 0x1C


def names(book):
    """[(name, scope sheet index or 0, rgce)] of the NAME records (BIFF8; BIFF5 names by text)."""
    found = []
    for data in book.each(NAME):
        if len(data) < 14:
            continue
        options, _, length, cce, _, itab = struct.unpack_from("<HBBHHH", data)
        pos = 14
        if book.biff == 8:
            name, pos = chars(data, pos + 1, length, data[pos])
        else:
            name = data[pos:pos + length].decode("cp1252", "replace")
            pos += length
        found.append((name, itab, data[pos:pos + cce]))
    return found


def extern_names(book):
    """The texts of the EXTERNNAME records (add-in functions such as _xlfn.CONCAT)."""
    found = []
    for data in book.each(EXTERNNAME):
        if book.biff == 8 and len(data) >= 8:
            found.append(chars(data, 8, data[6], data[7])[0])
        elif len(data) >= 7:
            found.append(data[7:7 + data[6]].decode("cp1252", "replace"))
    return found


AREA3D = (0x3B, 0x5B, 0x7B)
REF3D = (0x3A, 0x5A, 0x7A)
ERROR_TOKENS = (0x1C, 0x2A, 0x4A, 0x6A, 0x2B, 0x4B, 0x6B, 0x3C, 0x5C, 0x7C, 0x3D, 0x5D, 0x7D)


def name_areas(rgce):
    """(areas, has an error token) of a BIFF8 name formula: the (r1, c1, r2, c2) of its
    tRef3d/tArea3d tokens, read until a token this walk does not know."""
    areas, error, pos = [], False, 0
    while pos < len(rgce):
        token = rgce[pos]
        if token in AREA3D and pos + 11 <= len(rgce):
            _, r1, r2, c1, c2 = struct.unpack_from("<HHHHH", rgce, pos + 1)
            areas.append((r1, c1 & 0x3FFF, r2, c2 & 0x3FFF))
            pos += 11
        elif token in REF3D and pos + 7 <= len(rgce):
            _, r, c = struct.unpack_from("<HHH", rgce, pos + 1)
            areas.append((r, c & 0x3FFF, r, c & 0x3FFF))
            pos += 7
        elif token in ERROR_TOKENS:
            error = True
            break
        elif token == 0x10:  # tList (union)
            pos += 1
        elif token == 0x29 or token == 0x49 or token == 0x69:  # tMemFunc: cce(2), then the inner tokens
            pos += 3
        elif token in (0x26, 0x46, 0x66):  # tMemArea: 4 reserved + cce(2), the areas after rgce
            pos += 7
        else:
            break
    return areas, error


def cell_xfs(book):
    """Cell XF records (not style XFs)."""
    count = 0
    for data in book.each(XF, 0x0043, 0x0243, 0x0443):
        if book.biff == 8 and len(data) >= 6:
            count += 0 if struct.unpack_from("<H", data, 4)[0] & 0x0004 else 1
        else:
            count += 1
    return count


def fonts(book):
    return len(book.each(FONT, 0x0231))


def table_records(sheet):
    """FEAT11/FEAT12/LIST12 records of the sheet: how Excel keeps a table in an .xls."""
    return len(sheet.each(FEAT11, FEAT12))
