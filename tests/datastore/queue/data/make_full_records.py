#!/usr/bin/env python3
"""Writes full_trade.hex and full_detail.hex: one queue record of each type
with every one of its 32 fields set to a value of its own, laid out from the
record layout table (offset, size, kind) alone, independently of the
program's codec. Run it again only when the values below change.

Texts are a length byte and their code page 936 bytes; money is a signed
64-bit count of ten-thousandths; moments are IEEE doubles; all little-endian.
"""
import os
import struct

LAYOUT = [  # offset, size, field, kind
    (0, 1, "RecType", "byte"),
    (1, 31, "Key", "text"),
    (32, 17, "POSCode", "text"),
    (49, 8, "MoneySum", "money"),
    (57, 8, "MoneyDisCount", "money"),
    (65, 8, "MoneyPaid", "money"),
    (73, 8, "MoneyCons", "money"),
    (81, 8, "MoneyBack", "money"),
    (89, 1, "PayType", "byte"),
    (90, 8, "ConsTime", "moment"),
    (98, 4, "OperCode", "int32"),
    (102, 31, "CardNo", "text"),
    (133, 31, "CardPhysical", "text"),
    (164, 4, "fktime", "int32"),
    (168, 8, "CardMOld", "money"),
    (176, 8, "CardMCons", "money"),
    (184, 8, "CardMNew", "money"),
    (192, 8, "DetailCount", "money"),
    (200, 1, "iType", "byte"),
    (201, 21, "WaresCode", "text"),
    (222, 31, "TagCode", "text"),
    (253, 4, "TagClassCode", "int32"),
    (257, 8, "Count", "money"),
    (265, 8, "UnitPrice", "money"),
    (273, 1, "Sign", "byte"),
    (274, 51, "tableno", "text"),
    (325, 51, "tablename", "text"),
    (376, 1, "Upload", "byte"),
    (377, 256, "UpInfo", "text"),
    (633, 51, "LocalNo", "text"),
    (684, 51, "ServerNo", "text"),
    (735, 256, "WxCode", "text"),
]
SIZE = 991

# Money in ten-thousandths.
TRADE = {
    "RecType": 0, "Key": "2024010200042000123", "POSCode": "收银1",
    "MoneySum": 123456, "MoneyDisCount": -15000, "MoneyPaid": 200000,
    "MoneyCons": 108456, "MoneyBack": 91544, "PayType": 4,
    "ConsTime": 45293.5123456789, "OperCode": -7,
    "CardNo": "8800123456789012 X", "CardPhysical": "A1B2C3D4",
    "fktime": 2147483647, "CardMOld": 5000000, "CardMCons": 108500,
    "CardMNew": 4891500, "DetailCount": 30000, "iType": 3,
    "WaresCode": "W-1001", "TagCode": "E2801160600002", "TagClassCode": 65537,
    "Count": 25000, "UnitPrice": 43382, "Sign": 1, "tableno": "T12",
    "tablename": "大厅", "Upload": 6, "UpInfo": "上传信息 ok",
    "LocalNo": "L20240102-0001", "ServerNo": "SRV-9876543210",
    "WxCode": "wx-2834-码",
}
DETAIL = {
    "RecType": 1, "Key": "2024010200042000124", "POSCode": "POS 2",
    "MoneySum": 7777, "MoneyDisCount": 1, "MoneyPaid": 2, "MoneyCons": 7776,
    "MoneyBack": 3, "PayType": 98, "ConsTime": 45000.25, "OperCode": 4,
    "CardNo": "CN", "CardPhysical": "CP", "fktime": -5, "CardMOld": 11,
    "CardMCons": 12, "CardMNew": 13, "DetailCount": 14, "iType": 2,
    "WaresCode": "红烧肉", "TagCode": "04A1B2C3", "TagClassCode": -1,
    "Count": 5000, "UnitPrice": 155554, "Sign": 2, "tableno": "t",
    "tablename": "n", "Upload": 5, "UpInfo": "i", "LocalNo": "l",
    "ServerNo": "s", "WxCode": "w",
}


def field_bytes(kind, size, value):
    if kind == "byte":
        return struct.pack("<B", value)
    if kind == "int32":
        return struct.pack("<i", value)
    if kind == "money":
        return struct.pack("<q", value)
    if kind == "moment":
        return struct.pack("<d", value)
    text = value.encode("gbk")
    assert len(text) <= size - 1
    return bytes([len(text)]) + text


def write(name, values, comment):
    assert sum(size for _, size, _, _ in LAYOUT) == SIZE
    lines = ["# " + line for line in comment]
    for offset, size, field, kind in LAYOUT:
        data = field_bytes(kind, size, values[field])
        hexes = ["%02x" % b for b in data]
        lines.append("# %s" % field)
        first = True
        while hexes:
            chunk, hexes = hexes[:24], hexes[24:]
            lines.append(("%-4d" % offset if first else "    ") + " ".join(chunk))
            first = False
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    note = ["Every field of a queue record with a value of its own (made by",
            "make_full_records.py from the layout table, not by the program)."]
    write("full_trade.hex", TRADE, note + ["A trade record (type 0)."])
    write("full_detail.hex", DETAIL, note + ["A detail record (type 1)."])
