"""What a reader finds in one tool's output of one workbook, with the known cause of a
difference (causes.py): the step both reports share."""
import causes
import compare


class Verdict:
    def __init__(self, text, equal=False, notes=(), cause=None):
        self.text = text  # "equal", "no output: ...", "output unreadable: ..." or the first difference
        self.equal = equal
        self.notes = list(notes)
        self.cause = cause  # (kind, reason) of a difference; None when there is none

    def with_cause(self):
        if self.cause is None:
            return self.text
        return "`%s` (%s: %s)" % (self.text, self.cause[0], self.cause[1])


def judge(name, source, output, target, failure=None):
    """source: compare.readable(...) of the source, read already; output: the path written or
    None; failure: the tool's text when it wrote nothing."""
    if output is None:
        return Verdict("no output" + (": " + failure if failure else ""))
    out_values, out_details = compare.readable(output)
    if out_values is None:
        return Verdict("output unreadable: " + out_details)
    found, notes = compare.difference(source[0], source[1], out_values, out_details)
    if found is None:
        return Verdict("equal", True, notes)
    return Verdict(found, False, notes, causes.cause(name, target, found))
