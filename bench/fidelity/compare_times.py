"""Lists every workbook that xlconv converted more than 10% slower in NEW than in OLD, two
JSON files of the timed reports (wide.json, heavy.json), with both medians and soffice's
medians in each beside them (how busy the machine was). Times under 0.05 s are marked as
noise. Usage: compare_times.py OLD.json NEW.json"""
import json
import sys

SLOWER = 1.1
NOISE = 0.05  # seconds: a workbook's time this short is mostly the machine's jitter


def medians(path):
    """{(direction, workbook): {tool: median seconds or None}}"""
    with open(path) as f:
        data = json.load(f)
    found = {}
    for extension, direction in data["directions"].items():
        label = ".%s to .%s" % (extension, direction["target"])
        for book in direction["workbooks"]:
            found[(label, book["name"])] = {tool: t["median"] for tool, t in book["tools"].items()}
    return found


def _seconds(value):
    return "—" if value is None else "%.3f" % value


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    old, new = medians(sys.argv[1]), medians(sys.argv[2])
    rows, missing = [], []
    for key in old:
        if key not in new:
            missing.append("%s %s: not in NEW" % key)
            continue
        before, after = old[key].get("xlconv"), new[key].get("xlconv")
        if before is None or after is None:
            if before != after:
                missing.append("%s %s: no time in %s" % (key + ("OLD" if before is None else "NEW",)))
            continue
        if after <= before * SLOWER:
            continue
        noise = min(before, after) < NOISE
        rows.append((noise, -(after - before), key, before, after, old[key].get("soffice"), new[key].get("soffice")))
    missing += ["%s %s: not in OLD" % key for key in new if key not in old]
    rows.sort()
    print("Workbooks more than %d%% slower in %s than in %s (xlconv's median times; soffice's beside them):"
          % (round((SLOWER - 1) * 100), sys.argv[2], sys.argv[1]))
    print()
    print("| direction | workbook | old s | new s | new / old | soffice old s | soffice new s | note |")
    print("|---|---|---|---|---|---|---|---|")
    for noise, _, (label, name), before, after, soffice_old, soffice_new in rows:
        print("| %s | %s | %.3f | %.3f | %s | %s | %s | %s |" % (
            label, name, before, after, "%.2f" % (after / before) if before > 0 else "—", _seconds(soffice_old),
            _seconds(soffice_new), "noise (under %.2f s)" % NOISE if noise else ""))
    real = sum(1 for row in rows if not row[0])
    print()
    print("%d slower, %d of them above the noise; %d workbooks compared" % (len(rows), real, len(old)))
    for line in missing:
        print(line)


if __name__ == "__main__":
    main()
