#!/usr/bin/env python3
"""Writes the byte fixtures of the face feature store's tests, independently
of the program's code: python3 json, the gbk codec and struct.

Run from this folder: python3 make_fixtures.py
"""
import base64
import json
import struct


def feature(seed):
    """1032 bytes the tests rebuild the same way: (i * 7 + seed) % 256."""
    return bytes((i * 7 + seed) % 256 for i in range(1032))


def crlf_lines(text, width=76):
    return "\r\n".join(text[i:i + width] for i in range(0, len(text), width))


def escape_for_gbk(text):
    """JSON text with every character gbk cannot carry as \\u escapes."""
    out = []
    for ch in text:
        try:
            ch.encode("gbk")
            out.append(ch)
        except UnicodeEncodeError:
            units = ch.encode("utf-16-be")
            for i in range(0, len(units), 2):
                out.append("\\u%04x" % int.from_bytes(units[i:i + 2], "big"))
    return "".join(out)


# A person as the feature download writes it: GBK text, the feature in
# Base64 lines of 76 characters with CR LF between them.
person = {
    "cid": "C1001",
    "featureVer": 3,
    "certNo": "110101199003071234",
    "icCode": "20001",
    "name": "张三",
    "mobile": "13900001111",
    "custType": 2,
    "feature": crlf_lines(base64.b64encode(feature(3)).decode("ascii")),
}
with open("person-gbk.ff22", "wb") as f:
    f.write(json.dumps(person, indent=2, ensure_ascii=False).encode("gbk"))

# What the writer must make of an element whose name holds characters gbk
# lacks (an emoji beyond the basic plane, a CJK extension character).
element = {
    "cid": "C2002",
    "featureVer": 9,
    "certNo": "44030519851231002X",
    "icCode": "30002",
    "name": "李\U0001F600四\u4DAE",
    "mobile": "",
    "custType": -1,
    "feature": base64.b64encode(feature(5)).decode("ascii"),
}
with open("written-expected.ff22", "wb") as f:
    f.write(escape_for_gbk(json.dumps(element, indent=2, ensure_ascii=False)).encode("gbk"))

# A 3 x 2 picture as a 24-bit BMP file image at 3780 pixels per metre:
# rows bottom-up, each padded to 4 bytes, pixels blue-green-red.
pixels = [  # (r, g, b), top row first
    [(255, 0, 0), (0, 255, 0), (0, 0, 255)],
    [(1, 2, 3), (250, 251, 252), (128, 64, 32)],
]
rows = b""
for row in reversed(pixels):
    line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
    rows += line + b"\0" * ((4 - len(line) % 4) % 4)
info = struct.pack("<IiiHHIIiiII", 40, 3, 2, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
with open("frame-3x2.bmp", "wb") as f:
    f.write(header + info + rows)
