"""The raw numbers of a timed comparison: per workbook its size, each tool's times, output
and verdict; per tool its runs. Both the wide-corpus and the heavy-workbook reports keep them
in this form (their JSON), and make their tables from it."""
import os
import re

import causes
import compare
import verdict


def _tool(name, read, summary, source, target, tidy):
    output = summary.outputs.get(source)
    failure = tidy(summary.failures.get(source))
    found = verdict.judge(name, read, output, target, failure) if read[0] is not None else None
    return {"seconds": [round(s, 4) for s in summary.seconds[source]], "median": summary.median(source),
            "output": output is not None, "failure": failure,
            "verdict": found.text if found else None, "equal": bool(found and found.equal),
            "cause": list(found.cause) if found and found.cause else None, "notes": found.notes if found else []}


def workbook(name, source, target, summaries, tidy=lambda text: text):
    """One workbook: source is the copy both tools converted; name is how reports call it."""
    read = compare.readable(source)
    tools = {tool: _tool(name, read, summary, source, target, tidy) for tool, summary in summaries.items()}
    found = {"name": name, "size": os.path.getsize(source), "tools": tools, "comparable": False, "reason": None}
    if read[0] is None:
        kind, why = causes.unreadable(name)
        if why == "the source reader fails":
            why = "the source reader fails: " + read[1]
        found["reason"] = "source unreadable (%s: %s)" % (kind, why)
    elif not any(t["output"] for t in tools.values()):
        found["reason"] = "no tool wrote an output (%s)" % "; ".join(
            "%s: %s" % (tool, t["failure"] or "no text") for tool, t in tools.items())
    else:
        found["comparable"] = True
    return found


def runs(summaries):
    return {tool: {"runs": s.runs, "warmup_walls": s.warmup_walls} for tool, s in summaries.items()}


def tidier(work):
    """Drops the temporary folders from the tools' texts, leaving the file names."""
    pattern = re.compile(re.escape(os.path.realpath(work)) + r"[^\]\s]*/")
    return lambda text: pattern.sub("", text) if text else text
