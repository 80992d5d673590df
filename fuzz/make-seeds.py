#!/usr/bin/env python3
"""Makes the binary seed files of the fuzz targets from the test fixtures
(the queue records of tests/datastore/queue/data) and from small hand-made
values. Run it again when a fixture changes; its output is kept in git."""
import os
import struct

ROOT = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(ROOT, "..", "tests", "datastore", "queue", "data")


def record(name):
    """A 991-byte record from a hex fixture: offset, then hex bytes."""
    data = bytearray(991)
    at = -1
    for raw in open(os.path.join(FIXTURES, name), encoding="utf-8"):
        line = raw.split("#", 1)[0].rstrip("\n")
        if not line.strip():
            continue
        parts = line.split()
        if not line.startswith(" "):
            at = int(parts.pop(0))
        for h in parts:
            data[at] = int(h, 16)
            at += 1
    return bytes(data)


def queue_file(capacity, head, count, records):
    end = head + count
    header = struct.pack("<iiiiI", capacity, end, count, head,
                         (capacity + end + count + head) & 0xFFFFFFFF)
    body = bytearray(220 + 991 * capacity)
    body[100:120] = header
    for i, r in enumerate(records):
        body[220 + 991 * (head + i):220 + 991 * (head + i + 1)] = r
    return bytes(body)


def write(folder, name, data):
    path = os.path.join(ROOT, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


trade = record("trade_record.hex")
detail = record("detail_record.hex")
full_trade = record("full_trade.hex")
full_detail = record("full_detail.hex")
write("datastore/seeds/queue", "trade-and-detail.ocd", queue_file(3, 0, 2, [trade, detail]))
write("datastore/seeds/queue", "full-records.ocd", queue_file(4, 1, 2, [full_trade, full_detail]))
write("datastore/seeds/queue", "empty.ocd", queue_file(1, 0, 0, []))

key = b"\x18" + b"k" * 24
write("Public/seeds/csconfig", "zeros.occ", bytes(683))
block = bytearray(683)
block[615:615 + len(key)] = key
block[656] = 5
write("Public/seeds/csconfig", "key-and-sector.occ", bytes(block))


def frame(width_at, height_at, pixels_at, notice, block):
    return struct.pack("<iiiB", width_at, height_at, pixels_at, len(notice)) + notice + block


pixels = bytes((i * 7) & 0xFF for i in range(4 * 3 * 3))
small = struct.pack(">HH", 4, 3) + b"\x00\x00" + pixels
write("engine/seeds/frame", "four-by-three.bin", frame(0, 2, 6, str(len(small)).encode(), small))
write("engine/seeds/frame", "not-a-number.bin", frame(0, 2, 6, b"frame", small))
write("engine/seeds/frame", "bigger-than-the-block.bin", frame(0, 2, 6, b"2359302", small))

# The SQL Server browser's answers: 0x05, the length, the instance records.
records = (b"ServerName;CANTEEN;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;"
           b"tcp;1433;;ServerName;CANTEEN;InstanceName;SQLEXPRESS;IsClustered;No;"
           b"Version;16.0.1000.6;tcp;50211;;")
write("shell/seeds/browser", "two-instances.bin", b"\x05" + struct.pack("<H", len(records)) + records)
write("shell/seeds/browser", "cut-short.bin", b"\x05" + struct.pack("<H", 200) + records[:50])
