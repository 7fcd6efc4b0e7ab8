"""What the loss report reads from a formula's text (as an .xlsx f element holds it, no
leading '='): how deep its function calls nest, the most arguments one call has, the
functions Excel marks as newer than Excel 2007 (the _xlfn. prefix), and the cell areas a
defined name refers to."""
import re

import ooxml

XLFN = re.compile(r"_xlfn\.([A-Za-z0-9_.]+)(?=\()", re.IGNORECASE)
NAME_CHAR = re.compile(r"[A-Za-z0-9_.\\]")


def calls(text):
    """(deepest nesting of function calls, most arguments of one call): the outermost
    function is level 1; parentheses that only group do not count, nor do the commas of an
    array constant or of a union in grouping parentheses."""
    stack = []  # per open bracket: [is a function call, arguments so far]
    deepest = most = 0
    i = 0
    while i < len(text):
        ch = text[i]
        if ch in "\"'":  # a string, or a quoted sheet name; a doubled quote stays inside
            j = i + 1
            while j < len(text):
                if text[j] == ch:
                    if j + 1 < len(text) and text[j + 1] == ch:
                        j += 2
                        continue
                    break
                j += 1
            i = j + 1
            continue
        if ch == "(":
            function = i > 0 and bool(NAME_CHAR.match(text[i - 1]))
            empty = text[i + 1:].lstrip().startswith(")")
            stack.append([function, 0 if empty else 1])
            deepest = max(deepest, sum(1 for frame in stack if frame[0]))
        elif ch == "{":
            stack.append([False, 0])
        elif ch in ")}":
            if stack:
                frame = stack.pop()
                if frame[0]:
                    most = max(most, frame[1])
        elif ch == "," and stack and stack[-1][0]:
            stack[-1][1] += 1
        i += 1
    return deepest, most


def newer_functions(text):
    """The names after _xlfn. of the functions the formula calls (upper case)."""
    return sorted({m.group(1).upper() for m in XLFN.finditer(text)})


SHEET_REF = re.compile(r"(?:(?:'(?:[^']|'')+'|[^\s'!,()=+\-*/&^<>:]+)!)?"
                       r"(\$?[A-Za-z]{1,3}\$?\d+(?::\$?[A-Za-z]{1,3}\$?\d+)?|\$?[A-Za-z]{1,3}:\$?[A-Za-z]{1,3}|\$?\d+:\$?\d+)"
                       r"(?![A-Za-z0-9_(])")


def references(text):
    """The (r1, c1, r2, c2) areas a name's text refers to, 0-based, strings left out."""
    text = re.sub(r'"(?:[^"]|"")*"', '""', text)
    found = []
    for m in SHEET_REF.finditer(text):
        start = m.start(1)
        if start > 0 and NAME_CHAR.match(text[start - 1]):
            continue  # inside a longer name
        a = ooxml.area(m.group(1))
        if a:
            found.append(a)
    return found


def beyond_xls(a):
    """An area reaching past the .xls grid (row 65536, column IV), other than a whole
    column or row (which the .xls grid has too)."""
    r1, c1, r2, c2 = a
    whole_column = r1 == 0 and r2 == 1048575
    whole_row = c1 == 0 and c2 == 16383
    return (r1 > 65535 or (r2 > 65535 and not whole_column)) or (c1 > 255 or (c2 > 255 and not whole_row))
