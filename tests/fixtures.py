"""Workbook files the tests build themselves: a compound file of given streams, a copy of an
.xls with one byte of its sheet list changed, the records of an .xls's workbook stream, damaged
copies of real workbooks (a stream's chain, a package's directory or part), a small package
whose sheet inflates past 2 GiB, one whose shared strings follow a prolog given, a sound
package marked for the stand-in Excel, and tables exported as text."""
import io
import struct
import zipfile
import zlib

import olefile


def compound_file(streams):
    """A compound file (512-byte sectors) holding streams (name: bytes of 4096 or more, so
    that none lives in the mini stream) at its top level, in the order given, which must be
    the format's order of names (shorter first)."""
    free, end, fat_sector = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
    data, fat, starts = b"", [fat_sector, end], []
    for content in streams.values():
        sectors = (len(content) + 511) // 512
        starts.append(2 + len(data) // 512)
        fat += [2 + len(data) // 512 + i + 1 for i in range(sectors - 1)] + [end]
        data += content + b"\0" * (sectors * 512 - len(content))
    assert len(fat) <= 128
    fat += [free] * (128 - len(fat))

    def entry(name, kind, right, child, start, size):
        encoded = name.encode("utf-16-le")
        return (encoded + b"\0" * (64 - len(encoded)) +
                struct.pack("<HBBIII16sI16sII", len(encoded) + 2, kind, 1, free, right, child,
                            b"\0" * 16, 0, b"\0" * 16, start, size) + b"\0" * 4)

    names = list(streams)
    directory = entry("Root Entry", 5, free, 1, end, 0)
    for i, name in enumerate(names):
        directory += entry(name, 2, i + 2 if i + 1 < len(names) else free, free, starts[i], len(streams[name]))
    directory += b"\0" * (512 - len(directory))
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 +
              struct.pack("<HHHHH6sIIIIIIIII", 0x3E, 3, 0xFFFE, 9, 6, b"\0" * 6, 0, 1, 1, 0, 4096, end, 0, end, 0))
    header += struct.pack("<I", 0) + struct.pack("<I", free) * 108
    return header + struct.pack("<128I", *fat) + directory + data


def records(path):
    """(sheet index, record type) of every record of an .xls's workbook stream; -1 the globals."""
    with olefile.OleFileIO(path) as ole:
        data = ole.openstream("Workbook").read()
    found, at, sheet, depth = [], 0, -2, 0
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        if kind == 0x0809:
            depth += 1
            sheet += depth == 1
        found.append((sheet, kind, data[at + 4:at + 4 + size]))
        if kind == 0x000A:
            depth -= 1
        at += 4 + size
    return found


def patched_sheet_list(source, target, sheet_index, offset_in_record, value):
    """A copy of an .xls whose sheet list entry sheet_index has one byte changed in place
    (the sheet type at 5: 1 makes it an Excel 4.0 macro sheet)."""
    with open(source, "rb") as original:
        raw = bytearray(original.read())
    entries = [data for _, kind, data in records(source) if kind == 0x0085]
    entry = struct.pack("<HH", 0x0085, len(entries[sheet_index])) + entries[sheet_index]
    at = raw.find(entry)
    assert at > 0 and raw.find(entry, at + 1) < 0
    raw[at + 4 + offset_in_record] = value
    with open(target, "wb") as out:
        out.write(raw)


END_OF_CHAIN = 0xFFFFFFFE


def broken_chain(source, stream, position, to):
    """The bytes of the compound file at source (512-byte sectors) with the chain of its
    top-level stream changed after its position-th sector: to "first" (back to its first
    sector), "itself" or a sector (END_OF_CHAIN, one past the file). A stream in the mini
    stream has its mini chain changed."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    with olefile.OleFileIO(source) as ole:
        assert ole.sectorsize == 512
        entry = ole.direntries[ole._find(stream)]
        table_sectors = struct.unpack_from("<109I", data, 0x4C)
        if entry.size < ole.minisectorcutoff:
            ole.loadminifat()
            table, sector = ole.minifat, struct.unpack_from("<I", data, 0x3C)[0]
            table_sectors = []
            while sector < 0xFFFFFFFA:
                table_sectors.append(sector)
                sector = ole.fat[sector]
        else:
            table = ole.fat
        chain = [entry.isectStart]
        while len(chain) <= position:
            chain.append(table[chain[-1]])
    at = (table_sectors[chain[position] // 128] + 1) * 512 + 4 * (chain[position] % 128)
    struct.pack_into("<I", data, at, {"first": chain[0], "itself": chain[position]}.get(to, to))
    return bytes(data)


def _central_records(data):
    """name -> offset of its central directory record, and the end record's offset."""
    end = data.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", data, end + 10)
    records = {}
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        records[data[at + 46:at + 46 + name_length].decode()] = at
        at += 46 + name_length + extra_length + comment_length
    return records, end


def damaged_part(source, name, crc_flip=0, size=None):
    """The bytes of the ZIP package at source with its part name's CRC-32 (bits crc_flip
    flipped) or size changed, in its central record and its local header alike."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    records, _ = _central_records(data)
    central = records[name]
    local = struct.unpack_from("<I", data, central + 42)[0]
    for at, field in ((central, 16), (local, 14)):
        struct.pack_into("<I", data, at + field, struct.unpack_from("<I", data, at + field)[0] ^ crc_flip)
        if size is not None:
            struct.pack_into("<I", data, at + field + 8, size)
    return bytes(data)


def miscounted_package(source, difference):
    """The bytes of the ZIP package at source whose end record counts difference more entries
    than its central directory holds."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    _, end = _central_records(data)
    count = struct.unpack_from("<H", data, end + 10)[0] + difference
    struct.pack_into("<HH", data, end + 8, count, count)
    return bytes(data)


def _package(parts):
    """A ZIP package of deflated parts: (name, raw deflate stream, CRC-32, size)."""
    out, central = b"", b""
    for name, data, crc, size in parts:
        encoded = name.encode()
        fields = struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0x21, crc, len(data), size, len(encoded), 0)
        central += struct.pack("<IH", 0x02014B50, 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(out)) + encoded
        out += struct.pack("<I", 0x04034B50) + fields + encoded + data
    return out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(parts), len(parts), len(central), len(out), 0)


