"""The losses the report checks: one row of FEATURES per warning text, each with the
function that reads, from a source and its output, the items the source has and those the
output lost. A measure returns (items, lost): item labels such as "Sheet1!A1:A9" (one label
per item), and the labels of those the output does not keep (None without an output)."""
import collections
import os
import struct
import tempfile
import zipfile

import biff
import formulas
import ooxml
import vba


class Book:
    """One workbook as the readers see it: .xls through biff.py, .xlsx through ooxml.py;
    error holds why neither could read it."""

    def __init__(self, path):
        self.path, self.kind, self.book, self.error = path, None, None, None
        with open(path, "rb") as f:
            head = f.read(8)
        try:
            if head.startswith(b"PK"):
                self.kind, self.book = "xlsx", ooxml.Workbook(path)
            else:
                self.kind, self.book = "xls", biff.Workbook(path)
                if self.book.encrypted:
                    self.error = "encrypted (FILEPASS): its records are not read"
        except Exception as error:  # Unreadable, or a reader tripping over an odd file: reported, not fatal
            self.error = "%s: %s" % (type(error).__name__, error)
        self._raw = None

    @property
    def sheets(self):
        return self.book.sheets if self.book is not None and not self.error else []

    def sheet(self, name):
        """The sheet of that name, case ignored (None when the output has no such sheet)."""
        for sheet in self.sheets:
            if sheet.name.casefold() == name.casefold():
                return sheet
        return None

    def raw(self):
        if self._raw is None:
            with open(self.path, "rb") as f:
                self._raw = f.read()
        return self._raw

    def holds_text(self, *words):
        """Whether the file's bytes hold one of the words, in ASCII or UTF-16."""
        data = self.raw()
        return any(w.encode() in data or w.encode("utf-16-le") in data for w in words)


def label(sheet, where=""):
    return "%s!%s" % (sheet.name, where) if where else sheet.name


def per_sheet(src, out, items_of, kept_of):
    """items: labels of src's sheets; lost: per sheet, the items beyond what the output's
    sheet of the same name keeps (kept_of(output sheet, the items) -> how many)."""
    items, lost = [], ([] if out is not None else None)
    for sheet in src.sheets:
        own = items_of(sheet)
        items += own
        if own and out is not None:
            other = out.sheet(sheet.name)
            kept = kept_of(other, own) if other is not None else 0
            lost += own[kept:]
    return items, lost


def count_kept(own, available):
    return min(len(own), available)


# ---- .xls to .xlsx ----

def vba_macros(src, out):
    """A procedure of the source's VBA project (one item for a project vba.py cannot read);
    kept when the output's xl/vbaProject.bin has a procedure of that module and name (the
    unread project: when the output has a vbaProject.bin at all)."""
    found = vba.procedures(src.path)
    unread = found is None
    if unread:
        found = ["(a VBA project vba.py cannot read)"]
    if not found or out is None:
        return found, None
    kept = None
    if out.book is not None and not out.error:
        with zipfile.ZipFile(out.path) as z:
            project = next((n for n in z.namelist() if n.lower().endswith("vbaproject.bin")), None)
            if project:
                with tempfile.NamedTemporaryFile(suffix=".bin") as f:
                    f.write(z.read(project))
                    f.flush()
                    kept = vba.procedures(f.name, root="") or []
    if kept is not None and unread:
        return found, []
    return found, [p for p in found if p not in (kept or [])]


def sheets_of_kind(kind, test=None):
    test = test or (lambda sheet: sheet.kind == kind)

    def measure(src, out):
        items = [s.name for s in src.sheets if test(s)]
        if out is None:
            return items, None
        lost = []
        for sheet in src.sheets:
            if test(sheet):
                other = out.sheet(sheet.name)
                if other is None or other.kind != kind:
                    lost.append(sheet.name)
        return items, lost
    return measure


def very_hidden(src, out):
    items = [s.name for s in src.sheets if s.state == "veryHidden"]
    if out is None:
        return items, None
    lost = []
    for sheet in src.sheets:
        if sheet.state == "veryHidden":
            other = out.sheet(sheet.name)
            if other is None or other.state != "veryHidden":
                lost.append(sheet.name)
    return items, lost


