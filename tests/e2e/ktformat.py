"""Data files and declarations written and read byte by byte.

An independent statement of the data file format, used by the end-to-end tests
to make fixtures of older installations and to check what the programs wrote.
Key files and memo files are stated in ktcensus, built on this module.
"""
import struct

SIGNATURE = b"\x43\x33"
HEADER_LEN = 85
STAMP = slice(75, 83)  # change time and change date

# Header offsets.
H_ATTR, H_KEYS, H_RECORDS, H_DELETED = 2, 4, 5, 9
H_FIELDS, H_TEXTS, H_DIMS, H_RECLEN = 13, 15, 17, 19
H_DATA_OFFSET, H_LAST, H_FIRST, H_FREE = 21, 25, 29, 33
H_RECORD_LABEL, H_MEMO_LABEL, H_PREFIX, H_FURTHER = 37, 49, 61, 64
H_MEMO_LEN, H_MEMO_WIDTH, H_RECOVERY = 67, 69, 71

T_LONG, T_REAL, T_STRING, T_SHORT, T_BYTE, T_DECIMAL = 1, 2, 3, 4, 5, 8


class Field:
    def __init__(self, type_code, label, offset, length):
        self.type, self.label, self.offset, self.length = type_code, label, offset, length
        # DECIMAL(5,0) is the one packed-decimal field of the census layouts.
        self.digits, self.places = (5, 0) if type_code == T_DECIMAL else (0, 0)


class Key:
    def __init__(self, label, attr, components):
        # components: (type, field number, offset, length)
        self.label, self.attr, self.components = label, attr, components

    @property
    def length(self):
        return sum(c[3] for c in self.components)

    @property
    def is_index(self):
        return self.attr & 0x0F == 1


class Decl:
    def __init__(self, prefix, attributes, fields, keys=(), memo_length=0):
        self.prefix, self.attributes = prefix, attributes
        self.fields, self.keys, self.memo_length = list(fields), list(keys), memo_length

    @property
    def data_length(self):
        return max(f.offset + f.length for f in self.fields)

    @property
    def record_length(self):
        return self.data_length + 5

    def name16(self, label):
        return (self.prefix + ":" + label).ljust(16).encode("latin-1")

    def descriptors(self):
        out = bytearray()
        for f in self.fields:
            out += struct.pack("<B16sHHBBHH", f.type, self.name16(f.label), f.offset, f.length, f.digits,
                               f.places, 0, 0)
        for k in self.keys:
            out += struct.pack("<B16sBB", len(k.components), self.name16(k.label), k.attr, k.length)
            for c in k.components:
                out += struct.pack("<BHHB", *c)
        return bytes(out)

    @property
    def data_offset(self):
        return HEADER_LEN + len(self.descriptors())

    def field(self, label):
        return next(f for f in self.fields if f.label == label)

    def record(self, **values):
        """Record data from field values (str for STRING, int for LONG/BYTE/SHORT)."""
        data = bytearray(b" " * self.data_length)
        for f in self.fields:
            if f.type != T_STRING:
                data[f.offset:f.offset + f.length] = bytes(f.length)
        for label, v in values.items():
            f = self.field(label)
            if f.type == T_STRING:
                raw = v.encode("latin-1")[:f.length].ljust(f.length)
            elif f.type == T_LONG:
                raw = struct.pack("<i", v)
            elif f.type == T_SHORT:
                raw = struct.pack("<h", v)
            elif f.type == T_BYTE:
                raw = struct.pack("<B", v)
            else:
                raise ValueError(label)
            data[f.offset:f.offset + f.length] = raw
        return bytes(data)