def _deflated(name, content):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return name, packer.compress(content) + packer.flush(), zlib.crc32(content), len(content)


def package_marked(mark):
    """A sound ZIP package that names no workbook, whose first bytes after the signature are
    mark (8 bytes, over its local header's version, flags, method and time): how a test marks
    a package for the stand-in Excel."""
    data = _package([_deflated("part.xml", b"<a/>")])
    assert len(mark) == 8
    return data[:4] + mark + data[12:]


def package_with_rows_past(mebibytes):
    """An .xlsx (about 1 KB for each 1 MiB) whose one sheet holds A1 = 42 after mebibytes
    MiB of spaces: blocks of deflate flushed whole repeat byte for byte, so the part is made
    without ever being held."""
    main = "http://schemas.openxmlformats.org/"
    relationship = main + "officeDocument/2006/relationships/"
    types = ('<Types xmlns="%spackage/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>' % main)
    rels = ('<Relationships xmlns="%spackage/2006/relationships"><Relationship Id="rId1" Type="%s%s" Target="%s"/>'
            '</Relationships>')
    workbook = ('<workbook xmlns="%sspreadsheetml/2006/main" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" '
                'r:id="rId1"/></sheets></workbook>' % (main, relationship.rstrip("/")))
    head = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    tail = b'<row r="1"><c r="A1"><v>42</v></c></row></sheetData></worksheet>'
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    spaces = b" " * (1 << 20)
    start = packer.compress(head) + packer.flush(zlib.Z_FULL_FLUSH)
    block = packer.compress(spaces) + packer.flush(zlib.Z_FULL_FLUSH)
    assert packer.compress(spaces) + packer.flush(zlib.Z_FULL_FLUSH) == block
    crc = zlib.crc32(head)
    for _ in range(mebibytes):
        crc = zlib.crc32(spaces, crc)
    sheet = start + block * mebibytes + packer.compress(tail) + packer.flush()
    return _package([
        _deflated("[Content_Types].xml", types.encode()),
        _deflated("_rels/.rels", (rels % (main, relationship, "officeDocument", "xl/workbook.xml")).encode()),
        _deflated("xl/workbook.xml", workbook.encode()),
        _deflated("xl/_rels/workbook.xml.rels",
                  (rels % (main, relationship, "worksheet", "worksheets/sheet1.xml")).encode()),
        ("xl/worksheets/sheet1.xml", sheet, zlib.crc32(tail, crc), len(head) + mebibytes * len(spaces) + len(tail)),
    ])


