#!/usr/bin/python3
"""Prints what two independent readers see in a dBase table, as JSON on one line.

Usage: dbf_layout.py FILE

Output: {"dbfread": READING, "dbf": READING}, where READING is
  {"version": header byte 0, "language_driver": header byte 29,
   "fields": [{"name", "type", "width", "decimals", "nullable"}, ...],
   "records": [{field name: value, ...}, ...]}
Field names are lower case, texts lose their trailing blanks, blank numbers and nulls are null.
The Visual FoxPro null-flags column is left out of both lists. A reader that fails gives
{"error": message} in place of its READING, so the caller sees which one refused the file.
"""
import contextlib
import io
import json
import sys


def header_bytes(path):
    with open(path, "rb") as f:
        head = f.read(32)
    return head[0], head[29]


def plain(value):
    if type(value).__name__ == "NullType":  # python3-dbf's mark of a column marked null
        return None
    if isinstance(value, str):
        return value.rstrip(" ")
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    return value


def with_dbfread(path):
    import dbfread

    table = dbfread.DBF(path, load=True, char_decode_errors="strict")
    kept = [f for f in table.fields if f.type != "0"]
    fields = [{"name": f.name.lower(), "type": f.type, "width": f.length, "decimals": f.decimal_count,
               # byte 18 of a Visual FoxPro field descriptor: bit 1 admits null
               "nullable": bool(f.reserved1 & 2)} for f in kept]
    records = [{f.name.lower(): plain(r[f.name]) for f in kept} for r in table.records]
    return fields, records


def with_dbf(path):
    import dbf

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        meta = table._meta
        names = [n for n in table.field_names if n.lower() != "_nullflags"]
        fields = []
        for n in names:
            info = table.field_info(n)
            flags = meta[n][5]
            fields.append({"name": n.lower(), "type": chr(info[0]), "width": info[1], "decimals": info[2],
                           "nullable": bool(flags & int(dbf.NULLABLE))})
        records = []
        for rec in table:
            if dbf.is_deleted(rec):
                continue
            records.append({n.lower(): plain(rec[n]) for n in names})
        return fields, records
    finally:
        table.close()


def reading(reader, path):
    version, driver = header_bytes(path)
    try:
        # python3-dbf prints diagnostics of its own to stdout; keep them out of the JSON
        with contextlib.redirect_stdout(io.StringIO()):
            fields, records = reader(path)
    except Exception as e:  # the caller reports which reader refused the file and why
        return {"error": "%s: %s" % (type(e).__name__, e)}
    return {"version": version, "language_driver": driver, "fields": fields, "records": records}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: dbf_layout.py FILE\n")
        return 2
    path = sys.argv[1]
    out = {"dbfread": reading(with_dbfread, path), "dbf": reading(with_dbf, path)}
    sys.stdout.write(json.dumps(out, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
