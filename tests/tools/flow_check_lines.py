#!/usr/bin/python3
"""The rows that velt_flow types into the screens of the line blocks 10, 11 and 14 for "ПЭС №3"
in May 2015, and the checks of the tables and the period workbook after each step, made with
python3-dbfread and python3-xlrd and the formulas worked out here on their own. The commands are
those of flow_check.py, with the stage "filled" (the weather written into every leakage row).
"""
import math
import os
import sys

import flow_check as fc
from flow_check import near, num, report, rnd

fc.ENTERPRISE = 3
PERIOD, YEAR, DAYS = fc.PERIOD, fc.YEAR, fc.DAYS

fc.ROWS = {
    "ptuvl": [
        {"names": "ВЛ 10 кВ Южная", "unom": "10", "k": "100", "td": "0", "ts": "0", "otkl": "0"},
        {"names": "ВЛ 60 кВ", "unom": "60", "k": "25,5", "td": "0", "ts": "0", "otkl": "1"},
        {"names": "Усть-Илимская-2", "unom": "154", "k": "100", "td": "0", "ts": "0", "otkl": "0"},
    ],
    "ptukl": [
        {"names": "КЛ 10 кВ", "unom": "10", "f": "120", "l": "10", "otkl": "0"},
        {"names": "КЛ 110 кВ", "unom": "110", "f": "500", "l": "1", "otkl": "2"},
        {"names": "Усть-Илимская-2", "unom": "6", "f": "240", "l": "3,5", "otkl": "0"},
    ],
    "pg": [
        {"names": "ВЛ Горная", "unom": "4x600", "k": "20", "tip": "20", "unom2": "220", "w": "0"},
        {"names": "ВЛ Речная", "unom": "1x70", "k": "10", "tip": "более 35", "unom2": "35", "w": "0"},
        {"names": "Усть-Илимская-2", "unom": "1x35", "k": "5", "tip": "5", "unom2": "110", "w": "50"},
    ],
}
fc.NUMERIC = {"k", "td", "ts", "otkl", "l", "w"}
SHEET = {"ptuvl": 8, "ptukl": 10, "pg": 9}
fc.BLOCK = {"ptuvl": 10, "ptukl": 11, "pg": 14}
# The weather "Вставить во все строки" writes into every leakage row before the calculation.
FILLED = {"td": "10", "ts": "5"}

# unom: fair, wet, fog, zone 4, level code
LEAKAGE = {"10": (0.017, 0.153, 0.255, 0.51, "6"), "60": (0.044, 0.408, 0.68, 1.34, "35"),
           "154": (0.063, 0.587, 0.978, 1.93, "110")}
CABLE = {("10", "120"): (1.08, "6"), ("110", "500"): (44.4, "110"), ("6", "240"): (0.83, "6")}
ICE = {("4x600", "20"): 0.36, ("1x70", "более 35"): 0.058, ("1x35", "5"): 0.016}
LEVEL_OF_UNOM2 = {"6-20": "6", "35": "35", "110": "110", "": "110", "220": "220", "330": "220",
                  "500": "500", "750": "500"}
CODES = {"ptuvl": ["6", "35", "110", "220", "500"], "ptukl": ["6", "35", "110", "220"],
         "pg": ["6", "35", "110", "220", "500"]}
LABELS = {"6": "6-20 кВ", "35": "35 кВ", "110": "110 кВ", "220": "220-330 кВ", "500": "500-750 кВ"}


def typed(block):
    rows = [dict(r) for r in fc.ROWS[block]]
    if block == "ptuvl":
        for r in rows:
            r.update(FILLED)
    return rows


def share(workdir, table):
    return fc.table(workdir, table)[0]["p%d" % PERIOD]