def excel2007_cf(src, out):
    """A CF12 rule (colour scale, data bar, icon set, or a value/formula/top-10 rule in its
    Excel 2007 form); kept when the output's sheet has a cfRule of the same type (each output
    rule serves one item)."""
    items, lost = [], ([] if out is not None else None)
    for sheet in src.sheets:
        own = biff.cf12_types(sheet)
        items += ["%s!%s" % (sheet.name, kind) for kind in own]
        if own and out is not None:
            other = out.sheet(sheet.name)
            available = collections.Counter(kind for _, kind in ooxml.all_rules(other)) \
                if other is not None and hasattr(other, "rules") else collections.Counter()
            for kind in own:
                if available[kind] > 0:
                    available[kind] -= 1
                else:
                    lost.append("%s!%s" % (sheet.name, kind))
    return items, lost


def pivot_rules_xls(src, out):
    """A rule of an .xls's conditional format (CONDFMT) whose range meets a pivot table's area
    (SXVIEW) on the same sheet; kept when the output's sheet of that name has as many rules
    of a conditionalFormatting with pivot="1"."""
    def items_of(sheet):
        areas = [struct.unpack_from("<4H", d) for d in sheet.each(0x00B0) if len(d) >= 8]
        rules = 0
        for d in sheet.each(0x01B0):
            if len(d) < 12:
                continue
            count, _, r1, r2, c1, c2 = struct.unpack_from("<6H", d)
            if any(r1 <= ar2 and ar1 <= r2 and c1 <= ac2 and ac1 <= c2 for ar1, ar2, ac1, ac2 in areas):
                rules += count
        return ["%s#%d" % (sheet.name, i + 1) for i in range(rules)]

    def kept_of(other, own):
        return count_kept(own, len(getattr(other, "pivot_rules", [])))
    return per_sheet(src, out, items_of, kept_of)


# ---- .xlsx to .xls ----

def rule_type(xlsx_type):
    """Rules of one .xlsx type; kept as CF12 records of that type on the output's sheet."""
    def items_of(sheet):
        return [label(sheet, where) for where, kind in ooxml.all_rules(sheet) if kind == xlsx_type]

    def kept_of(other, own):
        return count_kept(own, sum(1 for t in biff.cf12_types(other) if t == xlsx_type))
    return lambda src, out: per_sheet(src, out, items_of, kept_of)


def more_than_three(src, out):
    """A range with more than three rules; kept when the output has at least as many rules
    (CF and CF12) on the same cells."""
    def ranges(sheet):
        count = collections.Counter(where for where, _ in ooxml.all_rules(sheet))
        return [(where, n) for where, n in sorted(count.items()) if n > 3]

    items, lost = [], ([] if out is not None else None)
    for sheet in src.sheets:
        for where, n in ranges(sheet):
            items.append("%s!%s (%d rules)" % (sheet.name, where, n))
            if out is None:
                continue
            other = out.sheet(sheet.name)
            areas = frozenset(filter(None, (ooxml.clip(a) for a in ooxml.sqref_areas(where))))
            have = sum(count for cells, _, count in biff.conditional_formats(other)
                       if cells == areas) if other is not None else 0
            if have < n:
                lost.append(items[-1])
    return items, lost


def pivot_rules(src, out):
    """A rule of a pivot table's conditional format; kept when the output's sheet has as
    many rules (CF and CF12) on the same cells."""
    items, lost = [], ([] if out is not None else None)
    for sheet in src.sheets:
        for where, n in sorted(collections.Counter(sheet.pivot_rules).items()):
            items += ["%s!%s#%d" % (sheet.name, where, i + 1) for i in range(n)]
            if out is None:
                continue
            other = out.sheet(sheet.name)
            areas = frozenset(filter(None, (ooxml.clip(a) for a in ooxml.sqref_areas(where))))
            have = sum(count for cells, _, count in biff.conditional_formats(other)
                       if cells == areas) if other is not None else 0
            lost += items[len(items) - n + min(n, have):]
    return items, lost


def tables(src, out):
    def items_of(sheet):
        return ["%s#%d" % (sheet.name, i + 1) for i in range(sheet.tables)]
    return per_sheet(src, out, items_of, lambda other, own: count_kept(own, biff.table_records(other)))


def xlsx_only(count_of, *markers):
    """A feature BIFF8 has no record for (sparklines, slicers, timelines): the output is
    taken to keep it when its bytes name the feature's own XML element anywhere."""
    def measure(src, out):
        items = count_of(src)
        if out is None:
            return items, None
        return items, ([] if out.holds_text(*markers) else items)
    return measure


