"""Copies a bold TrueType face without the bitmap strikes that it borrowed from its regular face.

Wine's Tahoma Bold carries bitmap strikes at 13, 15 and 16 pixels whose glyphs are mostly the
regular face's, so that bold text of those sizes draws regular; on Windows it draws bold at every
size. Without those strikes the outlines draw them; the other strikes stay.
"""

import pathlib
import struct

SIZE_RECORD = 48  # One bitmapSizeTable of the EBLC table.
HEAD_CHECKSUM_OFFSET = 8
CHECKSUM_MAGIC = 0xB1B0AFBA


def _checksum(data):
    padded = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(f">{len(padded) // 4}I", padded)) & 0xFFFFFFFF


def _tables(font):
    count = struct.unpack_from(">H", font, 4)[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", font, 12 + 16 * i)
        tables[tag] = font[offset:offset + length]
    return tables


def _glyph_images(eblc, ebdt, record):
    """The image bytes of one strike, for index subtables of formats 1 and 3."""
    array, _, count = struct.unpack_from(">III", eblc, record)
    images = set()
    for i in range(count):
        first, last, extra = struct.unpack_from(">HHI", eblc, array + 8 * i)
        subtable = array + extra
        index_format, _, data = struct.unpack_from(">HHI", eblc, subtable)
        width = {1: "I", 3: "H"}.get(index_format)
        if not width:
            continue
        offsets = struct.unpack_from(f">{last - first + 2}{width}", eblc, subtable + 8)
        images.update(ebdt[data + a:data + b] for a, b in zip(offsets, offsets[1:]))
    return images


def _strikes(tables):
    eblc, ebdt = tables[b"EBLC"], tables[b"EBDT"]
    count = struct.unpack_from(">I", eblc, 4)[0]
    for i in range(count):
        record = 8 + SIZE_RECORD * i
        yield record, eblc[record + 44], _glyph_images(eblc, ebdt, record)


def _without_strikes(eblc, dropped):
    kept = [r for r in range(8, 8 + SIZE_RECORD * struct.unpack_from(">I", eblc, 4)[0],
                             SIZE_RECORD) if r not in dropped]
    shift = SIZE_RECORD * len(dropped)
    result = bytearray(eblc[:4] + struct.pack(">I", len(kept)))
    for record in kept:
        entry = bytearray(eblc[record:record + SIZE_RECORD])
        struct.pack_into(">I", entry, 0, struct.unpack_from(">I", entry, 0)[0] - shift)
        result += entry
    return bytes(result + eblc[8 + SIZE_RECORD * (len(kept) + len(dropped)):])


def _font(version, tables):
    count = len(tables)
    power = 1 << (count.bit_length() - 1)
    header = version + struct.pack(">HHHH", count, power * 16, power.bit_length() - 1,
                                   count * 16 - power * 16)
    offset = len(header) + 16 * count
    directory, body = b"", b""
    for tag in sorted(tables):
        data = tables[tag]
        if tag == b"head":
            data = data[:HEAD_CHECKSUM_OFFSET] + bytes(4) + data[HEAD_CHECKSUM_OFFSET + 4:]
        directory += struct.pack(">4sIII", tag, _checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(header + directory + body)
    head = None
    for i in range(count):
        tag, _, at, _ = struct.unpack_from(">4sIII", font, len(header) + 16 * i)
        if tag == b"head":
            head = at + HEAD_CHECKSUM_OFFSET
    struct.pack_into(">I", font, head, (CHECKSUM_MAGIC - _checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


def without_borrowed_strikes(bold, regular):
    tables, regular_tables = _tables(bold), _tables(regular)
    regular_images = {ppem: images for _, ppem, images in _strikes(regular_tables)}
    dropped = {record for record, ppem, images in _strikes(tables)
               if len(images & regular_images.get(ppem, set())) * 2 > len(images)}
    tables[b"EBLC"] = _without_strikes(tables[b"EBLC"], dropped)
    return _font(bold[:4], tables)


def copy_without_borrowed_strikes(bold, regular, target):
    font = without_borrowed_strikes(pathlib.Path(bold).read_bytes(),
                                    pathlib.Path(regular).read_bytes())
    pathlib.Path(target).write_bytes(font)
