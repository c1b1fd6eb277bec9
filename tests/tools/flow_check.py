#!/usr/bin/python3
"""The rows that velt_flow types into the block screens of enterprise 2 for May 2015, and the
checks of what the tables and the period workbook hold after each step of the walk, made with
python3-dbfread and python3-xlrd and the formulas worked out here on their own.

  rows BLOCK                 the rows to type: one line per row, "field=value" separated by tabs
  check WORKDIR STAGE [BLOCK]
      STAGE period           rasper holds May 2015
      STAGE rows             the enterprise's rows hold what was typed, numbered 1..n
      STAGE calc             rows, main and dw_u hold the calculation's results
      STAGE archive          the block's archive table and arx_sum hold the period
      STAGE sheet            the block's sheet of Velt-sostav_5.2015.xls
Every check prints "ok ..." or "FAIL ..."; the exit status is the number of failures.
"""
import math
import os
import sys
from decimal import Decimal, ROUND_HALF_UP

ENTERPRISE = 2
PERIOD, YEAR = 5, 2015

# Rows typed into the grid, in the order of the grid's columns. The longest names fill the field.
ROWS = {
    "pbc": [
        {"names": "ПС Южная", "tip": "БСК", "sn": "10", "t": "744", "unom2": "110"},
        {"names": "ПС Северная", "tip": "СТК", "sn": "5", "t": "500", "unom2": "110"},
        {"names": "Усть-Илимская-2", "tip": "СТК", "sn": "250,5", "t": "600", "unom2": "500"},
    ],
    "pshr": [
        {"names": "ПС Южная", "nr": "4", "sn": "60", "unom": "500", "tr": "744", "unom2": "500"},
        {"names": "ПС Северная", "nr": "1", "sn": "10", "unom": "6-10(1ф)", "tr": "744",
         "unom2": "6-20"},
        {"names": "Усть-Илимская-2", "nr": "2", "sn": "33,3", "unom": "110", "tr": "600",
         "unom2": "110"},
    ],
    # The second set is loaded above 1.1: the warning, and the calculation goes on.
    "ptr": [
        {"names": "ПС Южная", "tip": "РБНГ", "im": "10", "in": "1000", "dp": "10", "x": "0,35",
         "nf": "2", "kz": "0,6", "tgf": "0,5", "w": "5000", "unom2": "6-20"},
        {"names": "ПС Северная", "tip": "РБ", "im": "10", "in": "1000", "dp": "10", "x": "0,4",
         "nf": "1", "kz": "0,6", "tgf": "0", "w": "8521", "unom2": "110"},
        {"names": "Усть-Илимская-2", "tip": "РБДГ", "im": "35", "in": "1000", "dp": "20",
         "x": "0,56", "nf": "3", "kz": "1", "tgf": "0,3", "w": "20000", "unom2": "500"},
    ],
    "pirm": [
        {"tx": "ПС Восточная", "tip": "ТБТ", "sn": "16", "tr": "500", "wqg": "5000", "wqp": "3000",
         "qm": "16", "unom2": "500"},
        {"tx": "ПС Северо-Западная", "tip": "СК", "sn": "20", "tr": "700", "wqg": "6000,25",
         "wqp": "1000", "qm": "15", "unom2": "110"},
        {"tx": "Усть-Илимская ГЭС-2", "tip": "ГТХ", "sn": "100", "tr": "300", "wqg": "2000",
         "wqp": "0", "qm": "40", "unom2": "6-20"},
    ],
}
NUMERIC = {"sn", "t", "nr", "tr", "im", "in", "dp", "x", "nf", "kz", "tgf", "w", "wqg", "wqp", "qm"}
SHEET = {"pbc": 3, "pshr": 4, "ptr": 5, "pirm": 2}
BLOCK = {"pbc": 2, "pshr": 6, "ptr": 5, "pirm": 7}
PIRM_LOSS = [(5, 0.15), (7.5, 0.2), (10, 0.25), (15, 0.36), (16, 0.37), (30, 0.58), (50, 0.8),
             (100, 1.35), (160, 1.75), (320, 3.8)]
