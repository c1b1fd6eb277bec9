#!/usr/bin/python3
"""Reads and writes .xls workbooks with Debian's python3-xlrd and python3-xlwt, so that the
tests can check our workbooks against programs nobody here wrote.

  dump FILE             every sheet, cell, format, merged area, column width and row height
                        as xlrd sees them, one line each (rows and columns counted from 1):
                          S n name
                          C n row col kind value | bold italic size left right top bottom h v wrap
                          M n row1 row2 col1 col2
                          W n col width          (in 1/256 of a digit)
                          H n row height         (in twips)
  check-index FILE      follows the INDEX and DBCELL records of every sheet to the rows and
                        cells they point at; prints "index ok N" (N DBCELL records) or the faults
  check-formulas FILE   checks that every formula cell that points at a shared formula (or an
                        array formula or data table) points at a cell that holds it; prints
                        "formulas ok N M" (N formula cells, M of them pointing) or the faults
  page-setup FILE       how every worksheet prints, read from its own records, one line each:
                          P n paper=9 orientation=landscape fit=1 pages=1x0 scale=100
                            margins=L,R,T,B records=S,W order=ok
                        (margins in cm, "-" where the sheet has none; S and W the number of
                        SETUP and WSBOOL records; order names a page record found out of place
                        or twice)
  make-styled FILE      a workbook of several sheets with merged cells, column widths, fonts,
                        borders, formulas and Cyrillic labels, written by xlwt
  make-worksheet FILE   a one-sheet worksheet with field names in the first line, by xlwt
  make-enersne-ru FILE  the same columns under headings retyped in Russian, one W left empty
  make-enersne-bare FILE  the same columns without a line of headings
"""
import sys


def num(v):
    return "%.10g" % v


def dump(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    out = []
    for n, sh in enumerate(book.sheets(), 1):
        out.append("S %d %s" % (n, sh.name))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                kind = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_BLANK: "blank",
                        xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
                        xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_ERROR: "error",
                        xlrd.XL_CELL_DATE: "date"}[cell.ctype]
                if kind == "empty":
                    continue
                value = num(cell.value) if kind in ("number", "date", "bool") else repr(cell.value)
                xf = book.xf_list[cell.xf_index]
                f = book.font_list[xf.font_index]
                b = xf.border
                a = xf.alignment
                out.append("C %d %d %d %s %s | %d %d %s %d %d %d %d %d %d %d" % (
                    n, r + 1, c + 1, kind, value, int(f.weight >= 600), f.italic, num(f.height / 20.0),
                    b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
                    a.hor_align, a.vert_align, a.text_wrapped))
        for (r1, r2, c1, c2) in sorted(sh.merged_cells):
            out.append("M %d %d %d %d %d" % (n, r1 + 1, r2, c1 + 1, c2))
        for c in sorted(sh.colinfo_map):
            out.append("W %d %d %d" % (n, c + 1, sh.colinfo_map[c].width))
        for r in sorted(sh.rowinfo_map):
            ri = sh.rowinfo_map[r]
            if ri.height_mismatch:
                out.append("H %d %d %d" % (n, r + 1, ri.height))
    print("\n".join(out))


CELL_RECORDS = {0x0006, 0x00BD, 0x00BE, 0x00D6, 0x00FD, 0x0201, 0x0203, 0x0204, 0x0205, 0x027E}


