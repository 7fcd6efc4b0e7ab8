"""A small reader of .xlsx packages for the loss report, through zipfile and ElementTree:
the sheets of workbook.xml with their state and kind, and from each worksheet what the
report counts (conditional formats with their x14 forms, sparklines, tables, panes,
validations, formulas), the style counts and the defined names. Elements are matched by
their local names, so transitional and strict packages read alike."""
import posixpath
import re
import zipfile
import xml.etree.ElementTree as ET

X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
KIND_BY_REL = {"worksheet": "worksheet", "chartsheet": "chart", "dialogsheet": "dialog",
               "xlMacrosheet": "macro", "xlIntlMacrosheet": "macro"}


class Unreadable(Exception):
    pass


def local(tag):
    return tag.rsplit("}", 1)[-1]


def ns(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


class Sheet:
    def __init__(self, name, kind, state, member):
        self.name, self.kind, self.state, self.member = name, kind, state, member
        self.rules = []  # (sqref, type, x14 id or "") of conditionalFormatting cfRules
        self.pivot_rules = []  # the sqref of each cfRule of a conditionalFormatting pivot="1"
        self.x14_rules = []  # (sqref, type, id) of the extLst's x14:conditionalFormatting
        self.sparklines = 0
        self.tables = 0
        self.frozen = None  # (columns, rows)
        self.validations = []  # (type, formula1 text, sqref)
        self.formulas = []  # (cell reference, formula text) of the formula cells
        self.slicer_lists = 0
        self.timeline_refs = 0


class Workbook:
    def __init__(self, path):
        try:
            self.zip = zipfile.ZipFile(path)
        except (zipfile.BadZipFile, OSError) as error:
            raise Unreadable("zip: %s" % error)
        with self.zip:
            self.names_in_zip = self.zip.namelist()
            self.book_member = self.office_document()
            self.sheets, self.defined_names = self.workbook()
            for sheet in self.sheets:
                if sheet.kind in ("worksheet", "macro", "dialog") and sheet.member in self.names_in_zip:
                    read_sheet(self.zip.open(sheet.member), sheet)
            self.cell_xfs, self.fonts = self.styles()
            self.vba = any(n.lower().endswith("vbaproject.bin") for n in self.names_in_zip)
            self.slicers = sum(self.count_elements(n, "slicer") for n in self.members("xl/slicers/"))
            self.timelines = sum(self.count_elements(n, "timeline") for n in self.members("xl/timelines/"))

    def members(self, folder):
        return [n for n in self.names_in_zip if n.startswith(folder) and n.endswith(".xml")]

    def count_elements(self, member, name):
        return sum(1 for e in self.xml(member).iter() if local(e.tag) == name)

    def xml(self, member):
        try:
            return ET.fromstring(self.zip.read(member))
        except (ET.ParseError, KeyError) as error:
            raise Unreadable("%s: %s" % (member, error))

    def rels(self, member):
        folder, name = posixpath.split(member)
        rels_member = posixpath.join(folder, "_rels", name + ".rels")
        found = {}
        if rels_member not in self.names_in_zip:
            return found
        for rel in self.xml(rels_member):
            target = rel.get("Target", "")
            if rel.get("TargetMode") != "External":
                target = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
            found[rel.get("Id")] = (rel.get("Type", "").rsplit("/", 1)[-1], target)
        return found

    def office_document(self):
        for _, (kind, target) in self.rels("").items():
            if kind == "officeDocument":
                return target
        if "xl/workbook.xml" in self.names_in_zip:
            return "xl/workbook.xml"
        raise Unreadable("no workbook.xml")

    def workbook(self):
        root = self.xml(self.book_member)
        rels = self.rels(self.book_member)
        sheets, defined = [], []
        for element in root.iter():
            name = local(element.tag)
            if name == "sheet":
                rid = next((v for k, v in element.attrib.items() if local(k) == "id"), None)
                rel_kind, target = rels.get(rid, ("", ""))
                sheets.append(Sheet(element.get("name", ""), KIND_BY_REL.get(rel_kind, "worksheet"),
                                    element.get("state", "visible"), target))
            elif name == "definedName":
                defined.append((element.get("name", ""), element.get("localSheetId"), element.text or ""))
        return sheets, defined

    def styles(self):
        member = next((t for k, t in self.rels(self.book_member).values() if k == "styles"), None)
        if member is None or member not in self.names_in_zip:
            return 0, 0
        root = self.xml(member)
        xfs = fonts = 0
        for element in root:
            if local(element.tag) == "cellXfs":
                xfs = sum(1 for e in element if local(e.tag) == "xf")
            elif local(element.tag) == "fonts":
                fonts = sum(1 for e in element if local(e.tag) == "font")
        return xfs, fonts


def read_sheet(stream, sheet):
    """One pass over a worksheet's XML (iterparse, rows cleared as they end)."""
    path = []  # the open elements
    sqref = None
    pivot = False
    x14_sqref_rules = []
    main_id = None
    shared = {}  # si -> the text of a shared formula's first cell
    for event, element in ET.iterparse(stream, events=("start", "end")):
        tag = local(element.tag)
        if event == "start":
            path.append(element)
            if tag == "conditionalFormatting" and ns(element.tag) != X14:
                sqref = element.get("sqref", "")
                pivot = element.get("pivot") in ("1", "true")
            elif tag == "conditionalFormatting":
                x14_sqref_rules = []
            continue
        path.pop()
        parent = local(path[-1].tag) if path else ""
        if tag == "row":
            element.clear()
        elif tag == "f" and parent == "c":
            text = element.text or ""
            if element.get("t") == "shared":
                text = shared.setdefault(element.get("si"), text) if text else shared.get(element.get("si"), "")
            if text:
                sheet.formulas.append((path[-1].get("r", ""), text))
        elif tag == "id" and ns(element.tag) == X14 and parent == "ext":
            main_id = (element.text or "").strip()
        elif tag == "cfRule" and ns(element.tag) != X14:
            sheet.rules.append((norm_sqref(sqref), element.get("type", ""), main_id or ""))
            if pivot:
                sheet.pivot_rules.append(norm_sqref(sqref))
            main_id = None
        elif tag == "cfRule":
            x14_sqref_rules.append((element.get("type", ""), element.get("id", "")))
        elif tag == "sqref" and parent == "conditionalFormatting":
            for kind, rule_id in x14_sqref_rules:
                sheet.x14_rules.append((norm_sqref(element.text or ""), kind, rule_id))
            x14_sqref_rules = []
        elif tag == "sparkline":
            sheet.sparklines += 1
        elif tag == "tablePart":
            sheet.tables += 1
        elif tag == "pane" and element.get("state") in ("frozen", "frozenSplit") and sheet.frozen is None:
            split = (int(float(element.get("xSplit", "0"))), int(float(element.get("ySplit", "0"))))
            if split != (0, 0):
                sheet.frozen = split
        elif tag == "dataValidation":
            formula1 = next((e for e in element.iter() if local(e.tag) == "formula1"), None)
            text = ""
            if formula1 is not None:
                inner = next((e for e in formula1.iter() if local(e.tag) == "f"), None)
                text = (inner.text if inner is not None else formula1.text) or ""
            where = element.get("sqref") or next((e.text for e in element.iter() if local(e.tag) == "sqref"), "")
            sheet.validations.append((element.get("type", "none"), text, norm_sqref(where or "")))
        elif tag == "slicerList":
            sheet.slicer_lists += 1
        elif tag == "timelineRef":
            sheet.timeline_refs += 1


def norm_sqref(text):
    return " ".join(sorted(text.replace("$", "").split()))


def all_rules(sheet):
    """(sqref, type) of every rule of the sheet once: the main rules, and the x14 rules that
    no main rule points to (a data bar has both forms, linked by the x14 id)."""
    linked = {rule_id for _, _, rule_id in sheet.rules if rule_id}
    rules = [(where, kind) for where, kind, _ in sheet.rules]
    rules += [(where, kind) for where, kind, rule_id in sheet.x14_rules if rule_id not in linked]
    return rules


CELL = re.compile(r"^\$?([A-Z]{1,3})?\$?(\d+)?$")


def column_number(letters):
    number = 0
    for ch in letters:
        number = number * 26 + ord(ch) - 64
    return number


def area(text):
    """(r1, c1, r2, c2), 0-based, of "A1", "A1:B2", "A:B" or "1:2" (whole rows/columns
    reach the .xlsx grid's ends), or None."""
    ends = text.replace("$", "").upper().split(":")
    if len(ends) > 2:
        return None
    parsed = []
    for end in ends:
        m = CELL.match(end)
        if not m or not (m.group(1) or m.group(2)):
            return None
        parsed.append((int(m.group(2)) - 1 if m.group(2) else None, column_number(m.group(1)) - 1 if m.group(1) else None))
    if len(parsed) == 1:
        parsed.append(parsed[0])
    (r1, c1), (r2, c2) = parsed
    if (r1 is None) != (r2 is None) or (c1 is None) != (c2 is None):
        return None
    if r1 is None:
        r1, r2 = 0, 1048575
    if c1 is None:
        c1, c2 = 0, 16383
    return (r1, c1, r2, c2)


def clip(a):
    """An area clipped to the .xls grid (65536 rows, 256 columns), or None if outside it."""
    r1, c1, r2, c2 = a
    if r1 > 65535 or c1 > 255:
        return None
    return (r1, c1, min(r2, 65535), min(c2, 255))


def sqref_areas(text):
    found = [area(piece) for piece in text.split()]
    return frozenset(a for a in found if a)