PIRM_TYPE = {"СК": 1, "ТБТ": 1.8, "ТВП": 3.9, "ТТХ": 6.8, "ГЗА": 2.8, "ГТХ": 10.7}
# Decimals of the row bounds and of the rounded losses in the totals.
DECIMALS = {"ptr": 3}
# Fields the archive keeps under another name.
ARCHIVED_AS = {"ptr": {"in": "inom"}}
DAYS = 31
LEVELS = [("6", "6-20 кВ", ["6-20"]), ("35", "35 кВ", ["35"]), ("110", "110 кВ", ["110", ""]),
          ("220", "220-330 кВ", ["220", "330"]), ("500", "500-750 кВ", ["500", "750"])]
PSHR_LOSS = [("6-10(1ф)", 18), ("6-10(3ф)", 10.5), ("35", 6), ("110", 5.4), ("220", 4.7),
             ("330", 4), ("500", 3.4), ("750", 3.2), ("1150", 3)]

failures = 0


def report(ok, what):
    global failures
    if not ok:
        failures += 1
    print(("ok   " if ok else "FAIL ") + what)


def near(a, b, eps=0.00051):
    try:
        return abs(float(a) - float(b)) <= eps
    except (TypeError, ValueError):
        return False


def rnd(x, n=2):
    return float(Decimal(repr(x)).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP))


def num(text):
    return float(text.replace(",", "."))


def table(workdir, name):
    import dbfread
    t = dbfread.DBF(os.path.join(workdir, name + ".dbf"), encoding="cp1251",
                    char_decode_errors="strict", lowernames=True)
    return [dict(r) for r in t]


def expected(block):
    """Rows with dw, dwmn, dwmx, and the block and level totals (S, lower, upper)."""
    rows = []
    for typed in ROWS[block]:
        r = dict(typed)
        if block == "pbc":
            dw = (0.003 if r["tip"] == "БСК" else 0.006) * num(r["sn"]) * num(r["t"])
            d = 6.0
        elif block == "pshr":
            dp = 0.0
            for text, loss in PSHR_LOSS:
                if text.startswith(r["unom"].strip()):
                    dp = loss
            dw = dp * num(r["sn"]) * num(r["tr"]) * 0.001
            d = 6.0 / math.sqrt(num(r["nr"]))
        elif block == "pirm":
            sn, tr, wqg, wqp, qm = (num(r[f]) for f in ("sn", "tr", "wqg", "wqp", "qm"))
            p = None
            for (s1, p1), (s2, p2) in zip(PIRM_LOSS, PIRM_LOSS[1:]):
                if s1 <= sn <= s2:
                    p = p1 + (p2 - p1) * (sn - s1) / (s2 - s1)
                    break
            km = qm / sn
            kz = (wqg + wqp) / (qm * tr) if tr else 0.0
            dw = p * tr * (0.4 + 0.6 * km * km * (kz + 2 * kz * kz) / 3) * PIRM_TYPE[r["tip"]]
            d = 10.0
        else:
            im, cur, dp, nf, kz, tgf, w = (num(r[f]) for f in ("im", "in", "dp", "nf", "kz", "tgf", "w"))
            dw = 13.9 * dp * w * w * (1 + tgf * tgf) * (1 + 2 * kz) / (nf * im * im * cur * cur * kz * DAYS)
            dn1 = 25 - 20 * kz if kz < 0.85 else 53.3 * (1 - kz)
            dn2 = 9 / (1 + 2 * kz)
            d = math.sqrt(dn1 * dn1 + dn2 * dn2) / math.sqrt(nf)
            r["imax"] = rnd(0.027 * w * 1000 / (nf * im * kz * DAYS), 0)
        places = DECIMALS.get(block, 2)
        r["dw"] = dw
        r["dwmx"] = rnd(dw * (1 + d * 0.02), places)
        r["dwmn"] = rnd(dw * (1 - d * 0.02), places)
        rows.append(r)

    def total(part):
        s = sum(rnd(r["dw"], DECIMALS.get(block, 2)) for r in part)
        q = sum((r["dwmx"] - r["dwmn"]) ** 2 for r in part)
        # S·(1 ∓ 2·ds) with ds = √Q / (4·S), written as S ∓ √Q / 2 so that a bound on a half cent
        # is that decimal, not a hair below it.
        if not s:
            return 0.0, 0.0, 0.0
        return s, s - math.sqrt(q) / 2, s + math.sqrt(q) / 2

    levels = {code: total([r for r in rows if r["unom2"] in texts]) for code, _, texts in LEVELS}
    return rows, total(rows), levels


