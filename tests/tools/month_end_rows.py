"""Adds to a started working folder the rows of one enterprise that every block computes
without a stop (the month-end comparison of scripts/windows.sh): python3 month_end_rows.py DIR"""
import sys

import dbf

ROWS = {
    "pbc": [{"names": "ПС Южная", "tip": "БСК", "sn": 5.0, "t": 500.0, "unom2": "110"}],
    "pit": [{"names": "ПС Южная", "tip": "ТТ", "k": 40.0, "unom": "0.4", "unom2": "0.4"},
            {"names": "ПС Южная", "tip": "ПС", "k": 3.0, "unom": "220", "unom2": "220"}],
    "ptr": [{"names": "ПС Южная", "tip": "РБНГ", "im": 10.0, "in": 600.0, "dp": 12.5, "x": 0.35, "nf": 1.0,
             "kz": 0.85, "tgf": 0.4, "w": 3000.0, "unom2": "110"}],
    "pshr": [{"names": "ПС Озерная", "unom": "110", "sn": 50.0, "nr": 2.0, "tr": 744.0, "unom2": "110"}],
    "pirm": [{"tx": "ПС Лесная", "tip": "СК", "sn": 20.0, "tr": 700.0, "wqg": 6000.0, "wqp": 1000.0, "qm": 15.0,
              "unom2": "110"}],
    "ptsne": [{"name": "ПС Лесная", "priz": 2.0, "tip": "ТМ-100/10", "st": "НН", "tg": 0.5, "kz": 0.6, "w": 20.0,
               "unom2": "110", "otkl": 0.0}],
    "pk": [{"name": "ВЛ 220", "unom": 220.0, "sf": 300.0, "l": 100.0, "nl": 1.0, "td": 20.0, "ts": 10.0, "ti": 2.0,
            "otkl": 0.0, "konstr": 7.0}],
    "ptuvl": [{"names": "ВЛ 10 кВ", "unom": "10", "k": 100.0, "td": 0.0, "ts": 0.0, "otkl": 0.0}],
    "ptukl": [{"names": "КЛ 10 кВ", "unom": "10", "f": "120", "l": 10.0, "otkl": 0.0, "t": 5.98}],
    "ptdgr": [{"name": "ПС Лесная", "priz": 2.0, "tip": "ТМ-100/10", "k": 2.0, "otkl": 0.0, "unom2": "6-20"}],
    "pg": [{"names": "ВЛ Горная", "unom": "4x600", "k": 20.0, "tip": "20", "unom2": "220", "w": 0.0}],
}

folder = sys.argv[1]
for table, rows in ROWS.items():
    t = dbf.Table(f"{folder}/{table}.dbf", codepage="cp1251")
    with t.open(dbf.READ_WRITE):
        for row in rows:
            t.append(dict(row, nom=1))
for table, value in (("popr", 8.33), ("popr1", 8.0)):
    t = dbf.Table(f"{folder}/{table}.dbf", codepage="cp1251")
    with t.open(dbf.READ_WRITE):
        with t[0] as r:
            r.p5 = value