def newer_functions(src, out):
    """A formula cell or defined name calling an _xlfn. function. The .xls format has no such
    function: at best the output calls it through an EXTERNNAME/NAME of its _xlfn. name, which
    Excel 97-2003 reads as an unknown function (#NAME?). So it is kept only when the output
    calls every such function under its own name, without the prefix, as a built-in one."""
    builtin = set()
    if out is not None and out.kind == "xls" and not out.error:
        builtin = {n.upper() for n in biff.extern_names(out.book)} | {n.upper() for n, _, _ in biff.names(out.book)}
        builtin = {n for n in builtin if not n.startswith("_XLFN.")}
    items, lost = [], ([] if out is not None else None)
    for sheet in src.sheets:
        for ref, text in sheet.formulas:
            functions = formulas.newer_functions(text)
            if functions:
                items.append(label(sheet, ref))
                if out is not None and not set(functions) <= builtin:
                    lost.append(items[-1])
    for name, scope, text in src.book.defined_names if src.book is not None and not src.error else []:
        functions = formulas.newer_functions(text)
        if functions:
            items.append("name " + name)
            if out is not None and not set(functions) <= builtin:
                lost.append(items[-1])
    return items, lost


def formula_cells(test):
    """Formula cells whose text passes test; kept when the output has a formula at the cell
    that is more than an error constant."""
    def measure(src, out):
        items, lost = [], ([] if out is not None else None)
        for sheet in src.sheets:
            own = [(ref, label(sheet, ref)) for ref, text in sheet.formulas if test(text)]
            items += [name for _, name in own]
            if own and out is not None:
                other = out.sheet(sheet.name)
                cells = biff.formula_cells(other) if other is not None else {}
                for ref, name in own:
                    a = ooxml.area(ref)
                    rgce = cells.get((a[0], a[1])) if a else None
                    if rgce is None or biff.lone_error(rgce):
                        lost.append(name)
        return items, lost
    return measure


def beyond_count(limit, source_count, output_count, what):
    """More than limit of something the .xls counts (cell XFs, fonts): one item per entry past
    the limit; kept as far as the output has entries past the limit."""
    def measure(src, out):
        have = source_count(src.book) if src.book is not None and not src.error else 0
        items = ["%s %d" % (what, n) for n in range(limit + 1, have + 1)]
        if out is None or not items:
            return items, None if out is None else []
        written = output_count(out.book) if out.book is not None and not out.error else 0
        kept = max(0, min(len(items), written - limit))
        return items, items[kept:]
    return measure


def long_lists(src, out):
    """An explicit validation list ("a,b,c") of more than 255 characters; kept when the
    output's sheet has a list validation on the same cells with the same entries."""
    def literal(text):
        text = text.strip()
        if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
            return text[1:-1].replace('""', '"')
        return None

    items, lost = [], ([] if out is not None else None)
    for sheet in src.sheets:
        for kind, text, where in sheet.validations:
            entries = literal(text) if kind == "list" else None
            if entries is None or len(entries) <= 255:
                continue
            items.append("%s!%s (%d characters)" % (sheet.name, where, len(entries)))
            if out is None:
                continue
            other = out.sheet(sheet.name)
            areas = frozenset(filter(None, (ooxml.clip(a) for a in ooxml.sqref_areas(where))))
            kept = other is not None and any(
                dv_kind == 3 and dv_text is not None and dv_text.split("\0") == entries.split(",") and dv_areas == areas
                for dv_kind, dv_text, dv_areas in biff.validations(other))
            if not kept:
                lost.append(items[-1])
    return items, lost


BUILT_IN = {"_xlnm.consolidate_area": "\x00", "_xlnm.auto_open": "\x01", "_xlnm.auto_close": "\x02",
            "_xlnm.extract": "\x03", "_xlnm.database": "\x04", "_xlnm.criteria": "\x05", "_xlnm.print_area": "\x06",
            "_xlnm.print_titles": "\x07", "_xlnm.recorder": "\x08", "_xlnm.data_form": "\x09",
            "_xlnm.auto_activate": "\x0a", "_xlnm.auto_deactivate": "\x0b", "_xlnm.sheet_title": "\x0c",
            "_xlnm._filterdatabase": "\x0d"}


def names_beyond(src, out):
    """A defined name whose reference reaches past the .xls grid; kept when the output has
    the name (same scope) referring to the same cells (so a reference cut to the grid is
    lost)."""
    items, lost = [], ([] if out is not None else None)
    out_names = {}
    if out is not None and out.kind == "xls" and not out.error:
        for name, scope, rgce in biff.names(out.book):
            out_names.setdefault((name.casefold(), scope), []).append(rgce)
    book = src.book if src.book is not None and not src.error else None
    for name, scope, text in book.defined_names if book else []:
        areas = formulas.references(text)
        if not any(formulas.beyond_xls(a) for a in areas):
            continue
        items.append("%s%s" % (name, "" if scope is None else " (sheet %d)" % (int(scope) + 1)))
        if out is None:
            continue
        key = (BUILT_IN.get(name.lower(), name).casefold(), 0 if scope is None else int(scope) + 1)
        same = False
        for rgce in out_names.get(key, []):
            written, error = biff.name_areas(rgce)
            same = same or (not error and sorted(written) == sorted(areas))
        if not same:
            lost.append(items[-1])
    return items, lost


