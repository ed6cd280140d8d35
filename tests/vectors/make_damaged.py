#!/usr/bin/env python3
"""Derives the damaged test vectors from the well-formed ones that
make_vectors saved, by editing their bytes, and writes beside each the JSON
of what a reader must return (see README.md): the damaged_* files from
all_three.tvr (no integrity trailer), the trailer_* damage from
trailer_all_three.tvr (and a section of trailer_all_three_other.tvr, saved
under the same key).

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


SAVED_AT_OFFSET = 40
TRAILER_FOOTER_SIZE = 24
NONCE_SIZE = 12


def trailer_damages(data, other):
    """(name, description, bytes, integrity state, the lists as read) for
    every kind of change the integrity trailer reveals, each made from
    trailer_all_three.tvr; "other" in a list names trailer_all_three_other's."""
    at, trailer = sections(data)
    assert len(data) - trailer > TRAILER_FOOTER_SIZE, "trailer_all_three.tvr has no trailer"
    assert data[-16:-3] == b"TavlinTrailer"
    other_at, _ = sections(other)
    plus, msg = at["msg_plus"], at["msg"]
    other_plus = other[other_at["msg_plus"]:other_at["msg"]]
    flipped = bytearray(data)
    flipped[trailer + NONCE_SIZE + 3] ^= 0x01  # a ciphertext byte of the sealed digest block
    everything = {"static_info": "good", "msg_plus": "good", "msg": "good"}
    return [
        ("trailer_header_altered", "savedAt one second later: the header's digest differs",
         put_u32(data, SAVED_AT_OFFSET, struct.unpack_from("<I", data, SAVED_AT_OFFSET)[0] + 1),
         "header_altered", everything),
        ("trailer_list_hidden", "msgCount 0: the Msg section is no longer read, its bytes stay before the trailer",
         put_u32(data, COUNT_OFFSETS["msg"], 0), "header_altered", dict(everything, msg="empty")),
        ("trailer_section_missing", "the MsgPlus section cut out and msgPlusCount set to 0 to match",
         put_u32(data[:plus] + data[msg:], COUNT_OFFSETS["msg_plus"], 0),
         "section_missing", dict(everything, msg_plus="empty")),
        ("trailer_section_swapped", "the MsgPlus section replaced by trailer_all_three_other's, saved under the "
         "same key: it opens, but it is not the section saved here",
         data[:plus] + other_plus + data[msg:], "section_swapped", dict(everything, msg_plus="other")),
        ("trailer_damaged", "one ciphertext bit of the trailer's sealed digest block flipped: it does not open",
         bytes(flipped), "trailer_damaged", everything),
        ("trailer_bytes_appended", "23 bytes after the trailer: the footer no longer ends the file",
         data + b"bytes after the trailer", "trailer_damaged", everything),
    ]


def trailer_expected(good, other, name, description, data, integrity, lists):
    header = dict(good["header"])
    for key in LISTS:
        header[key + "_count"] = struct.unpack_from("<i", data, COUNT_OFFSETS[key])[0]
    header["saved_at"] = struct.unpack_from("<I", data, SAVED_AT_OFFSET)[0]
    sources = {"good": good, "other": other}
    return {"file": name + ".tvr", "description": description, "derived_from": good["file"],
            "open": "integrity", "code": "INTEGRITY", "reason": "whole-file check failed",
            "header": header, "integrity": integrity,
            "lists": {key: sources[lists[key]]["lists"][key] if lists[key] in sources else [] for key in LISTS}}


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


def read_vector(folder, name):
    with open(os.path.join(folder, name + ".json")) as f:
        good = json.load(f)
    with open(os.path.join(folder, name + ".tvr"), "rb") as f:
        return good, f.read()


def write_vector(folder, name, data, result):
    with open(os.path.join(folder, name + ".tvr"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(result, f, indent=2)
        f.write("\n")


def main():
    folder = sys.argv[1]
    good, data = read_vector(folder, "all_three")
    for name, description, damaged, outcome in damages(data):
        write_vector(folder, name, damaged, expected(good, name, description, damaged, outcome))
    good, data = read_vector(folder, "trailer_all_three")
    other, other_data = read_vector(folder, "trailer_all_three_other")
    for name, description, damaged, integrity, lists in trailer_damages(data, other_data):
        write_vector(folder, name, damaged, trailer_expected(good, other, name, description, damaged, integrity, lists))


if __name__ == "__main__":
    main()
