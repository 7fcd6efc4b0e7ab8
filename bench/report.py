"""Writes the benchmark's Markdown table and its plot of time against number of inputs."""
import matplotlib

matplotlib.use("Agg")  # no display here
import matplotlib.pyplot as plt  # noqa: E402

TOOLS = {
    "xlconv": "(a) xlconv, folder on standard input",
    "batch": "(b) soffice --convert-to, one process",
    "loop": "(c) soffice --convert-to, once per input",
}

SHORT = {"xlconv": "(a) xlconv", "batch": "(b) batch", "loop": "(c) per-input loop"}


def _number(value, digits):
    return "–" if value is None else ("%." + str(digits) + "f") % value


def _ratio(rows, row):
    if row["tool"] != "xlconv":
        return None
    for other in rows:
        if (other["tool"], other["direction"], other["size"]) == ("batch", row["direction"], row["size"]):
            # Per input converted: the batch mode may stop before the end of a long list.
            return (row["wall"] / row["converted"]) / (other["wall"] / other["converted"])
    return None


def _memory_growth(rows, direction):
    """Engine peak at the largest folder over that at the smallest, for xlconv."""
    ours = sorted((r["size"], r["engine_peak_mib"]) for r in rows if r["tool"] == "xlconv" and r["direction"] == direction)
    return ours[-1][1] / ours[0][1] if len(ours) > 1 and ours[0][1] else None


def table(data):
    rows = data["rows"]
    m = data["machine"]
    lines = [
        "# xlconv against the engine's batch mode",
        "",
        "Machine: %s, %d cores, %.1f GiB RAM, %s, %s." % (m["cpu"], m["cores"], m["ram_gib"], m["os"], m["engine"]),
        "Load average before / after: %s / %s (other builds and tests shared the machine)." % (
            m["load_before"], m["load_after"]),
        "Runs per cell: %d (1000 inputs: %d; the per-input loop: %d, on the 50-input folder only); medians; "
        "the whole benchmark took %.1f minutes." % (data["runs"], data.get("large_runs", data["runs"]),
                                                     data["loop_runs"], m["bench_minutes"]),
        "",
        "| inputs | direction | tool | wall (s) | per converted input (ms) | a/b per converted input | engine peak RSS (MiB) "
        "| xlconv CPU (s, % of wall) | path → first 开始转换 (s) | converted | wall of each run (s) |",
        "|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---|",
    ]
    for row in sorted(rows, key=lambda r: (r["direction"], r["size"], r["tool"] != "xlconv", r["tool"])):
        own = row["tool"] == "xlconv"
        cpu = "%.2f (%.1f%%)" % (row["own_cpu"], 100.0 * row["own_cpu"] / row["wall"]) if own else "–"
        lines.append("| %d | %s | %s | %.2f | %.0f | %s | %s | %s | %s | %d | %s |" % (
            row["size"], row["direction"], SHORT[row["tool"]], row["wall"],
            1000.0 * row["wall"] / max(row["converted"], 1), _number(_ratio(rows, row), 2), _number(row["engine_peak_mib"], 0),
            cpu, _number(row["first_start"], 2) if own else "–", row["converted"],
            " ".join("%.1f" % w for w in row["walls"])))
    lines += ["", "Tools: " + "; ".join(TOOLS.values()) + "."]
    for row in rows:
        if row["converted"] < row["size"]:
            lines += ["", "%s, %d inputs: %s converted only %d of them (fewest over the runs)." % (
                row["direction"], row["size"], TOOLS[row["tool"]], row["converted"])]
    for direction in sorted({r["direction"] for r in rows}):
        growth = _memory_growth(rows, direction)
        if growth:
            lines.append("")
            lines.append("%s: xlconv's engine peak at the largest folder is %.2f times that at the smallest." % (
                direction, growth))
    lines += ["", "## Inputs", ""]
    for direction, left_out in data["left_out"].items():
        if left_out:
            lines.append("- %s: left out (converted by: %s)." % (
                direction, ", ".join("%s (%s)" % item for item in left_out)))
        else:
            lines.append("- %s: every corpus file of that type is used; none was left out." % direction)
    lines += ["", "## Same workbooks", ""]
    for key, differences in data["differences"].items():
        if differences:
            lines.append("- %s: %d outputs differ between (a) and (b), e.g. %s" % (key, len(differences), differences[0]))
        else:
            lines.append("- %s: every output of (a) holds the same sheets and cell values as (b)'s." % key)
    return "\n".join(lines) + "\n"


def plot(data, path):
    figure, axes = plt.subplots(figsize=(8, 5))
    for direction in sorted({r["direction"] for r in data["rows"]}):
        for tool, label in TOOLS.items():
            points = sorted((r["size"], r["wall"]) for r in data["rows"] if r["tool"] == tool and r["direction"] == direction)
            if points:
                axes.plot([p[0] for p in points], [p[1] for p in points], marker="o",
                          linestyle="-" if direction.startswith("xls→") else "--", label="%s %s" % (direction, label))
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("number of inputs")
    axes.set_ylabel("wall time (s), median")
    axes.set_title("xlconv against soffice --convert-to (%s)" % data["machine"]["engine"])
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize=7)
    figure.tight_layout()
    figure.savefig(path, dpi=110)


def write(data, table_path, plot_path):
    with open(table_path, "w") as f:
        f.write(table(data))
    plot(data, plot_path)


if __name__ == "__main__":
    import json
    import sys

    with open(sys.argv[1]) as source:
        loaded = json.load(source)
    write(loaded, sys.argv[2], sys.argv[3])