def text_table(rows, separator=",", encoding="gbk", bom=b""):
    """rows (lists of texts) as a web system exports them as text: fields joined by separator,
    lines by CR LF, a field quoted where it holds the separator, a '"' or a line end; the
    bytes in encoding after bom."""
    def field(text):
        if any(c in text for c in (separator, '"', "\r", "\n")):
            return '"' + text.replace('"', '""') + '"'
        return text
    lines = [separator.join(field(text) for text in row) for row in rows]
    return bom + "".join(line + "\r\n" for line in lines).encode(encoding)


def package_of_strings(strings_prolog=b""):
    """An .xlsx of one sheet whose A1 and A2 hold the shared strings "甲" and "乙" and B1 the
    number 7, with strings_prolog before the shared strings' root element (a DOCTYPE, say)."""
    main = "http://schemas.openxmlformats.org/"
    relationship = main + "officeDocument/2006/relationships/"
    rels = ('<Relationships xmlns="%spackage/2006/relationships">%s</Relationships>')
    one = '<Relationship Id="rId%d" Type="%s%s" Target="%s"/>'
    types = ('<Types xmlns="%spackage/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '<Override PartName="/xl/sharedStrings.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
             '</Types>' % main)
    workbook = ('<workbook xmlns="%sspreadsheetml/2006/main" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" '
                'r:id="rId1"/></sheets></workbook>' % (main, relationship.rstrip("/")))
    sheet = ('<worksheet xmlns="%sspreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
             '<c r="B1"><v>7</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row></sheetData></worksheet>'
             % main)
    strings = ('<sst xmlns="%sspreadsheetml/2006/main" count="2" uniqueCount="2"><si><t>甲</t></si><si><t>乙</t></si>'
               '</sst>' % main)
    return _package([
        _deflated("[Content_Types].xml", types.encode()),
        _deflated("_rels/.rels", (rels % (main, one % (1, relationship, "officeDocument", "xl/workbook.xml"))).encode()),
        _deflated("xl/workbook.xml", workbook.encode()),
        _deflated("xl/_rels/workbook.xml.rels",
                  (rels % (main, one % (1, relationship, "worksheet", "worksheets/sheet1.xml") +
                           one % (2, relationship, "sharedStrings", "sharedStrings.xml"))).encode()),
        _deflated("xl/worksheets/sheet1.xml", sheet.encode()),
        _deflated("xl/sharedStrings.xml", b'<?xml version="1.0" encoding="UTF-8"?>\n' + strings_prolog +
                  strings.encode()),
    ])


