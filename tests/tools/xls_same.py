"""Compares two .xls workbooks: their Workbook streams byte for byte (the compound-file containers
around them are made by different libraries) and every cell as xlrd reads it.
python3 xls_same.py A.xls B.xls; prints the verdict, exit status 1 when they differ."""
import sys

import xlrd
from xlrd import compdoc


def stream(path):
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read(), logfile=open("/dev/null", "w"))
    for name in ("Workbook", "Book"):
        data = doc.get_named_stream(name)
        if data is not None:
            return bytes(data)
    raise SystemExit(f"{path}: no Workbook stream")


def cells(path):
    book = xlrd.open_workbook(path, formatting_info=False)
    return [(s.name, [[(c.ctype, c.value) for c in s.row(r)] for r in range(s.nrows)]) for s in book.sheets()]


a, b = sys.argv[1], sys.argv[2]
same_stream = stream(a) == stream(b)
same_cells = cells(a) == cells(b)
print(f"{a} / {b}: Workbook stream {'same' if same_stream else 'DIFFERENT'} "
      f"({len(stream(a))} bytes), cells {'same' if same_cells else 'DIFFERENT'}")
sys.exit(0 if same_stream and same_cells else 1)