def enterprise_rows(workdir, name):
    return [r for r in table(workdir, name) if r["nom"] == ENTERPRISE]


def check_period(workdir):
    r = table(workdir, "rasper")[0]
    report(r["tper"] == PERIOD and r["y"] == YEAR, "rasper tper=%s y=%s" % (r["tper"], r["y"]))
    report(r["mes_s"].strip() == "май", "rasper mes_s=%r" % r["mes_s"])


def check_typed(block, got, what, archived=False):
    for i, (typed, r) in enumerate(zip(ROWS[block], got), 1):
        report(r["npp"] == i, "%s row %d npp=%s" % (what, i, r["npp"]))
        for f, v in typed.items():
            value = r[ARCHIVED_AS.get(block, {}).get(f, f) if archived else f]
            ok = near(value, num(v)) if f in NUMERIC else (value or "").strip() == v
            report(ok, "%s row %d %s=%r (typed %r)" % (what, i, f, value, v))


def check_rows(workdir, block):
    got = enterprise_rows(workdir, block)
    report(len(got) == len(ROWS[block]), "%s: %d rows of enterprise %d" % (block, len(got), ENTERPRISE))
    check_typed(block, got, block)
    others = [r for r in table(workdir, block) if r["nom"] != ENTERPRISE]
    report(not others, "%s: no rows of other enterprises (%d)" % (block, len(others)))


def check_calc(workdir, block):
    rows, (s, lo, hi), levels = expected(block)
    got = enterprise_rows(workdir, block)
    check_typed(block, got, block)
    for i, (e, r) in enumerate(zip(rows, got), 1):
        for f in ("dw", "dwmn", "dwmx"):
            report(near(r[f], e[f]), "%s row %d %s=%s (expected %.4f)" % (block, i, f, r[f], e[f]))
        report(r["nmec"] == PERIOD and r["ngod"] == YEAR,
               "%s row %d period %s/%s" % (block, i, r["nmec"], r["ngod"]))
        if "imax" in e:
            report(r["imax"] == e["imax"], "%s row %d imax=%s (expected %s)" % (block, i, r["imax"], e["imax"]))
    main = [m for m in table(workdir, "main") if m["nom"] == ENTERPRISE][0]
    report(near(main[block + "mn"], lo), "main.%smn=%s (expected %.4f)" % (block, main[block + "mn"], lo))
    report(near(main[block + "mx"], hi), "main.%smx=%s (expected %.4f)" % (block, main[block + "mx"], hi))
    dwu = [d for d in table(workdir, "dw_u") if d["nom"] == ENTERPRISE]
    report(len(dwu) == 1, "dw_u: %d record(s) of enterprise %d" % (len(dwu), ENTERPRISE))
    if dwu:
        d = dwu[0]
        report(d["nmes"] == PERIOD and d["ngod"] == YEAR, "dw_u period %s/%s" % (d["nmes"], d["ngod"]))
        for code, _, _ in LEVELS:
            ls, llo, lhi = levels[code]
            for f, v in ((block + code + "mn", llo), (block + code, ls), (block + code + "mx", lhi)):
                report(near(d[f], v), "dw_u.%s=%s (expected %.4f)" % (f, d[f], v))
    return rows


