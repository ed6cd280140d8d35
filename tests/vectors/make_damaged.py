#!/usr/bin/env python3
"""Derives the damaged test vectors from the well-formed ones that
make_vectors saved, by editing their bytes, and writes beside each the JSON
of what a reader must return (see README.md).

    python3 tests/vectors/make_damaged.py docs/vectors

Only the header and the section headers are read here; they are in the
clear. Run once, after make_vectors, and commit the files.
"""
import json
import os
import struct
import sys

HEADER_SIZE = 60
LISTS = ("static_info", "msg_plus", "msg")
COUNT_OFFSETS = {"static_info": 24, "msg_plus": 28, "msg": 32}
SECTION_NAMES = {"static_info": "StaticInfo", "msg_plus": "MsgPlus", "msg": "Msg"}


def sections(data):
    """Offsets of each present section's header, in file order."""
    offset = struct.unpack_from("<I", data, 16)[0]
    found = {}
    for name in LISTS:
        if struct.unpack_from("<i", data, COUNT_OFFSETS[name])[0] > 0:
            found[name] = offset
            offset += 16 + struct.unpack_from("<I", data, offset + 8)[0]
    return found, offset


def put_u32(data, offset, value):
    data = bytearray(data)
    struct.pack_into("<I", data, offset, value)
    return bytes(data)


def damages(data):
    """(name, description, bytes, outcome) for every kind of damage, each made
    from all_three.tvr. outcome: ("fails", reason) or ("damaged", reason,
    the lists still loaded) or ("ok",)."""
    at, end = sections(data)
    assert end == len(data), "all_three.tvr has bytes after its last section"
    msg, plus = at["msg"], at["msg_plus"]
    flipped = bytearray(data)
    flipped[plus + 16 + 12 + 3] ^= 0x01  # a ciphertext byte of the MsgPlus section
    return [
        ("damaged_bad_magic", "byte 0 of the magic changed: not a replay file",
         b"X" + data[1:], ("fails", "bad magic")),
        ("damaged_header_size_59", "headerSize 59, below the 60 every replay has",
         put_u32(data, 16, 59), ("fails", "headerSize is below 60")),
        ("damaged_too_short", "only the 60 header bytes: a replay file has more than 60 bytes",
         data[:HEADER_SIZE], ("fails", "too short")),
        ("damaged_section_cut_short", "the file ends 10 bytes into the Msg section's sealed bytes",
         data[:msg + 16 + 10],
         ("damaged", "section Msg: the sealed size runs past the end of the file", ["static_info", "msg_plus"])),
        ("damaged_sealed_byte_flipped", "one ciphertext bit of the MsgPlus section flipped: decryption fails",
         bytes(flipped),
         ("damaged", "section MsgPlus: decryption failed", ["static_info"])),
        ("damaged_count_above", "msgCount 3 where the Msg section holds 2 records",
         put_u32(data, COUNT_OFFSETS["msg"], 3),
         ("damaged", "section Msg: an entry runs past the end of the section", ["static_info", "msg_plus"])),
        ("damaged_count_below", "msgCount 1 where the Msg section holds 2 records",
         put_u32(data, COUNT_OFFSETS["msg"], 1),
         ("damaged", "section Msg: the records do not fill the section", ["static_info", "msg_plus"])),
        ("damaged_section_size_zero", "the MsgPlus section's rawSize is 0",
         put_u32(data, plus, 0),
         ("damaged", "section MsgPlus: a section size is 0", ["static_info"])),
        ("trailing_bytes", "37 bytes that are no part of the format after the last section: ignored",
         data + b"bytes after the last section: ignored", ("ok",)),
    ]


def expected(good, name, description, data, outcome):
    result = {"file": name + ".tvr", "description": description, "derived_from": good["file"]}
    if outcome[0] == "fails":
        result.update({"open": "fails", "code": "NOT_A_REPLAY", "reason": outcome[1]})
        return result
    header = dict(good["header"])
    for key in ("static_info", "msg_plus", "msg"):
        header[key + "_count"] = struct.unpack_from("<i", data, COUNT_OFFSETS[key])[0]
    if outcome[0] == "ok":
        result.update({"open": "ok", "code": "OK", "header": header, "integrity": good["integrity"],
                       "lists": good["lists"]})
        return result
    loaded = outcome[2]
    result.update({"open": "damaged", "code": "DAMAGED", "reason": outcome[1], "header": header,
                   "integrity": None, "loaded": loaded,
                   "lists": {key: good["lists"][key] if key in loaded else [] for key in LISTS}})
    return result


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "all_three.json")) as f:
        good = json.load(f)
    with open(os.path.join(folder, "all_three.tvr"), "rb") as f:
        data = f.read()
    for name, description, damaged, outcome in damages(data):
        with open(os.path.join(folder, name + ".tvr"), "wb") as f:
            f.write(damaged)
        with open(os.path.join(folder, name + ".json"), "w") as f:
            json.dump(expected(good, name, description, damaged, outcome), f, indent=2)
            f.write("\n")


if __name__ == "__main__":
    main()
