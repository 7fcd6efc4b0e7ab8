"""What the loss and structure reports share about copying a corpus for xlconv's folder
runs: the two directions, and the copies' names."""
import os
import re

DIRECTIONS = (("xls", "xlsx", 1), ("xlsx", "xls", 2))  # source, target, xlconv's menu choice


def safe_name(relative, extension, taken):
    """corpus-relative path -> a file name of letters, digits, '.', '_' and '-', the
    extension in lower case, unique among taken (lower-case names, added to)."""
    stem = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.splitext(relative)[0].replace(os.sep, "-"))
    name, n = "%s.%s" % (stem, extension), 1
    while name.lower() in taken:
        n += 1
        name = "%s-%d.%s" % (stem, n, extension)
    taken.add(name.lower())
    return name