def check_archive(workdir, block):
    rows, (s, lo, hi), levels = expected(block)
    arx = [r for r in table(workdir, "arx_" + block)
           if r["nom"] == ENTERPRISE and r["nmec"] == PERIOD and r["ngod"] == YEAR]
    report(len(arx) == len(rows), "arx_%s: %d rows of %d/%d" % (block, len(arx), PERIOD, YEAR))
    check_typed(block, arx, "arx_" + block, archived=True)
    for i, (e, r) in enumerate(zip(rows, arx), 1):
        for f in ("dw", "dwmn", "dwmx"):
            report(near(r[f], e[f]), "arx_%s row %d %s=%s" % (block, i, f, r[f]))
    key = "%2d/%d" % (PERIOD, YEAR)
    sums = [r for r in table(workdir, "arx_sum")
            if r["mes_god"] == key and r["nomz"] == BLOCK[block] and r["nom"] == ENTERPRISE]
    report(len(sums) == 1, "arx_sum: %d record(s) %r block %d" % (len(sums), key, BLOCK[block]))
    if not sums:
        return
    a = sums[0]
    report(a["nmes"] == PERIOD and a["ngod"] == YEAR, "arx_sum nmes=%s ngod=%s" % (a["nmes"], a["ngod"]))
    sr = sum(r["dw"] for r in rows)
    report(near(a["sr"], sr), "arx_sum sr=%s (expected %.4f)" % (a["sr"], sr))
    report(near(a["mn"], lo) and near(a["mx"], hi), "arx_sum mn=%s mx=%s" % (a["mn"], a["mx"]))
    if block in ("pbc", "pshr", "pirm"):
        sn = sum(num(r["sn"]) for r in rows)
        report(near(a["sn"], sn), "arx_sum sn=%s (expected %s)" % (a["sn"], sn))
    if block in ("pshr", "ptr"):
        kol = sum(num(r["nr" if block == "pshr" else "nf"]) for r in rows)
        report(near(a["kol"], kol), "arx_sum kol=%s (expected %s)" % (a["kol"], kol))
    for code, _, _ in LEVELS:
        ls, llo, lhi = levels[code]
        for f, v in (("u%smn" % code, llo), ("u%s" % code, ls), ("u%smx" % code, lhi)):
            report(near(a[f], v, 0.0051), "arx_sum %s=%s (expected %.2f)" % (f, a[f], v))


