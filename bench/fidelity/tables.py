"""Pieces of the timed reports' Markdown: numbers, the machine, how times were taken and
the check that they add up."""
import statistics


def seconds(value, digits=3):
    return "—" if value is None else "%.*f" % (digits, value)


def ratio(a, b):
    return a / b if a is not None and b and b > 0 else None


def percent(part, whole):
    return "%d / %d (%.0f%%)" % (part, whole, 100.0 * part / whole) if whole else "0 / 0"


def setting(data):
    facts = data["machine"]
    return ["Measured on %s (%d cores, %s GiB), %s, %s; xlconv built from commit %s. The machine is shared "
            "with others who were profiling meanwhile (load %s before, %s after), so single times are noisy: "
            "each is the median of %d runs. This run took %.1f minutes."
            % (facts["cpu"], facts["cores"], facts["ram_gib"], facts["os"], facts["engine"], data["commit"],
               facts["load_before"], facts.get("load_after", "?"), data["runs"], data["minutes"])]


METHOD = ("Times leave out start-up: each tool converts one folder per run, a tiny warm-up workbook first, "
          "which carries the engine's start (and xlconv's or soffice's fresh profile). A workbook's time runs "
          "from the end of the one before it to its own end: for xlconv its \"转换完成\" or ERROR line on the "
          "log (read as it comes), for soffice the moment its output file is complete in the output folder "
          "(inotify; soffice prints its \"convert\" line after loading, before saving) or its \"Error\" line. "
          "So each time holds opening and saving of that workbook and closing of the one before it; soffice "
          "takes the workbooks in the order xlconv's folder run met them, so that the one before is the same "
          "for both. soffice is "
          "`soffice -env:UserInstallation=<fresh> --headless --convert-to <ext> --outdir OUT FILES...`, "
          "one process for all files (started again on the rest if it stops on one).")


CHECK = ("The workbooks' times add up to about the wall time less start-up (medians over the runs). The start-up "
         "is taken twice: up to the end of the warm-up in the run itself, and as a run of the warm-up alone; "
         "soffice's start-up varies by a second or more from process to process on this machine, and the last "
         "column but one carries that.")


def check(directions, tools, label):
    """Per direction and tool: the sum of the workbooks' times against the wall time less
    the start-up (a run of the warm-up alone: start, one tiny workbook, exit)."""
    lines = ["| %s | tool | wall s | start-up s (to warm-up done) | warm-up alone s | sum of workbooks s | "
             "wall − warm-up alone s | restarts |" % label, "|---|---|---|---|---|---|---|---|"]
    for name, found in directions:
        for tool in tools:
            runs = found["tools"][tool]["runs"]
            alone = statistics.median(found["tools"][tool]["warmup_walls"])
            wall = statistics.median(r["wall"] for r in runs)
            lines.append("| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %d |" % (
                name, tool, wall, statistics.median(r["startup"] for r in runs), alone,
                statistics.median(r["measured"] for r in runs), wall - alone, sum(r["restarts"] for r in runs)))
    return lines