def frozen_panes(src, out):
    items = [s.name for s in src.sheets if getattr(s, "frozen", None)]
    if out is None:
        return items, None
    lost = []
    for sheet in src.sheets:
        if getattr(sheet, "frozen", None):
            other = out.sheet(sheet.name)
            if other is None or biff.frozen_split(other) != sheet.frozen:
                lost.append(sheet.name)
    return items, lost


def slicer_items(src):
    return ["slicer %d" % (i + 1) for i in range(src.book.slicers)] if src.book is not None and not src.error else []


def timeline_items(src):
    return ["timeline %d" % (i + 1) for i in range(src.book.timelines)] if src.book is not None and not src.error else []


def sparkline_items(src):
    return ["%s#%d" % (s.name, i + 1) for s in src.sheets for i in range(s.sparklines)]


def depth_over_7(text):
    return formulas.calls(text)[0] > 7


def args_over_30(text):
    return formulas.calls(text)[1] > 30


Feature = collections.namedtuple("Feature", "key target what about measure")

# One row per warning text: the target format, the text after 后会丢失：, what an item is and
# when the output keeps it.
FEATURES = [
    Feature("vba", "xlsx", "VBA 宏", "a Sub/Function/Property of the _VBA_PROJECT_CUR modules; kept when "
            "the output's xl/vbaProject.bin has it", vba_macros),
    Feature("macro_sheets", "xlsx", "Excel 4.0 宏表", "a BOUNDSHEET of type macro sheet; kept when the "
            "output's sheet of that name is a macro sheet (xl/macrosheets)", sheets_of_kind("macro")),
    Feature("dialog_sheets", "xlsx", "Excel 5.0 对话框工作表", "a worksheet whose WSBOOL has fDialog; kept "
            "when the output's sheet of that name is a dialog sheet (xl/dialogsheets)",
            sheets_of_kind("dialog", lambda s: isinstance(s, biff.Sheet) and s.kind == "worksheet" and biff.is_dialog(s))),
    Feature("chart_sheets_x", "xlsx", "图表工作表", "a BOUNDSHEET of type chart; kept when the output's "
            "sheet of that name is a chart sheet", sheets_of_kind("chart")),
    Feature("very_hidden_x", "xlsx", "工作表的深度隐藏状态", "a very hidden sheet (BOUNDSHEET hsState 2); kept "
            "when the output's sheet of that name has state=\"veryHidden\"", very_hidden),
    Feature("cf2007", "xlsx", "Excel 2007 条件格式", "a CF12 rule (its type read from the record); kept "
            "when the output's sheet has a cfRule of that type", excel2007_cf),
    Feature("data_bars", "xls", "数据条条件格式", "a dataBar rule; kept as a CF12 record of type data bar "
            "on the output's sheet", rule_type("dataBar")),
    Feature("colour_scales", "xls", "色阶条件格式", "a colorScale rule; kept as a CF12 record of type colour "
            "scale", rule_type("colorScale")),
    Feature("icon_sets", "xls", "图标集条件格式", "an iconSet rule; kept as a CF12 record of type icon set",
            rule_type("iconSet")),
    Feature("four_rules", "xls", "规则超过三条的条件格式区域", "a range with more than three rules; kept "
            "when the output's CFHEADER/CFHEADER12 on the same cells announce as many rules", more_than_three),
    Feature("tables", "xls", "表格", "a tablePart; kept as a FEAT11/FEAT12 record on the output's sheet", tables),
    Feature("sparklines", "xls", "迷你图", "an x14:sparkline; kept when the output's bytes name "
            "sparklineGroup anywhere", xlsx_only(sparkline_items, "sparklineGroup")),
    Feature("slicers", "xls", "切片器", "a slicer of xl/slicers; kept when the output's bytes name "
            "slicerCache anywhere", xlsx_only(slicer_items, "slicerCache")),
    Feature("timelines", "xls", "日程表", "a timeline of xl/timelines; kept when the output's bytes name "
            "timelineCache anywhere", xlsx_only(timeline_items, "timelineCache")),
    Feature("newer_functions", "xls", "Excel 97-2003 没有的函数", "a formula cell or name calling an _xlfn. "
            "function; kept only when the output calls it as a built-in function (an _xlfn. name is an unknown "
            "function to Excel 97-2003: #NAME?)",
            newer_functions),
    Feature("long_formulas", "xls", "超过 1024 个字符的公式", "a formula cell of more than 1024 characters "
            "(without '='); kept when the output has a formula at the cell, not a lone error constant",
            formula_cells(lambda t: len(t) > 1024)),
    Feature("deep_formulas", "xls", "嵌套超过 7 层的公式", "a formula cell with function calls nested more "
            "than 7 deep (the outermost call is level 1); kept when the output has a formula at the cell, not a "
            "lone error constant",
            formula_cells(depth_over_7)),
    Feature("many_arguments", "xls", "参数超过 30 个的函数", "a formula cell with a call of more than 30 "
            "arguments; kept when the output has a formula at the cell, not a lone error constant",
            formula_cells(args_over_30)),
    Feature("cell_formats", "xls", "超出 4000 种的单元格格式", "a cellXfs entry past the 4000th; kept as far "
            "as the output has more than 4000 cell XF records",
            beyond_count(4000, lambda b: b.cell_xfs, biff.cell_xfs, "cell format")),
    Feature("fonts", "xls", "超出 512 种的字体", "a font past the 512th; kept as far as the output has more "
            "than 512 FONT records", beyond_count(512, lambda b: b.fonts, biff.fonts, "font")),
    Feature("long_lists", "xls", "超过 255 个字符的数据有效性列表", "an explicit list validation of more "
            "than 255 characters; kept when the output has the same list on the same cells", long_lists),
    Feature("names_beyond", "xls", "引用超出 xls 行列范围的名称", "a defined name referring past row 65536 or "
            "column IV (whole rows and columns excepted); kept when the output's name refers to the same cells",
            names_beyond),
    Feature("chart_sheets_s", "xls", "图表工作表", "a chart sheet of workbook.xml; kept when the output's "
            "BOUNDSHEET of that name is a chart", sheets_of_kind("chart")),
    Feature("very_hidden_s", "xls", "工作表的深度隐藏状态", "a sheet with state=\"veryHidden\"; kept when the "
            "output's BOUNDSHEET of that name has hsState 2", very_hidden),
    Feature("pivot_rules_xls", "xlsx", "数据透视表的条件格式", "a rule of a CONDFMT whose range meets a pivot "
            "table's area (SXVIEW); kept when the output's sheet has as many rules with pivot=\"1\"",
            pivot_rules_xls),
    Feature("pivot_rules", "xls", "数据透视表的条件格式", "a rule of a conditionalFormatting with "
            "pivot=\"1\"; kept when the output's sheet has as many rules on the same cells", pivot_rules),
    Feature("frozen_panes", "xls", "冻结窗格", "a sheet with a frozen pane; kept when the output's sheet has "
            "WINDOW2 fFrozen and a PANE with the same split", frozen_panes),
]


