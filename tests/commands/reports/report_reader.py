#!/usr/bin/env python3
"""Reads a report file as the programs that open it do, strictly, and prints what it holds as JSON.

  report_reader.py xlsx FILE   {"C2": ["s", "text"], "A2": ["n", "1"], ...}: every cell of the first
                               sheet; XML read by expat, which refuses what XML 1.0 cannot hold;
                               "_xHHHH_" read back as its character, as spreadsheet programs do
  report_reader.py csv FILE    [["id", "code", ...], ...]: the records, the bytes read as strict UTF-8

A file that does not parse ends the script with status 1 and the parser's message.
"""
import csv
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def xlsx(path):
    with zipfile.ZipFile(path) as archive:
        shared = ET.fromstring(archive.read("xl/sharedStrings.xml"))
        sheet = ET.fromstring(archive.read("xl/worksheets/sheet1.xml"))
    strings = []
    for si in shared.iter(MAIN + "si"):
        text = "".join(t.text or "" for t in si.iter(MAIN + "t"))
        strings.append(ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text))
    cells = {}
    for c in sheet.iter(MAIN + "c"):
        kind = c.get("t", "n")
        value = c.find(MAIN + "v").text
        cells[c.get("r")] = [kind, strings[int(value)] if kind == "s" else value]
    return cells


def csv_records(path):
    with open(path, encoding="utf-8", errors="strict", newline="") as f:
        return list(csv.reader(f))


def main():
    kind, path = sys.argv[1], sys.argv[2]
    try:
        value = xlsx(path) if kind == "xlsx" else csv_records(path)
    except Exception as error:  # the parser's refusal is the finding
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        return 1
    json.dump(value, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
