#!/usr/bin/env python3
"""Cuts a font file down to what a name reader needs: the header, the whole
table directory (other tables' offsets left pointing past the end) and the
name table, moved to just after the directory. For a collection, its first
font. Usage: extract_name_table.py FONT OUT"""
import struct, sys

data = open(sys.argv[1], "rb").read()
start = 0
collection = data[:4] == b"ttcf"
if collection:
    start = struct.unpack(">I", data[12:16])[0]
count = struct.unpack(">H", data[start + 4:start + 6])[0]
directory = bytearray(data[start:start + 12 + 16 * count])
base = 16 if collection else 0
name_at = base + len(directory)
name = None
for i in range(count):
    rec = 12 + 16 * i
    tag, _, offset, length = struct.unpack(">4sIII", directory[rec:rec + 16])
    if tag == b"name":
        name = data[offset:offset + length]
        directory[rec + 8:rec + 12] = struct.pack(">I", name_at)
out = bytearray()
if collection:
    out += b"ttcf" + data[4:8] + struct.pack(">II", 1, 16)
out += directory + name
open(sys.argv[2], "wb").write(out)