STRUCTURE_FEATURES = ("sheet_kinds", "sheet_visibility", "conditional_formats", "freeze_panes", "pictures", "charts")
# structure.py's features the report also shows, and the warning kinds that speak of what a structure.py feature counts
STRUCTURE_KINDS = {"sheet_kinds": ("macro_sheets", "chart_sheets_x", "chart_sheets_s"),
                   "sheet_visibility": ("very_hidden_x", "very_hidden_s"),
                   "conditional_formats": ("cf2007", "data_bars", "colour_scales", "icon_sets", "four_rules",
                                           "pivot_rules", "pivot_rules_xls"),
                   "freeze_panes": ("frozen_panes",), "pictures": (), "charts": ()}


def measure_all(target, source_path, output_path):
    """{feature key: {"items": [...], "lost": [...] or None}} for one workbook, and the
    readers' errors {"source": ..., "output": ...}."""
    src = Book(source_path)
    out = Book(output_path) if output_path and os.path.exists(output_path) else None
    errors = {"source": src.error, "output": out.error if out is not None else None}
    found = {}
    for feature in FEATURES:
        if feature.target != target:
            continue
        if src.book is None or src.error or src.kind == target:
            found[feature.key] = {"items": [], "lost": None}
            continue
        try:
            items, lost = feature.measure(src, out)
        except Exception as error:  # one reader tripping over one file: kept in the report
            items, lost = [], None
            errors.setdefault("measures", []).append("%s: %s: %s" % (feature.key, type(error).__name__, error))
        found[feature.key] = {"items": items, "lost": lost}
    return found, errors
