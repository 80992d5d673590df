#!/usr/bin/env python3
# The 32 bytes at offset 100 of a new queue file after one unit of three
# records was appended to it: the trade of trade_record.hex and twice the
# detail of detail_record.hex. Made without the program's code: the records
# from the hex fixtures, the CRC by zlib over the three of them with each
# Key field (bytes 1..31) taken as zeros.
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).parent


def record(name):
    rec = bytearray(991)
    at = -1
    for raw in (HERE / name).read_text().split('\n'):
        line = raw.split('#', 1)[0]
        if not line.strip():
            continue
        parts = line.split()
        if not line.startswith(' '):
            at = int(parts.pop(0))
        for h in parts:
            rec[at] = int(h, 16)
            at += 1
    return bytes(rec)


unit = [record('trade_record.hex'), record('detail_record.hex'), record('detail_record.hex')]
crc = 0
for r in unit:
    crc = zlib.crc32(r[:1] + bytes(31) + r[32:], crc)
capacity, end, count, head = 10000, 3, 3, 0
header = struct.pack('<5i3I', capacity, end, count, head, capacity + end + count + head,
                     0x51544356 ^ end, crc, 3)
sys.stdout.write(' '.join('%02x' % b for b in header) + '\n')