def expected_in(workdir):
    def expected(block):
        rows = []
        for r in typed(block):
            if block == "ptuvl":
                fair, wet, fog, zone4, level = LEAKAGE[r["unom"]]
                k, td, ts, otkl = (num(r[f]) for f in ("k", "td", "ts", "otkl"))
                if td + ts == 0:
                    dw = zone4 * k * share(workdir, "popr") * 0.01 * (DAYS - otkl) / DAYS
                else:
                    dw = 0.01 * k * (fair * (100 - td - ts) + wet * td + fog * ts) * (DAYS - otkl) * 24 / 1000
                d = 5 + 40 / math.sqrt(k)
            elif block == "ptukl":
                dp, level = CABLE[(r["unom"], r["f"])]
                dw = (DAYS - num(r["otkl"])) * num(r["l"]) * dp / 365
                d = 5 + 20 / math.sqrt(num(r["l"]))
            else:
                level = LEVEL_OF_UNOM2[r["unom2"]]
                if num(r["w"]):
                    dw, d = num(r["w"]), 0
                else:
                    dw = ICE[(r["unom"], r["tip"])] * num(r["k"]) * share(workdir, "popr1") * 0.01
                    d = 5 + 40 / math.sqrt(num(r["k"]))
            r["dw"] = dw
            r["dwmx"] = rnd(dw * (1 + d * 0.02))
            r["dwmn"] = rnd(dw * (1 - d * 0.02))
            r["level"] = level
            rows.append(r)

        def total(part):
            s = sum(rnd(r["dw"]) for r in part)
            q = sum((r["dwmx"] - r["dwmn"]) ** 2 for r in part)
            return (0.0, 0.0, 0.0) if not s else (s, s - math.sqrt(q) / 2, s + math.sqrt(q) / 2)

        levels = {c: total([r for r in rows if r["level"] == c]) for c in CODES[block]}
        return rows, total(rows), levels
    return expected


def check_typed_rows(workdir, block, stage):
    got = fc.enterprise_rows(workdir, block)
    want = typed(block) if stage != "rows" else fc.ROWS[block]
    report(len(got) == len(want), "%s: %d rows of enterprise 3" % (block, len(got)))
    for i, (t, r) in enumerate(zip(want, got), 1):
        report(r["npp"] == i, "%s row %d npp=%s" % (block, i, r["npp"]))
        for f, v in t.items():
            ok = near(r[f], num(v)) if f in fc.NUMERIC else (r[f] or "").strip() == v
            report(ok, "%s row %d %s=%r (typed %r)" % (block, i, f, r[f], v))


def check_calc(workdir, block):
    rows, (s, lo, hi), levels = fc.expected(block)
    got = fc.enterprise_rows(workdir, block)
    check_typed_rows(workdir, block, "calc")
    for i, (e, r) in enumerate(zip(rows, got), 1):
        for f in ("dw", "dwmn", "dwmx"):
            report(near(r[f], e[f]), "%s row %d %s=%s (expected %.4f)" % (block, i, f, r[f], e[f]))
        report(r["nmec"] == PERIOD and r["ngod"] == YEAR, "%s row %d period" % (block, i))
        if block == "ptuvl":
            report(r["tip"] == 4, "ptuvl row %d tip=%s" % (i, r["tip"]))
    main = [m for m in fc.table(workdir, "main") if m["nom"] == 3][0]
    report(near(main[block + "mn"], lo, 0.0051), "main.%smn=%s (expected %.4f)" % (block, main[block + "mn"], lo))
    report(near(main[block + "mx"], hi, 0.0051), "main.%smx=%s (expected %.4f)" % (block, main[block + "mx"], hi))
    d = [x for x in fc.table(workdir, "dw_u") if x["nom"] == 3][0]
    for code in CODES[block]:
        ls, llo, lhi = levels[code]
        for f, v in ((block + code + "mn", llo), (block + code, ls), (block + code + "mx", lhi)):
            report(near(d[f], v, 0.0051), "dw_u.%s=%s (expected %.4f)" % (f, d[f], v))


def check_archive(workdir, block):
    rows, (s, lo, hi), levels = fc.expected(block)
    arx = [r for r in fc.table(workdir, "arx_" + block)
           if r["nom"] == 3 and r["nmec"] == PERIOD and r["ngod"] == YEAR]
    report(len(arx) == len(rows), "arx_%s: %d rows" % (block, len(arx)))
    for i, (e, r) in enumerate(zip(rows, arx), 1):
        for f in ("dw", "dwmn", "dwmx"):
            report(near(r[f], e[f]), "arx_%s row %d %s=%s" % (block, i, f, r[f]))
        for f, v in typed(block).__getitem__(i - 1).items():
            ok = near(r[f], num(v)) if f in fc.NUMERIC else (r[f] or "").strip() == v
            report(ok, "arx_%s row %d %s=%r" % (block, i, f, r[f]))
    key = "%2d/%d" % (PERIOD, YEAR)
    sums = [r for r in fc.table(workdir, "arx_sum")
            if r["mes_god"] == key and r["nomz"] == fc.BLOCK[block] and r["nom"] == 3]
    report(len(sums) == 1, "arx_sum: %d record(s) of block %d" % (len(sums), fc.BLOCK[block]))
    if not sums:
        return
    a = sums[0]
    report(near(a["sr"], sum(r["dw"] for r in rows)), "arx_sum sr=%s" % a["sr"])
    kol = 0 if block == "ptukl" else sum(num(r["k"]) for r in rows)
    report(near(a["kol"] or 0, kol), "arx_sum kol=%s (expected %s)" % (a["kol"], kol))
    report(not a["sn"], "arx_sum sn=%s" % a["sn"])
    for code in CODES[block]:
        ls, llo, lhi = levels[code]
        for f, v in (("u%smn" % code, llo), ("u%s" % code, ls), ("u%smx" % code, lhi)):
            report(near(a[f], v, 0.0051), "arx_sum %s=%s (expected %.2f)" % (f, a[f], v))