def check_index(path):
    import struct
    import xlrd.compdoc
    stream = xlrd.compdoc.CompDoc(open(path, "rb").read()).get_named_stream("Workbook")
    recs, order, pos = {}, [], 0
    while pos + 4 <= len(stream):
        op, ln = struct.unpack("<HH", stream[pos:pos + 4])
        if op == 0 and ln == 0:
            break
        recs[pos] = (op, ln)
        order.append(pos)
        pos += 4 + ln
    faults, dbcells = [], 0
    kind = lambda p: recs.get(p, (None, 0))[0]
    for p in order:
        op, ln = recs[p]
        if op == 0x020B:
            _, _, ibxf = struct.unpack("<III", stream[p + 8:p + 20])
            for k in range((ln - 16) // 4):
                d = struct.unpack("<I", stream[p + 20 + 4 * k:p + 24 + 4 * k])[0]
                if kind(d) != 0x00D7:
                    faults.append("INDEX at %d: entry %d points at %d, not a DBCELL" % (p, k, d))
            if ibxf and kind(ibxf) != 0x0055:
                faults.append("INDEX at %d: DEFCOLWIDTH pointer %d is wrong" % (p, ibxf))
        elif op == 0x00D7:
            dbcells += 1
            first_row = p - struct.unpack("<I", stream[p + 4:p + 8])[0]
            if kind(first_row) != 0x0208:
                faults.append("DBCELL at %d: first row pointer %d is not a ROW" % (p, first_row))
                continue
            rows, q = [], first_row
            while kind(q) == 0x0208:
                rows.append(struct.unpack("<H", stream[q + 4:q + 6])[0])
                q += 4 + recs[q][1]
            with_cells = set()
            while q < p:
                if kind(q) in CELL_RECORDS:
                    with_cells.add(struct.unpack("<H", stream[q + 4:q + 6])[0])
                q += 4 + recs[q][1]
            at = first_row + 4 + recs[first_row][1]
            for i in range((ln - 4) // 2):
                at += struct.unpack("<H", stream[p + 8 + 2 * i:p + 10 + 2 * i])[0]
                if i >= len(rows):
                    faults.append("DBCELL at %d: more offsets than rows" % p)
                elif rows[i] in with_cells:
                    row = struct.unpack("<H", stream[at + 4:at + 6])[0] if kind(at) in CELL_RECORDS else -1
                    if row != rows[i]:
                        faults.append("DBCELL at %d: row %d points at %d, not at its first cell" % (p, rows[i], at))
    print("\n".join(faults) if faults else "index ok %d" % dbcells)


def check_formulas(path):
    import struct
    import xlrd.compdoc
    stream = xlrd.compdoc.CompDoc(open(path, "rb").read()).get_named_stream("Workbook")
    pos, hosts, pointers, formulas, last, faults = 0, set(), [], 0, None, []
    while pos + 4 <= len(stream):
        op, ln = struct.unpack("<HH", stream[pos:pos + 4])
        data = stream[pos + 4:pos + 4 + ln]
        if op == 0 and ln == 0:
            break
        if op == 0x0809:
            sheet = pos
        if op == 0x0006:
            formulas += 1
            row, col = struct.unpack("<HH", data[0:4])
            last = (sheet, row, col)
            cce = struct.unpack("<H", data[20:22])[0]
            if cce == 5 and data[22] in (1, 2):
                pointers.append((last, (sheet,) + struct.unpack("<HH", data[23:27])))
        elif op in (0x04BC, 0x0221, 0x0236) and last:
            hosts.add(last)
        elif op != 0x0207:
            last = None
        pos += 4 + ln
    for cell, host in pointers:
        if host not in hosts:
            faults.append("formula at row %d col %d points at row %d col %d, which holds no formula" % (cell[1], cell[2], host[1], host[2]))
    print("\n".join(faults) if faults else "formulas ok %d %d" % (formulas, len(pointers)))


# The sheet options, the page settings and what follows them, in the order a sheet holds them.
PAGE_ORDER = [0x0081, 0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028,
              0x0029, 0x004D, 0x00A1, 0x00E9, 0x0055, 0x007D, 0x0200]


def page_setup(path):
    import struct
    import xlrd.compdoc
    stream = xlrd.compdoc.CompDoc(open(path, "rb").read()).get_named_stream("Workbook")
    sheets, depth, pos, current = [], 0, 0, None
    while pos + 4 <= len(stream):
        op, ln = struct.unpack("<HH", stream[pos:pos + 4])
        data = stream[pos + 4:pos + 4 + ln]
        pos += 4 + ln
        if op == 0x0809:
            depth += 1
            if depth == 1 and struct.unpack("<H", data[2:4])[0] == 0x0010:
                current = []
                sheets.append(current)
        elif op == 0x000A:
            depth -= 1
            if depth == 0:
                current = None
        elif current is not None and depth == 1:
            current.append((op, data))
    out = []
    for n, recs in enumerate(sheets, 1):
        ops = [op for op, _ in recs]
        setup = [d for op, d in recs if op == 0x00A1]
        wsbool = [d for op, d in recs if op == 0x0081]
        fit = struct.unpack("<H", wsbool[0][:2])[0] >> 8 & 1 if wsbool else 0
        if setup:
            paper, scale, _, width, height, flags = struct.unpack("<6H", setup[0][:12])
            orientation = "-" if flags & 0x44 else ("portrait" if flags & 2 else "landscape")
            fields = "paper=%d orientation=%s fit=%d pages=%dx%d scale=%d" % (paper, orientation, fit, width, height, scale)
        else:
            fields = "paper=- orientation=- fit=%d pages=- scale=-" % fit
        margins = []
        for m in (0x0026, 0x0027, 0x0028, 0x0029):
            found = [d for op, d in recs if op == m]
            margins.append("%.4g" % (struct.unpack("<d", found[0][:8])[0] * 2.54) if found else "-")
        head = ops[:ops.index(0x0200) + 1] if 0x0200 in ops else ops
        order, last = "ok", -1
        for op in head:
            if op in PAGE_ORDER:
                if PAGE_ORDER.index(op) < last or (PAGE_ORDER.index(op) == last and op != 0x007D):
                    order = "%04X" % op
                    break
                last = PAGE_ORDER.index(op)
        out.append("P %d %s margins=%s records=%d,%d order=%s" % (
            n, fields, ",".join(margins), len(setup), len(wsbool), order))
    print("\n".join(out))


def make_styled(path):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    title = xlwt.easyxf("font: bold on, height 280; align: horiz center")
    framed = xlwt.easyxf("borders: left thin, right thin, top thin, bottom thin")
    heavy = xlwt.easyxf("font: italic on; borders: left medium, right medium, top medium, bottom medium; "
                        "align: wrap on, vert center")
    s1 = wb.add_sheet("Состав")
    s1.write_merge(0, 0, 0, 5, "Состав потерь ПЭС", title)
    s1.write(1, 0, "Дата расчета", framed)
    s1.write(1, 1, 42, framed)
    s1.write(2, 0, "Итого по уровням напряжения", heavy)
    s1.write(2, 2, 3.75, heavy)
    s1.write(3, 3, "", framed)  # a framed cell without a value
    s1.write(1, 2, xlwt.Formula("B2*2"))
    s1.write(1, 3, xlwt.Formula('LEFT(A2,4)'))
    s1.write_merge(5, 6, 1, 3, "объединено", framed)
    s1.col(0).width = 7000
    s1.col(2).width = 3000
    s1.row(2).height_mismatch = True
    s1.row(2).height = 600
    for r in range(10, 40):
        s1.write(r, 0, "строка %d" % r)
        s1.write(r, 1, r * 1.5)
    s2 = wb.add_sheet("Второй")
    s2.write(0, 0, "Лист два", title)
    s2.write(4, 4, -12.25)
    s3 = wb.add_sheet("Third")
    s3.write(1, 1, "plain text")
    wb.save(path)


def make_worksheet(path):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    s = wb.add_sheet("enersne")
    for c, name in enumerate(["NPP", "Nom", "name", "W"]):
        s.write(0, c, name)
    rows = [("1", 2, "ТСН-1 ПС Северная", 120.5), ("2", 2, "ТСН-2", 0.25), ("3", 1, "Ёлка", 7)]
    for r, row in enumerate(rows, 1):
        for c, v in enumerate(row):
            s.write(r, c, v)
    wb.save(path)


def write_lines(path, lines):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    s = wb.add_sheet("enersne")
    for r, line in enumerate(lines):
        for c, v in enumerate(line):
            if v is not None:
                s.write(r, c, v)
    wb.save(path)


def make_enersne_ru(path):
    write_lines(path, [("№", "ПЭС", "Подстанция", "W,тыс.кВтч"),
                       (1, 2, "ТСН-1 ПС Северная", 120.5), (2, 2, "ТСН-2", None), (3, 1, "Ёлка", 7)])


def make_enersne_bare(path):
    write_lines(path, [(1, 2, "ТСН-1", 33), (2, 2, "ТСН-2", "44,5")])


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "dump":
        dump(path)
    elif cmd == "check-index":
        check_index(path)
    elif cmd == "check-formulas":
        check_formulas(path)
    elif cmd == "page-setup":
        page_setup(path)
    elif cmd == "make-styled":
        make_styled(path)
    elif cmd == "make-worksheet":
        make_worksheet(path)
    elif cmd == "make-enersne-ru":
        make_enersne_ru(path)
    elif cmd == "make-enersne-bare":
        make_enersne_bare(path)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