def package_with_part_changed(source, name, change):
    """The ZIP package at source (bytes) written again with its part name's content replaced
    by change(content)."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(source)) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            content = zin.read(info.filename)
            zout.writestr(info.filename, change(content) if info.filename == name else content)
    return out.getvalue()


def flipped_deflate(source, name):
    """The ZIP package at source (bytes) with bytes in the middle of its part name's deflate
    stream changed, its directory left as it was: the part no longer inflates."""
    data = bytearray(source)
    records, _ = _central_records(data)
    central = records[name]
    packed, local = struct.unpack_from("<I", data, central + 20)[0], struct.unpack_from("<I", data, central + 42)[0]
    name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + name_length + extra_length + packed // 3
    for at in range(start, start + 16):
        data[at] ^= 0x5A
    return bytes(data)


CELL_IMAGES_TYPE = "http://www.wps.cn/officeDocument/2020/cellImage"  # as WPS writes it


def _png_bytes(size):
    """A PNG of noise, size pixels square."""
    import heavy_shapes

    return heavy_shapes._png(size, size, size)


def cell_images_part(ids):
    """WPS's cell images part: one etc:cellImage for each id, its picture named by it."""
    pictures = "".join(
        '<etc:cellImage><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="%d" name="%s" descr=""/><xdr:cNvPicPr>'
        '<a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId%d"/>'
        '<a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x="0" y="0"/>'
        '<a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>'
        '</xdr:pic></etc:cellImage>' % (i + 2, image_id, i + 1) for i, image_id in enumerate(ids))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<etc:cellImages '
            'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
            'xmlns:etc="http://www.wps.cn/officeDocument/2017/etCustomData">%s</etc:cellImages>' % pictures).encode()


def _cell_images_rels(count):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % "".join(
                '<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                'image" Target="media/image%d.png"/>' % (i + 1, i + 1) for i in range(count))).encode()


def wps_cell_pictures_xlsx(path, cells):
    """An .xlsx as WPS writes pictures in cells: cells is {sheet: [cell, ...]}, each cell a
    =DISPIMG("ID_…",1) of a picture of its own in xl/cellimages.xml, related from the workbook."""
    import zipfile

    import openpyxl

    book = openpyxl.Workbook()
    book.remove(book.active)
    ids = []
    for sheet_name, refs in cells.items():
        sheet = book.create_sheet(sheet_name)
        sheet["A1"] = "名称"
        for ref in refs:
            ids.append("ID_%032X" % (len(ids) + 1))
            sheet[ref] = '=_xlfn.DISPIMG("%s",1)' % ids[-1]
    plain = path + ".plain"
    book.save(plain)
    with zipfile.ZipFile(plain) as source, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdCellImages" Type="%s" '
                                    b'Target="cellimages.xml"/></Relationships>' % CELL_IMAGES_TYPE.encode())
            if item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Default Extension="png" ContentType="image/png"/><Override '
                                    b'PartName="/xl/cellimages.xml" ContentType="application/vnd.wps-officedocument.'
                                    b'cellimage+xml"/></Types>')
            out.writestr(item, data)
        out.writestr("xl/cellimages.xml", cell_images_part(ids))
        out.writestr("xl/_rels/cellimages.xml.rels", _cell_images_rels(len(ids)))
        for i in range(len(ids)):
            out.writestr("xl/media/image%d.png" % (i + 1), _png_bytes(24))
    import os

    os.remove(plain)


def wps_cell_pictures_xls(source, path, pictures):
    """An .xls as WPS writes pictures in cells: source's workbook stream, and an
    ETCellImageData stream holding a ZIP package whose xl/cellimages.xml has pictures of them."""
    import io
    import zipfile

    with olefile.OleFileIO(source) as ole:
        workbook = ole.openstream("Workbook").read()
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("xl/cellimages.xml", cell_images_part(["ID_%032X" % (i + 1) for i in range(pictures)]))
        package.writestr("xl/_rels/cellimages.xml.rels", _cell_images_rels(pictures))
        for i in range(pictures):
            package.writestr("xl/media/image%d.png" % (i + 1), _png_bytes(40))
    images = data.getvalue()
    images += b"\0" * max(0, 4096 - len(images))  # a ZIP's end record may be followed by nothing; 4096 at least
    workbook += b"\0" * max(0, 4096 - len(workbook))
    with open(path, "wb") as out:
        out.write(compound_file({"Workbook": workbook, "ETCellImageData": images}))