def check_sheet(workdir, block):
    import xlrd
    path = os.path.join(workdir, "Velt-sostav_%d.%d.xls" % (PERIOD, YEAR))
    report(os.path.exists(path), os.path.basename(path) + " exists")
    if not os.path.exists(path):
        return
    book = xlrd.open_workbook(path, formatting_info=True)
    sh = book.sheet_by_index(SHEET[block] - 1)
    rows, (s, lo, hi), levels = expected(block)
    n = len(rows)

    def cell(r, c):  # rows and columns counted from 1, as the cell map counts them
        if r - 1 >= sh.nrows or c - 1 >= sh.row_len(r - 1):
            return ""
        return sh.cell_value(r - 1, c - 1)

    def bold(r, c):
        xf = book.xf_list[sh.cell_xf_index(r - 1, c - 1)]
        return book.font_list[xf.font_index].bold

    report(cell(2, 2) == "ПЭС №2", "sheet %d B2=%r" % (SHEET[block], cell(2, 2)))
    report(cell(3, 3) == "май" and cell(3, 4) == YEAR, "sheet %d C3=%r D3=%r" %
           (SHEET[block], cell(3, 3), cell(3, 4)))
    report(str(cell(3, 8)).startswith("Дата расчета "), "sheet %d H3=%r" % (SHEET[block], cell(3, 8)))
    loss = {"pbc": 7, "pshr": 8, "ptr": 13, "pirm": 10}[block]
    level_col = 6
    for i, e in enumerate(rows, 1):
        line = 5 + i
        if block == "pbc":
            want = [i, " " + e["names"], e["tip"], rnd(num(e["sn"])), rnd(num(e["t"])),
                    e["unom2"] + " кВ", e["dwmn"], rnd(e["dw"]), e["dwmx"]]
        elif block == "pshr":
            want = [i, " " + e["names"], rnd(num(e["nr"])), rnd(num(e["sn"])), e["unom"],
                    rnd(num(e["tr"])), e["unom2"] + " кВ", e["dwmn"], rnd(e["dw"]), e["dwmx"]]
        elif block == "pirm":
            want = [i, " " + e["tx"], rnd(num(e["sn"])), e["tip"]] + \
                   [rnd(num(e[f])) for f in ("tr", "wqg", "wqp", "qm")] + \
                   [e["unom2"] + " кВ", e["dwmn"], rnd(e["dw"]), e["dwmx"]]
        else:
            want = [i, " " + e["names"], e["tip"]] + [rnd(num(e[f])) for f in ("im", "in")] + \
                   [e["imax"]] + [rnd(num(e[f])) for f in ("dp", "nf", "kz", "tgf")] + \
                   [e["unom2"] + " кВ", rnd(num(e["w"])), e["dwmn"], rnd(e["dw"], 3), e["dwmx"]]
        got = [cell(line, c) for c in range(1, len(want) + 1)]
        ok = all((near(g, w, 0.0001) if isinstance(w, (int, float)) else g == w)
                 for g, w in zip(got, want))
        report(ok, "sheet %d line %d %r" % (SHEET[block], line, got) + ("" if ok else " expected %r" % want))
    line = n + 6
    got = [cell(line, c) for c in (2, loss, loss + 1, loss + 2)]
    ok = got[0] == "Итого" and all(near(g, rnd(w), 0.0001) for g, w in zip(got[1:], (lo, s, hi)))
    report(ok, "sheet %d total line %d %r" % (SHEET[block], line, got))
    report(bold(line, 2), "sheet %d total line bold" % SHEET[block])
    for k, (code, label, _) in enumerate(LEVELS):
        line = n + 7 + k
        ls, llo, lhi = levels[code]
        got = [cell(line, c) for c in (level_col, loss, loss + 1, loss + 2)]
        ok = got[0] == label and all(near(g, rnd(w), 0.0001) for g, w in zip(got[1:], (llo, ls, lhi)))
        report(ok, "sheet %d level line %d %r" % (SHEET[block], line, got))
    first = cell(n + 7, 1)
    report(first == "В том числе потери, отнесенные к уровню:", "sheet %d A%d=%r" % (SHEET[block], n + 7, first))
    stale = [(r, c) for r in range(n + 12, n + 17) for c in range(1, loss + 3) if cell(r, c) not in ("", None)]
    report(not stale, "sheet %d nothing below the level lines %r" % (SHEET[block], stale))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "rows":
        for r in ROWS[sys.argv[2]]:
            print("\t".join("%s=%s" % kv for kv in r.items()))
        return 0
    if len(sys.argv) < 4 or sys.argv[1] != "check":
        print(__doc__, file=sys.stderr)
        return 100
    workdir, stage = sys.argv[2], sys.argv[3]
    block = sys.argv[4] if len(sys.argv) > 4 else ""
    {"period": lambda: check_period(workdir),
     "rows": lambda: check_rows(workdir, block),
     "calc": lambda: check_calc(workdir, block),
     "archive": lambda: check_archive(workdir, block),
     "sheet": lambda: check_sheet(workdir, block)}[stage]()
    return min(failures, 99)


if __name__ == "__main__":
    sys.exit(main())
