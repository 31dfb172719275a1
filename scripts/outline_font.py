"""Copies a TrueType font without its embedded bitmaps, so that every size draws from the outlines.

Wine's Tahoma Bold carries bitmap strikes at 13 to 16 pixels that are mostly copies of the regular
face's, so that bold text of those sizes draws regular. On Windows it draws bold at every size.
"""

import pathlib
import struct

BITMAP_TABLES = {b"EBDT", b"EBLC", b"EBSC", b"BDF "}
HEAD_CHECKSUM_OFFSET = 8
CHECKSUM_MAGIC = 0xB1B0AFBA


def _checksum(data):
    padded = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(f">{len(padded) // 4}I", padded)) & 0xFFFFFFFF


def _tables(font):
    count = struct.unpack_from(">H", font, 4)[0]
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", font, 12 + 16 * i)
        yield tag, font[offset:offset + length]


def without_bitmaps(font):
    version = font[:4]
    tables = sorted((tag, data) for tag, data in _tables(font) if tag not in BITMAP_TABLES)
    tables = [(tag, bytearray(data)) for tag, data in tables]
    for tag, data in tables:
        if tag == b"head":
            data[HEAD_CHECKSUM_OFFSET:HEAD_CHECKSUM_OFFSET + 4] = bytes(4)

    count = len(tables)
    power = 1 << (count.bit_length() - 1)
    header = version + struct.pack(">HHHH", count, power * 16, power.bit_length() - 1,
                                   count * 16 - power * 16)
    offset = len(header) + 16 * count
    directory, body = b"", b""
    for tag, data in tables:
        directory += struct.pack(">4sIII", tag, _checksum(bytes(data)), offset + len(body),
                                 len(data))
        body += bytes(data) + b"\0" * (-len(data) % 4)
    result = bytearray(header + directory + body)

    head = next(o for o in range(len(header), len(header) + 16 * count, 16)
                if result[o:o + 4] == b"head")
    at = struct.unpack_from(">I", result, head + 8)[0] + HEAD_CHECKSUM_OFFSET
    struct.pack_into(">I", result, at, (CHECKSUM_MAGIC - _checksum(bytes(result))) & 0xFFFFFFFF)
    return bytes(result)


def copy_without_bitmaps(source, target):
    pathlib.Path(target).write_bytes(without_bitmaps(pathlib.Path(source).read_bytes()))