def check_sheet(workdir, block):
    import xlrd
    path = os.path.join(workdir, "Velt-sostav_%d.%d.xls" % (PERIOD, YEAR))
    report(os.path.exists(path), os.path.basename(path) + " exists")
    if not os.path.exists(path):
        return
    sh = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(SHEET[block] - 1)
    rows, (s, lo, hi), levels = fc.expected(block)
    n = len(rows)

    def cell(r, c):
        if r - 1 >= sh.nrows or c - 1 >= sh.row_len(r - 1):
            return ""
        return sh.cell_value(r - 1, c - 1)

    date_col = 7 if block == "ptukl" else 8
    report(cell(2, 2) == "ПЭС №3", "sheet %d B2=%r" % (SHEET[block], cell(2, 2)))
    report(str(cell(3, date_col)).startswith("Дата расчета "), "sheet %d date=%r" % (SHEET[block], cell(3, date_col)))
    loss = {"ptuvl": 8, "ptukl": 7, "pg": 7}[block]
    label_col = 5 if block == "ptukl" else 6
    for i, e in enumerate(rows, 1):
        if block == "ptuvl":
            want = [i, " " + e["names"], e["unom"]] + [rnd(num(e[f])) for f in ("k", "td", "ts", "otkl")]
        elif block == "ptukl":
            want = [i, " " + e["names"], e["unom"], e["f"], rnd(num(e["l"])), rnd(num(e["otkl"]), 1)]
        else:
            want = [i, " " + e["names"], e["unom"], rnd(num(e["k"])), e["tip"], e["unom2"] + " кВ"]
        want += [e["dwmn"], rnd(e["dw"]), e["dwmx"]]
        got = [cell(5 + i, c) for c in range(1, len(want) + 1)]
        ok = all((near(g, w, 0.0001) if isinstance(w, (int, float)) else g == w) for g, w in zip(got, want))
        report(ok, "sheet %d line %d %r" % (SHEET[block], 5 + i, got) + ("" if ok else " expected %r" % want))
    got = [cell(n + 6, c) for c in (2, loss, loss + 1, loss + 2)]
    # The sheet rounds the bounds as main and dw_u store them, to four decimals.
    ok = got[0] == "Итого" and all(near(g, rnd(rnd(w, 4)), 0.0001) for g, w in zip(got[1:], (lo, s, hi)))
    report(ok, "sheet %d total line %r" % (SHEET[block], got))
    for k, code in enumerate(CODES[block]):
        ls, llo, lhi = levels[code]
        got = [cell(n + 7 + k, c) for c in (label_col, loss, loss + 1, loss + 2)]
        ok = got[0] == LABELS[code] and all(near(g, rnd(rnd(w, 4)), 0.0001) for g, w in zip(got[1:], (llo, ls, lhi)))
        report(ok, "sheet %d level line %d %r" % (SHEET[block], n + 7 + k, got))
    below = n + 7 + len(CODES[block])
    stale = [(r, c) for r in range(below, n + 17) for c in range(1, loss + 3) if cell(r, c) not in ("", None)]
    report(not stale, "sheet %d nothing below the level lines %r" % (SHEET[block], stale))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "rows":
        for r in fc.ROWS[sys.argv[2]]:
            print("\t".join("%s=%s" % kv for kv in r.items()))
        return 0
    if len(sys.argv) < 4 or sys.argv[1] != "check":
        print(__doc__, file=sys.stderr)
        return 100
    workdir, stage = sys.argv[2], sys.argv[3]
    block = sys.argv[4] if len(sys.argv) > 4 else ""
    fc.expected = expected_in(workdir)
    {"period": lambda: fc.check_period(workdir),
     "rows": lambda: check_typed_rows(workdir, block, "rows"),
     "filled": lambda: check_typed_rows(workdir, block, "filled"),
     "calc": lambda: check_calc(workdir, block),
     "archive": lambda: check_archive(workdir, block),
     "sheet": lambda: check_sheet(workdir, block)}[stage]()
    return min(fc.failures, 99)


if __name__ == "__main__":
    sys.exit(main())
