"""Census files from before version 6 byte by byte, the Soundex code, and what
UPLIFT60 must make of them.

Built on ktformat and ktcensus. The layout KTO (and KTT, the same under its own
prefix) has no memo file: its remarks are a 40-character field at the end of
the record. A converted file is a version-6 census file (CEN) with a memo
file and six key files, stated by ktcensus.
"""
import os
import struct

import ktcensus as kc
import ktformat as kt

ATTR_PRE6 = 0x00A0  # create allowed, reclaim deleted slots, no memo
REMARKS_WIDTH = 40

# The fields every layout shares, then the remarks: (label, type, length).
KTO_FIELDS = [(label, t, n) for (label, t, n) in kt.CEN_FIELDS if label not in ("SOUNDEX", "AGE_MONTHS")] + [
    ("REMARKS", kt.T_STRING, REMARKS_WIDTH)]


def _decl(prefix):
    fields = kt.consecutive(KTO_FIELDS)
    return kt.Decl(prefix, ATTR_PRE6, fields, [
        kt._key(fields, "NAME_KEY", 0x70, ["LAST_NAME", "FIRST_NAME", "COUNTY", "CENSUS_DATE"]),
        kt._key(fields, "COUNTY_KEY", 0x30, ["COUNTY", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
        kt._key(fields, "PAGE_KEY", 0x30, ["PAGE_NUMBER", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
        kt._key(fields, "REEL_KEY", 0x30, ["REEL", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
        kt._key(fields, "HH_KEY", 0x30, ["CENSUS_DATE", "COUNTY", "TOWN", "HOUSE_HOLD", "FAMILY_NUM"]),
    ])


KTO = _decl("KTO")
KTT = _decl("KTT")
# UPLIFT60's data profile: the version-6 layout under the prefix "PRD".
PRD60 = kt.Decl("PRD", 0x0080, kt.PRS.fields, kt.PRS.keys)

assert len(KTO.fields) == 61 and len(KTO.keys) == 5
assert KTO.record_length == 316 and len(KTO.descriptors()) == 1868 and KTO.data_offset == 1953
assert [k.length for k in KTO.keys] == [43, 43, 38, 40, 38]
assert KTO.keys[0].components == [(3, 9, 52, 15), (3, 10, 67, 15), (3, 2, 2, 10), (8, 4, 27, 3)]
assert KTO.keys[4].components == [(8, 4, 27, 3), (3, 2, 2, 10), (3, 3, 12, 15), (3, 8, 47, 5), (3, 6, 35, 5)]
assert KTO.field("REMARKS").offset == 271
assert len(PRD60.descriptors()) == 104 and PRD60.data_offset == 189


# ---------------------------------------------------------------- Soundex

CODE_TABLE = b"01230120022455012623010202"  # A to Z
NAME_WIDTH = 30


def soundex(name, national=None):
    """The product's Soundex code of a name (bytes or str), as 5 bytes.

    The name is taken as a 30-character parameter, upper-cased by the letter
    lists of `national` (a ktnational.National; by default a to z only); the
    character after the 30th counts as a blank.
    """
    raw = name.encode("latin-1") if isinstance(name, str) else bytes(name)
    raw = raw[:NAME_WIDTH].ljust(NAME_WIDTH)
    if national is None:
        raw = bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in raw)
    else:
        raw = bytes(national.to_upper(c) for c in raw)
    length = len(raw.rstrip(b" "))
    code = bytearray(b"A0000")
    code[0] = raw[0]
    p = 1
    for i in range(1, length):
        following = raw[i + 1] if i + 1 < NAME_WIDTH else 0x20
        if raw[i] == following:
            continue  # of a run of equal characters only the last counts
        k = raw[i] - 64
        if k < 1 or k > 26:
            continue
        digit = CODE_TABLE[k - 1]
        if digit != ord("0"):
            code[p] = digit
            p += 1
        if p == 5:
            break
    return bytes(code)


# ---------------------------------------------------------------- records and files

def record(values, decl=KTO):
    """Pre-6 record data from field values (as ktcensus.record takes them)."""
    return kc.record(decl, values)


def converted(old):
    """The version-6 record data and the remarks that a pre-6 record becomes."""
    new = kc.blank_record(kc.CEN)
    cen = {f.label: f for f in kc.CEN.fields}
    for f in KTO.fields:
        if f.label == "REMARKS":
            continue
        g = cen[f.label]
        new[g.offset:g.offset + g.length] = old[f.offset:f.offset + f.length]
    last = KTO.field("LAST_NAME")
    sdx = cen["SOUNDEX"]
    new[sdx.offset:sdx.offset + 5] = soundex(old[last.offset:last.offset + last.length])
    remarks = KTO.field("REMARKS")
    text = bytes(old[remarks.offset:remarks.offset + REMARKS_WIDTH])
    return bytes(new), text + b" " * (kc.REMARKS_LENGTH - REMARKS_WIDTH)


def files(slots, decl=KTO, last=None, link=0):
    """The files of a pre-6 census file: {extension: bytes}, no memo file.

    slots: one item per record slot, record data for a live record or
    ("deleted", data) for a deleted slot. `last` sets the header's last
    record number (default: the highest live slot); `link` is what the live
    records carry in their record link, which has no meaning without a memo.
    """
    deleted = [n for n, s in enumerate(slots, 1) if isinstance(s, tuple)]
    live = [(n, s) for n, s in enumerate(slots, 1) if not isinstance(s, tuple)]
    chain = sorted(deleted, reverse=True)
    next_free = {a: b for a, b in zip(chain, chain[1:] + [0])}
    body = bytearray()
    for n, s in enumerate(slots, 1):
        if isinstance(s, tuple):
            body += struct.pack("<BI", kc.STATUS_DELETED, next_free[n]) + s[1]
        else:
            body += struct.pack("<BI", kc.STATUS_LIVE, link) + s
    if last is None:
        last = live[-1][0] if live else 0
    first = live[0][0] if live else 0
    head = kt.header(decl, len(slots), len(deleted), last, first, chain[0] if chain else 0)
    out = {"DAT": head + decl.descriptors() + bytes(body)}
    for k, key in enumerate(decl.keys, 1):
        out["K%02d" % k] = kc.packed_key_file(key, kc.entries(key, live))
    return out


def write_files(directory, base, slots, **kw):
    """Write a pre-6 census file with its five key files; return the names."""
    names = []
    for ext, raw in files(slots, **kw).items():
        names.append(base + "." + ext)
        with open(os.path.join(directory, names[-1]), "wb") as f:
            f.write(raw)
    return names


def expected_conversion(slots):
    """What the version-6 file made from a pre-6 file's slots holds: {extension:
    bytes}, the data file's change stamp zeroed."""
    new_slots = [converted(s) for s in slots if not isinstance(s, tuple)]
    out = kc.census_files(kc.CEN, new_slots)
    out["DAT"] = kt.without_stamp(out["DAT"])
    return out


def v6_names(base):
    return [base + ".DAT", base + ".MEM"] + ["%s.K%02d" % (base, n) for n in range(1, 7)]


def pre6_names(base):
    return [base + ".DAT"] + ["%s.K%02d" % (base, n) for n in range(1, 6)]
