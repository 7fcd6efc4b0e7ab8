"""The program's texts that the tests and benchmarks parse, defined once for all of them
(the program's own copy is conversion/log_texts.h)."""
import re

# A log record: [LEVEL][YYYY-MM-DD HH:MM:SS] message
LOG_PREFIX = re.compile(r"^\[(INFO|WARNING|ERROR)\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ")
LOG_LINE = re.compile(LOG_PREFIX.pattern + r"(.*)$")
MENU = "1:->xlsx\n2:->xls\n\n"

STARTED = "开始转换："   # INFO before a workbook is opened, then [input path]
DONE = "转换完成："      # INFO when the output is complete, then [output path]


def started(source):
    return "%s[%s]" % (STARTED, source)


def done(target):
    return "%s[%s]" % (DONE, target)


def same_type(path, target):
    """The WARNING for an input that already has the target type."""
    return "文档[%s]类型和需要转换的类型[%s]相同" % (path, target)


def path_in(message, prefix):
    """The path in a "开始转换：[...]" or "转换完成：[...]" message, or None."""
    if message.startswith(prefix + "[") and message.endswith("]"):
        return message[len(prefix) + 1:-1]
    return None


def same_type_path(message):
    """The input path a same-type WARNING names, or None."""
    match = re.fullmatch(r"文档\[(.*)\]类型和需要转换的类型\[[^\]]*\]相同", message)
    return match.group(1) if match else None


LOST = re.compile(r"文档\[(.*)\]保存为 (xls|xlsx) 后会丢失：([^（]*)(?:（(.*?)）)?(?:：.*)?")


def lost(message):
    """(source, target type, what, where) of a WARNING that says what a copy lacks, or None;
    what some kinds tell after the place (after a "："), such as how Excel renames a name, is
    left out."""
    match = LOST.fullmatch(message)
    return match.groups() if match else None
