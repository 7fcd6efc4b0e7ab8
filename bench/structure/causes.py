"""Known causes of what an output lacks, by feature and by the text of structure.py's first
difference (a regular expression searched in it). The first line that matches names the
cause; where none does, the report says "cause not yet known". A line is only added where
the difference itself shows the cause, or where the workbook and its outputs were looked at
(BY_WORKBOOK)."""
import os
import re

CAUSES = [
    ("sheet_visibility", r"veryHidden -> hidden",
     "the engine has no very hidden state: the sheet is written hidden"),
    ("sheet_kinds", r"chartsheet -> worksheet",
     "the engine has no chart sheets: the chart is written on a worksheet"),
    ("alignment", r"h=centerContinuous .*-> h=center ",
     "the engine has no centring across a selection: written as centred"),
    ("font_style", r"underline=single(Accounting)? -> underline=single$",
     "the engine has no accounting underlines: written as single underline"),
    ("font_style", r"underline=doubleAccounting -> underline=double$",
     "the engine has no accounting underlines: written as double underline"),
    ("fill", r"^\S+ (?!solid)\w+ \w{6} -> solid \w{6}$",
     "the engine writes a pattern fill as a solid fill of the blended colours"),
    ("font", r"-> dejavu sans ",
     "the output names this machine's fallback font (DejaVu Sans) in place of a font not installed here"),
    ("font", r"^\S+ (helvetica|times) [0-9.]+ -> (arial|times new roman) ",
     "the engine writes the name of the Windows font it substitutes (Helvetica: Arial, Times: Times New Roman)"),
    ("number_format", r"'(\[[a-z]+\])(\[[<>=][^\]]*\])[^']*' -> '\2\1",
     "the same format with its condition written before its colour (an order structure.py tells apart)"),
    ("number_format", r"'([^']*;;)' -> '\1;'$",
     "the engine adds an empty text section, which hides text the source showed"),
    ("defined_names", r"#REF! -> \"[^\"]*#ref!\"$",
     "a name whose reference is broken (#REF!) is written as a text constant"),
    ("defined_names", r"#REF! -> #N/A$",
     "a name whose reference is broken (#REF!) is written as #N/A"),
    ("defined_names", r"\[#ALL\] -> #N/A$",
     "a name that refers to a table (structured reference), which .xls cannot hold: written as #N/A"),
    ("defined_names", r"(\w+!)(\w+)(,\1?\w+!\2)* -> \2(,\2)*$",
     "references to sheet-level names are written without their sheet"),
    ("hyperlinks", r"'C:/[^']*' -> '/C:/",
     "a Windows drive path: the engine on Linux writes it as a path under /"),
    # A cell that holds a link and no value (bench/results/wide.md tells of it).
    ("hyperlinks", r"^Handlungsanweisung!A1 link 'mailto:doku@allessafe\.de' -> None$",
     "a link on a cell without a value: the engine keeps links only inside cell text"),
    ("comments", r"comment '' -> None$",
     "a note without text is not written"),
    # ScDocShell::ConvertTo hands the .xls writer the panes of a visible view only
    # (GetBestViewShell); a document loaded hidden has none. xlconv shows such a workbook in
    # a view of its own; the engine without its window parts (libreoffice-calc-nogui) ends
    # when a view is shown, so there it cannot. The .xlsx writer takes them from what the
    # .xls import stored.
    ("freeze_panes", r"frozen at \S+ -> not frozen$",
     "the engine's .xls writer takes panes only from a shown view, which an engine without its window "
     "parts (libreoffice-calc-nogui) cannot show (soffice's batch mode loses them in any case); xlconv "
     "warns of them there (冻结窗格)"),
]

# Causes found by looking at a workbook and its outputs: (corpus path, feature, cause).
BY_WORKBOOK = [
    ("corpus-wide/sheetjs/pivot_table_named_range.xlsx", "conditional_formats",
     "a pivot table's rule (pivot=\"1\" on PTTable), which the engine drops"),
    ("corpus-wide/sheetjs/pivot_table_named_range.xls", "conditional_formats",
     "a pivot table's rule (the same workbook as the .xlsx, whose rule has pivot=\"1\"), which the engine drops"),
    ("corpus-wide/sheetjs/openpyxl_r_conditional-formatting.xlsx.xls", "conditional_formats",
     "Excel 2007 rules (CF12 records), which the engine's .xls import does not read: 16 lost, as many as "
     "xlconv's warning counts"),
    ("corpus-wide/sheetjs/Attendance.xlsx", "fill",
     "the workbook's own palette (`indexedColors`) is not kept, so its indexed colours change"),
    ("corpus-wide/sheetjs/xlsx-stream-d-date-cell.xlsx", "font",
     "the package has no `cellStyleXfs`: its Normal style names no font, and the engine gives the cells "
     "whose format does not apply a font its own default (Arial 10) where Excel takes font 0 (Calibri 11)"),
    ("corpus-wide/sheetjs/hyperlink_stress_test_2011.xls", "hyperlinks",
     "none in the copy itself: the link is a Mac path that the engine reads as UTF-16 text, and xlconv's "
     "copy holds that text exactly, as soffice's does when saved beside its source (compared by hand); "
     "soffice's copy here, saved in a folder of its own, holds it after '../../src/…', which structure.py "
     "resolves otherwise"),
    ("corpus-wide/sheetjs/Attendance.xlsx", "font_colour",
     "the workbook's own palette (`indexedColors`) is not kept, so its indexed colours change"),
]

# A file link of xlconv's output that points one folder higher than the source's (the
# targets as structure.py resolves them: against the source's folder and the output's).
# The engine opens each source through a link in the folder it saves in, so a relative link
# reads as before; one the source stores as an absolute path is still written relative to
# that folder.
RELATIVE_LINK = ("xlconv saves into a folder of its own inside the target folder (`.~xlconv-…`) and moves "
                 "the file into place; the engine writes a file link relative to where it saves, so a link "
                 "the source holds as an absolute path gains a '../'")
LINK = re.compile(r" link '(/[^']*)' -> '(/[^']*)'$")


def one_folder_up(difference, source_folder, output_folder):
    m = LINK.search(difference)
    if not m:
        return False
    before = os.path.relpath(m.group(1), source_folder)
    after = os.path.relpath(m.group(2), output_folder)
    if not after.startswith("../"):
        return False
    after = after[3:]
    return after.startswith(before) or before.startswith(after)  # one side may be cut short


def cause(workbook, feature, difference, source_folder, output_folder):
    if feature == "hyperlinks" and one_folder_up(difference, source_folder, output_folder):
        return RELATIVE_LINK
    for name, kind, text in BY_WORKBOOK:
        if name == workbook and kind == feature:
            return text
    for name, pattern, text in CAUSES:
        if name == feature and re.search(pattern, difference):
            return text
    return "cause not yet known"
