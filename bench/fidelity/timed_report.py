"""The common run of the timed reports: stage copies, time both tools over them, compare
every output with its source; the raw numbers, as the reports keep them in their JSON."""
import json
import os
import shutil
import tempfile
import time

import collect
import convert
import repeat
import setting


def run(binary, stage):
    """stage(work) -> {extension: {copy: fields}}, fields naming the workbook ("name") and
    anything else the report keeps for it."""
    began = time.monotonic()
    data = setting.describe()
    work = tempfile.mkdtemp(prefix="xlconv-timed-")
    try:
        groups = stage(work)
        summaries = repeat.measure(binary, {e: list(g) for e, g in groups.items()}, setting.WARMUPS,
                                   setting.RUNS, work, setting.say)
        tidy = collect.tidier(work)
        directions = {}
        for extension, copies in groups.items():
            target = convert.TARGET[extension][0]
            setting.say("comparing %d .%s outputs" % (len(copies), extension))
            books = [dict(collect.workbook(fields["name"], copy, target, summaries[extension], tidy), **fields)
                     for copy, fields in copies.items()]
            directions[extension] = {"target": target, "workbooks": books, "tools": collect.runs(summaries[extension])}
    finally:
        shutil.rmtree(work, ignore_errors=True)
    data["minutes"] = round((time.monotonic() - began) / 60.0, 1)
    data["machine"]["load_after"] = setting.machine.load()
    data["directions"] = directions
    return data


def write(data, results, name, markdown):
    with open(os.path.join(results, name + ".json"), "w") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
    with open(os.path.join(results, name + ".md"), "w") as f:
        f.write(markdown(data))
    setting.say("done in %.1f minutes: %s" % (data["minutes"], os.path.join(results, name + ".md")))
