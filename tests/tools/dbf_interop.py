#!/usr/bin/python3
"""Reads and writes dBase tables with Debian's python3-dbfread and python3-dbf, so that the
tests can check our files against programs nobody here wrote.

  dump-dbfread FILE     the layout and the visible records, as dbfread sees them
  dump-dbf FILE         the same as python3-dbf sees them (null-admitting columns marked)

The dumps print one line per column ("F name type width decimals [null]") and one per record
("R field=value|..."), numbers as %.10g, null as NULL, logicals as T/F, texts without trailing
blanks, so that a test can compare them as plain text.
  make FILE db3|vfp     writes a sample table with python3-dbf
"""
import sys


def dump_dbfread(path):
    import dbfread
    t = dbfread.DBF(path, encoding="cp1251", char_decode_errors="strict")
    fields = [[f.name.lower(), f.type, f.length, f.decimal_count] for f in t.fields
              if f.name.upper() != "_NULLFLAGS"]
    recs = []
    for r in t:
        recs.append({k.lower(): v for k, v in r.items() if k.upper() != "_NULLFLAGS"})
    return {"fields": fields, "records": recs}


def dump_dbf(path):
    import dbf
    t = dbf.Table(path, codepage="cp1251")
    t.open(dbf.READ_ONLY)
    fields = []
    for name in t.field_names:
        info = t.field_info(name)
        nullable = False
        try:
            nullable = bool(t._meta[name][5] & 0x02)  # field flags of the descriptor
        except Exception:
            pass
        fields.append([name.lower(), chr(info[0]), info[1], info[2], nullable])
    recs = []
    for r in t:
        if dbf.is_deleted(r):
            continue
        d = {}
        for name in t.field_names:
            v = r[name]
            if isinstance(v, str):
                v = v.rstrip()
            elif v is not None and type(v).__name__ != "NullType" and not isinstance(v, (bool, int, float)):
                v = str(v)
            d[name.lower()] = v
        recs.append(d)
    t.close()
    return {"fields": fields, "records": recs}


def make(path, kind):
    import dbf
    if kind == "vfp":
        t = dbf.Table(path, "names C(15); konstr N(2,0) NULL; l N(10,3); ok L",
                      dbf_type="vfp", codepage="cp1251")
        t.open(dbf.READ_WRITE)
        t.append(("Линия-1", None, 12.5, True))
        t.append(("Линия-2", 7, 3.25, False))
        t.append(("Удаляемая", 2, 1.0, False))
        dbf.delete(t[2])
        t.append(("Ёлка", None, 0.125, True))
    else:
        t = dbf.Table(path, "names C(15); sn N(10,3); t N(7,1)", dbf_type="db3", codepage="cp1251")
        t.open(dbf.READ_WRITE)
        t.append(("ПС Северная", 10.0, 744.0))
        t.append(("ПС Южная", 5.5, 500.5))
    t.close()


def canon(v):
    # python3-dbf gives its own Null for a column marked null, None for a blank number.
    if v is None or type(v).__name__ == "NullType":
        return "NULL"
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, (int, float)):
        return "%.10g" % float(v)
    return str(v).rstrip()


def print_dump(d):
    for f in d["fields"]:
        print("F " + " ".join(str(x) for x in f[:4]) + (" null" if len(f) > 4 and f[4] else ""))
    for r in d["records"]:
        print("R " + "|".join("%s=%s" % (k, canon(v)) for k, v in r.items()))


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "dump-dbfread":
        print_dump(dump_dbfread(path))
    elif cmd == "dump-dbf":
        print_dump(dump_dbf(path))
    elif cmd == "make":
        make(path, sys.argv[3])
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
