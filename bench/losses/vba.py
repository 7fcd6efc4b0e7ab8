"""The VBA project of an .xls (the _VBA_PROJECT_CUR storage): its modules' source text,
decompressed here, and the Sub/Function/Property procedures in it."""
import re
import struct

import olefile

PROCEDURE = re.compile(r"^[ \t]*(?:(?:Public|Private|Friend)[ \t]+)?(?:Static[ \t]+)?"
                       r"(?:Sub|Function|Property[ \t]+(?:Get|Let|Set))[ \t]+(\w+)", re.IGNORECASE | re.MULTILINE)


def decompress(data):
    """The compressed container of the VBA project format: a signature byte 1, then chunks
    of a 2-byte header and flag bytes over literals and copy tokens."""
    if not data or data[0] != 1:
        raise ValueError("no compressed container")
    out = bytearray()
    pos = 1
    while pos + 2 <= len(data):
        header = struct.unpack_from("<H", data, pos)[0]
        end = min(pos + (header & 0x0FFF) + 3, len(data))
        pos += 2
        if not header & 0x8000:  # a chunk stored raw
            out += data[pos:pos + 4096]
            pos += 4096
            continue
        start = len(out)
        while pos < end:
            flags = data[pos]
            pos += 1
            for bit in range(8):
                if pos >= end:
                    break
                if not flags & (1 << bit):
                    out.append(data[pos])
                    pos += 1
                    continue
                token = struct.unpack_from("<H", data, pos)[0]
                pos += 2
                bits = max((len(out) - start - 1).bit_length(), 4)
                offset = (token >> (16 - bits)) + 1
                length = (token & (0xFFFF >> bits)) + 3
                for _ in range(length):
                    out.append(out[-offset])
    return bytes(out)


def text(data, codepage):
    """Bytes in the project's code page (Windows or Mac), Latin-1 where Python lacks it."""
    name = {10000: "mac_roman", 65001: "utf-8"}.get(codepage, "cp%d" % codepage)
    try:
        return data.decode(name, "replace")
    except LookupError:
        return data.decode("latin-1")


def modules(dir_stream):
    """(codepage, [(stream name, text offset)]) of the modules named in the project's dir
    stream; the stream names as their UTF-16 record gives them."""
    found, name, offset, pos, codepage = [], None, 0, 0, 1252
    while pos + 6 <= len(dir_stream):
        rid, size = struct.unpack_from("<HI", dir_stream, pos)
        if rid == 0x0009:  # PROJECTVERSION: its size field says 4, six bytes follow
            size = 6
        body = dir_stream[pos + 6:pos + 6 + size]
        pos += 6 + size
        if rid == 0x0003 and len(body) >= 2:
            codepage = struct.unpack_from("<H", body)[0]
        elif rid == 0x001A:
            name = text(body, codepage)
        elif rid == 0x0032:
            name = body.decode("utf-16-le", "replace")
        elif rid == 0x0031 and len(body) >= 4:
            offset = struct.unpack_from("<I", body)[0]
        elif rid == 0x002B and name is not None:
            found.append((name, offset))
            name, offset = None, 0
    return codepage, found


def procedures(path, root=None):
    """["module.procedure"] of the VBA project in the OLE file at path (an .xls, whose project
    is the _VBA_PROJECT_CUR storage, or a vbaProject.bin, whose project is its root); [] when
    there is none; None when a project is there but could not be read."""
    if not olefile.isOleFile(path):
        return []
    with olefile.OleFileIO(path) as ole:
        if root is None:
            root = next((s for s in ("_VBA_PROJECT_CUR", "_VBA_PROJECT") if ole.exists(s)), None)
            if root is None:
                return []
        prefix = [root] if root else []
        if not ole.exists("/".join(prefix + ["VBA", "dir"])):
            return None
        try:
            codepage, listed = modules(decompress(ole.openstream(prefix + ["VBA", "dir"]).read()))
            found = []
            for name, offset in listed:
                data = ole.openstream(prefix + ["VBA", name]).read()
                source = text(decompress(data[offset:]), codepage)
                found += ["%s.%s" % (name, procedure) for procedure in PROCEDURE.findall(source)]
            return found
        except (OSError, ValueError, IndexError, LookupError, struct.error):
            return None