def header(decl, records=0, deleted=0, last=0, first=0, free=0, time=1, date=72687):
    h = bytearray(HEADER_LEN)
    h[0:2] = SIGNATURE
    struct.pack_into("<HB", h, H_ATTR, decl.attributes, len(decl.keys))
    struct.pack_into("<II", h, H_RECORDS, records, deleted)
    struct.pack_into("<HHHH", h, H_FIELDS, len(decl.fields), 0, 0, decl.record_length)
    struct.pack_into("<IIII", h, H_DATA_OFFSET, decl.data_offset, last, first, free)
    h[H_RECORD_LABEL:H_RECORD_LABEL + 12] = b"RECORD".ljust(12)
    h[H_MEMO_LABEL:H_MEMO_LABEL + 12] = b"REMARKS".ljust(12)
    h[H_PREFIX:H_PREFIX + 3] = decl.prefix.encode()
    h[H_FURTHER:H_FURTHER + 3] = b"   "
    struct.pack_into("<HHI", h, H_MEMO_LEN, decl.memo_length, 0, 0)
    struct.pack_into("<II", h, 75, time, date)
    return bytes(h)


def data_file(decl, records, last=None, deleted_slots=(), free=0):
    """The bytes of a data file holding `records` (record data, in slot order).

    Slots listed in deleted_slots (1-based) are marked deleted; `last` is the
    header's last record number (default: the highest live slot).
    """
    body = bytearray()
    live = []
    for n, data in enumerate(records, 1):
        status = 0x11 if n in deleted_slots else 0x01
        body += struct.pack("<BI", status, 0) + data
        if n not in deleted_slots:
            live.append(n)
    if last is None:
        last = live[-1] if live else 0
    first = live[0] if live else 0
    return header(decl, len(records), len(deleted_slots), last, first, free) + decl.descriptors() + bytes(body)


def parse(raw):
    """Header fields and records of a data file's bytes."""
    assert raw[0:2] == SIGNATURE, "bad signature"
    h = {
        "attributes": struct.unpack_from("<H", raw, H_ATTR)[0],
        "keys": raw[H_KEYS],
        "records": struct.unpack_from("<I", raw, H_RECORDS)[0],
        "deleted": struct.unpack_from("<I", raw, H_DELETED)[0],
        "record_length": struct.unpack_from("<H", raw, H_RECLEN)[0],
        "data_offset": struct.unpack_from("<I", raw, H_DATA_OFFSET)[0],
        "last": struct.unpack_from("<I", raw, H_LAST)[0],
        "first": struct.unpack_from("<I", raw, H_FIRST)[0],
        "free": struct.unpack_from("<I", raw, H_FREE)[0],
        "prefix": raw[H_PREFIX:H_PREFIX + 3].decode("latin-1"),
    }
    recs = []
    off, rl = h["data_offset"], h["record_length"]
    while off + rl <= len(raw):
        recs.append((raw[off], struct.unpack_from("<I", raw, off + 1)[0], raw[off + 5:off + rl]))
        off += rl
    return h, recs


def without_stamp(raw):
    return raw[:STAMP.start] + b"\0" * 8 + raw[STAMP.stop:]


# The declarations of the profile and data-profile files.
PFS = Decl("PFS", 0x0080, [Field(T_STRING, "DATA_PATH", 0, 25), Field(T_STRING, "STATE", 25, 2)])
PFD = Decl("PFD", 0x0080, [Field(T_STRING, "DATA_PATH", 0, 25), Field(T_STRING, "DATA_FILE", 25, 12),
                           Field(T_STRING, "DATA_DESC", 37, 25), Field(T_BYTE, "OPENED", 62, 1)])
PRS = Decl("PRS", 0x0080, [Field(T_STRING, "DATA_FILE", 0, 8), Field(T_STRING, "DESC", 8, 25)],
           [Key("FILE_KEY", 0x60, [(T_STRING, 1, 0, 8)]), Key("DESC_KEY", 0x60, [(T_STRING, 2, 8, 25)])])
