"""Workbook files the tests build themselves: a compound file of given streams, a copy of an
.xls with one byte of its sheet list changed, and the records of an .xls's workbook stream."""
import struct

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
