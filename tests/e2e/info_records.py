#!/usr/bin/env python3
"""Reads a zalxinfo report with Python's own parsers and prints it flat.

    info_records.py json|csv REPORT

The report must be UTF-8 throughout. JSON: every line one object (RFC 8259
as Python's json reads it, with no NaN or Infinity and no key twice), the
last line ended. CSV: read by the csv module in strict mode, a header row,
every row as wide as the header, every row ended by CR LF.

Each record is printed on one line as KEY US KIND US HEX fields separated
by RS, where KIND is s (a string, HEX its UTF-8 bytes), n (a number), b (a
boolean) or z (null), so that the C++ tests compare plain bytes. A report
that does not parse ends the run with status 1 and the reason.
"""
import csv
import io
import json
import sys


def unique_keys(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key appears twice: %r" % keys)
    return dict(pairs)


def no_constant(name):
    raise ValueError("not JSON: %s" % name)


def flat(value):
    if value is None:
        return "z", ""
    if isinstance(value, bool):
        return "b", "true" if value else "false"
    if isinstance(value, int):
        return "n", str(value)
    if isinstance(value, str):
        return "s", value.encode("utf-8").hex()
    raise ValueError("unexpected value %r" % (value,))


def json_records(text):
    if text and not text.endswith("\n"):
        raise ValueError("the last line is not ended")
    records = []
    for number, line in enumerate(text.split("\n")[:-1], 1):
        record = json.loads(line, object_pairs_hook=unique_keys, parse_constant=no_constant)
        if not isinstance(record, dict):
            raise ValueError("line %d is not an object" % number)
        records.append(record)
    return records


def csv_records(text):
    if text and not text.endswith("\r\n"):
        raise ValueError("the last row is not ended by CR LF")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    if not rows:
        raise ValueError("no header row")
    header = rows[0]
    records = []
    for number, row in enumerate(rows[1:], 2):
        if len(row) != len(header):
            raise ValueError("row %d has %d fields, the header %d" % (number, len(row), len(header)))
        records.append(dict(zip(header, row)))
    # The header as a record of its own, first, so that tests see the columns.
    return [{"columns": ",".join(header)}] + records


def main():
    form, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as report:
        text = report.read().decode("utf-8")
    records = json_records(text) if form == "json" else csv_records(text)
    out = []
    for record in records:
        fields = []
        for key, value in record.items():
            kind, data = flat(value)
            fields.append("%s\x1f%s\x1f%s" % (key, kind, data))
        out.append("\x1e".join(fields))
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    try:
        main()
    except (ValueError, UnicodeDecodeError, csv.Error) as error:
        sys.stderr.write("report does not parse: %s\n" % error)
        sys.exit(1)