PRD = Decl("PRD", 0x0080, [Field(T_STRING, "DATA_FILE", 0, 8), Field(T_STRING, "DESC", 8, 25),
                           Field(T_LONG, "SEQUENCE", 33, 4)],
           [Key("FILE_KEY", 0x60, [(T_STRING, 1, 0, 8)]), Key("DESC_KEY", 0x60, [(T_STRING, 2, 8, 25)])])

# The version-6 census record: (label, type, length), one field after another.
CEN_FIELDS = [
    ("STATE", 3, 2), ("COUNTY", 3, 10), ("TOWN", 3, 15), ("CENSUS_DATE", 8, 3), ("PAGE_NUMBER", 3, 5),
    ("FAMILY_NUM", 3, 5), ("REEL", 3, 7), ("HOUSE_HOLD", 3, 5), ("LAST_NAME", 3, 15), ("FIRST_NAME", 3, 15),
    ("SOUNDEX", 3, 5), ("AGE", 3, 3), ("AGE_MONTHS", 3, 2), ("SEX", 3, 1), ("BIRTH_YEAR", 3, 4),
    ("BIRTH_MONTH", 3, 3), ("RACE", 3, 2), ("RELATIONSHIP", 3, 15), ("OCCUPATION", 3, 15), ("MAR_STATUS", 3, 2),
    ("MAR_MONTH", 3, 3), ("YRS_MARRIED", 5, 1), ("NUM_CHILDREN", 5, 1), ("NUM_LIVING", 5, 1), ("PROPERTY", 1, 4),
    ("PERSONAL", 1, 4), ("BIRTHPLACE", 3, 20), ("FATHER_BORN", 3, 20), ("MOTHER_BORN", 3, 20),
    ("IMM_YEAR", 8, 3), ("NATURALIZED", 3, 1), ("LANGUAGE", 3, 10), ("MARR_1", 3, 1), ("FATHER_FB", 3, 1),
    ("MOTHER_FB", 3, 1)] + [(c + n, 3, 2) for c in "ABCDEFGHIJKLM" for n in ("", "1")] + [("CW_VET", 3, 1)]


def consecutive(rows):
    fields, at = [], 0
    for label, t, n in rows:
        fields.append(Field(t, label, at, n))
        at += n
    return fields


def _key(fields, label, attr, parts):
    by = {f.label: (i + 1, f) for i, f in enumerate(fields)}
    return Key(label, attr, [(by[p][1].type, by[p][0], by[p][1].offset, by[p][1].length) for p in parts])


_cen_fields = consecutive(CEN_FIELDS)
CEN = Decl("CEN", 0x00A8, _cen_fields, [
    _key(_cen_fields, "NAME_KEY", 0x70, ["LAST_NAME", "FIRST_NAME", "COUNTY", "CENSUS_DATE"]),
    _key(_cen_fields, "COUNTY_KEY", 0x30, ["COUNTY", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
    _key(_cen_fields, "PAGE_KEY", 0x30, ["PAGE_NUMBER", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
    _key(_cen_fields, "REEL_KEY", 0x30, ["REEL", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
    _key(_cen_fields, "HH_KEY", 0x30, ["CENSUS_DATE", "COUNTY", "TOWN", "HOUSE_HOLD", "FAMILY_NUM"]),
    _key(_cen_fields, "SDX_KEY", 0x50, ["SOUNDEX", "LAST_NAME", "FIRST_NAME"]),
], memo_length=200)

assert CEN.record_length == 283 and len(CEN.descriptors()) == 1932 and CEN.data_offset == 2017
assert [k.length for k in CEN.keys] == [43, 43, 38, 40, 38, 35]
assert PFS.record_length == 32 and len(PFS.descriptors()) == 54 and PFS.data_offset == 139
assert PFD.record_length == 68 and len(PFD.descriptors()) == 108 and PFD.data_offset == 193
assert PRS.record_length == 38 and len(PRS.descriptors()) == 104 and PRS.data_offset == 189
assert PRD.record_length == 42 and len(PRD.descriptors()) == 131 and PRD.data_offset == 216
