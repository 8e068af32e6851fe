"""Census files byte by byte: the version-6 and version-7 layouts, memo files,
key values and the packed key files that a rebuild writes.

Built on ktformat. The one statement of the key file format for the
end-to-end tests: every key file they write or expect, of census files and of
the profile files alike, comes from here. Used to write version-6
installations with valid key and memo files, and to state exactly what a
converted version-7 census file, its memo file and its five key files must
hold.
"""
import os
import struct

import ktformat as kt
import ktnational

T_LONG, T_REAL, T_STRING, T_SHORT, T_BYTE, T_DECIMAL = (kt.T_LONG, kt.T_REAL, kt.T_STRING, kt.T_SHORT,
                                                         kt.T_BYTE, kt.T_DECIMAL)

# Key attribute flags.
A_DUPLICATES, A_UPPER, A_BLANK_ENTRY = 0x10, 0x20, 0x40

NODE = 512
NODE_HEAD = 13  # count, next, previous, parent
STATUS_LIVE, STATUS_DELETED = 0x01, 0x11
ATTR_MEMO_CENSUS = 0x00A8
REMARKS_LENGTH = 200

# Key file header block offsets.
KH_ROOT, KH_ENTRIES, KH_NODES, KH_LAST_LEAF, KH_LAST_REC, KH_FIRST_REC = 0, 4, 8, 12, 16, 20
KH_ATTR, KH_CAPACITY, KH_COMPONENTS, KH_ENTRY_SIZE, KH_DEPTH = 28, 29, 30, 31, 33
# Node block offsets.
N_COUNT, N_NEXT, N_PREVIOUS, N_PARENT = 0, 1, 5, 9

# Memo file layout.
MEMO_SIGNATURE = b"\x4d\x33"
MEMO_HEAD = 6
MEMO_BLOCK = 256
MEMO_TEXT = 252

CEN = kt.CEN

# The version-7 census record: (label, type, length), one field after another.
CNW_FIELDS = [
    ("SEQUENCE", T_REAL, 8), ("STATE", 3, 2), ("COUNTY", 3, 10), ("TOWN", 3, 15), ("STREET", 3, 15),
    ("HOUSE_NUM", 3, 10), ("CENSUS_DATE", 8, 3), ("PAGE_NUMBER", 3, 5), ("ENUM_DIST", 3, 15),
    ("FAMILY_NUM", 3, 5), ("REEL", 3, 7), ("HOUSE_HOLD", 3, 5), ("LAST_NAME", 3, 15), ("FIRST_NAME", 3, 15),
    ("SOUNDEX", 3, 5), ("AGE", 3, 3), ("AGE_MONTHS", 3, 2), ("SEX", 3, 1), ("BIRTH_YEAR", 3, 4),
    ("BIRTH_MONTH", 3, 3), ("RACE", 3, 2), ("RELATIONSHIP", 3, 15), ("OCCUPATION", 3, 20), ("MAR_STATUS", 3, 2),
    ("MAR_MONTH", 3, 3), ("YRS_MARRIED", 5, 1), ("NUM_CHILDREN", 5, 1), ("NUM_LIVING", 5, 1),
    ("PROPERTY", 1, 4), ("PERSONAL", 1, 4), ("BIRTHPLACE", 3, 20), ("FATHER_BORN", 3, 20),
    ("FATHER_LANG", 3, 10), ("MOTHER_BORN", 3, 20), ("MOTHER_LANG", 3, 10), ("IMM_YEAR", 8, 3),
    ("NATURALIZED", 3, 1), ("YEAR_NATUR", 8, 3), ("LANGUAGE", 3, 10), ("MARR_1", 3, 1), ("FATHER_FB", 3, 1),
    ("MOTHER_FB", 3, 1)] + [(c + n, 3, 2) for c in "ABCDEFGHIJKLM" for n in ("", "1")] + [
    ("CW_VET", 3, 1), ("WORK_PLACE", 3, 20), ("TYPE_WORKER", 3, 20)]

_cnw_fields = kt.consecutive(CNW_FIELDS)
CNW = kt.Decl("CNW", ATTR_MEMO_CENSUS, _cnw_fields, [
    kt._key(_cnw_fields, "NAME_KEY", 0x70, ["LAST_NAME", "FIRST_NAME", "COUNTY", "CENSUS_DATE"]),
    kt._key(_cnw_fields, "COUNTY_KEY", 0x30, ["COUNTY", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"]),
    kt._key(_cnw_fields, "SEQ_KEY", 0x40, ["SEQUENCE"]),
    kt._key(_cnw_fields, "HH_KEY", 0x30, ["CENSUS_DATE", "COUNTY", "TOWN", "HOUSE_HOLD", "FAMILY_NUM"]),
    kt._key(_cnw_fields, "SDX_KEY", 0x50, ["SOUNDEX", "LAST_NAME", "FIRST_NAME"]),
], memo_length=REMARKS_LENGTH)

# The layouts as the declarations state them: counts, lengths, offsets and
# every key component (type, field number, offset, length).
assert len(CEN.fields) == 62 and len(CEN.keys) == 6
assert len(CNW.fields) == 71 and len(CNW.keys) == 5
assert CNW.record_length == 399 and len(CNW.descriptors()) == 2114 and CNW.data_offset == 2199
assert [k.length for k in CNW.keys] == [43, 43, 8, 38, 35]
assert [(f.offset, f.length) for f in CEN.fields if f.label in ("OCCUPATION", "IMM_YEAR", "CW_VET")] == [
    (117, 15), (208, 3), (277, 1)]
assert [(f.offset, f.length) for f in CNW.fields if f.label in ("OCCUPATION", "YEAR_NATUR", "TYPE_WORKER")] == [
    (165, 20), (285, 3), (374, 20)]
assert CEN.keys[4].components == [(8, 4, 27, 3), (3, 2, 2, 10), (3, 3, 12, 15), (3, 8, 47, 5), (3, 6, 35, 5)]
assert CEN.keys[5].components == [(3, 11, 82, 5), (3, 9, 52, 15), (3, 10, 67, 15)]
assert CNW.keys[0].components == [(3, 13, 100, 15), (3, 14, 115, 15), (3, 3, 10, 10), (8, 7, 60, 3)]
assert CNW.keys[2].components == [(2, 1, 0, 8)]
assert CNW.keys[3].components == [(8, 7, 60, 3), (3, 3, 10, 10), (3, 4, 20, 15), (3, 12, 95, 5), (3, 10, 83, 5)]
assert CNW.keys[4].components == [(3, 15, 130, 5), (3, 13, 100, 15), (3, 14, 115, 15)]

# Fields of CNW that no version-6 field fills.
CNW_ONLY = ("SEQUENCE", "STREET", "HOUSE_NUM", "ENUM_DIST", "FATHER_LANG", "MOTHER_LANG", "YEAR_NATUR",
            "WORK_PLACE", "TYPE_WORKER")
assert [f.label for f in CEN.fields] == [f.label for f in CNW.fields if f.label not in CNW_ONLY]


# ---------------------------------------------------------------- field values

def pack_decimal(value, length=3):
    """An integer as packed decimal of 2*length-1 digits: sign nibble, then digits."""
    digits = 2 * length - 1
    text = ("%0*d" % (digits, abs(value)))[-digits:]
    nibbles = [8 if value < 0 else 0] + [int(c) for c in text]
    return bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def encode_field(field, value):
    """Stored bytes of a field value: str or bytes for STRING, int for the integer
    types and DECIMAL (bytes are taken as the packed form), float for REAL."""
    if field.type == T_STRING:
        raw = value.encode("latin-1") if isinstance(value, str) else bytes(value)
        return raw[:field.length].ljust(field.length)
    if field.type == T_DECIMAL:
        return bytes(value) if isinstance(value, (bytes, bytearray)) else pack_decimal(value, field.length)
    fmt = {T_LONG: "<i", T_SHORT: "<h", T_BYTE: "<B", T_REAL: "<d"}[field.type]
    return struct.pack(fmt, value)


def blank_record(decl):
    """The record buffer as a declaration starts it: blank strings, zero numbers."""
    data = bytearray(decl.data_length)
    for f in decl.fields:
        if f.type == T_STRING:
            data[f.offset:f.offset + f.length] = b" " * f.length
    return data


def _fields_by_label(decl):
    if not hasattr(decl, "by_label"):
        decl.by_label = {f.label: f for f in decl.fields}
    return decl.by_label


def record(decl, values):
    data = blank_record(decl)
    by_label = _fields_by_label(decl)
    for label, v in values.items():
        f = by_label[label]
        data[f.offset:f.offset + f.length] = encode_field(f, v)
    return bytes(data)


def converted(cen_data, sequence):
    """The version-7 record data that one version-6 record becomes."""
    out = blank_record(CNW)
    by_label = _fields_by_label(CNW)
    for f in CEN.fields:
        g = by_label[f.label]
        part = cen_data[f.offset:f.offset + f.length]
        out[g.offset:g.offset + g.length] = part.ljust(g.length) if f.type == T_STRING else part
    seq = CNW.field("SEQUENCE")
    out[seq.offset:seq.offset + 8] = struct.pack("<d", float(sequence))
    return bytes(out)


# ---------------------------------------------------------------- memo files

class MemoFile:
    """A memo file in memory, written and read as the engine does."""

    def __init__(self, raw=None):
        self.raw = bytearray(raw if raw is not None else MEMO_SIGNATURE + bytes(4))

    @property
    def free_head(self):
        return struct.unpack_from("<I", self.raw, 2)[0]

    def _pad(self):
        extra = (len(self.raw) - MEMO_HEAD) % MEMO_BLOCK
        if extra:
            self.raw += bytes(MEMO_BLOCK - extra)
        return (len(self.raw) - MEMO_HEAD) // MEMO_BLOCK + 1

    def _put_block(self, number, next_number, text):
        at = MEMO_HEAD + (number - 1) * MEMO_BLOCK
        block = struct.pack("<I", next_number) + text.ljust(MEMO_TEXT, b"\0")
        if at == len(self.raw):
            self.raw += block
        else:
            self.raw[at:at + MEMO_BLOCK] = block

    def write(self, text):
        """Write a memo; the record link it gets (0 for an all-blank text)."""
        text = bytes(text).rstrip(b" ")
        if not text:
            return 0
        first = 0
        while True:
            head = self.free_head
            if head:
                at = MEMO_HEAD + (head - 1) * MEMO_BLOCK
                nxt = struct.unpack_from("<I", self.raw, at)[0]
                struct.pack_into("<I", self.raw, 2, nxt)
                number = head
                if nxt == 0:
                    nxt = self._pad()
            else:
                number = self._pad()
                nxt = number + 1
            first = first or number
            if len(text) <= MEMO_TEXT:
                self._put_block(number, 0, text)
                return first
            self._put_block(number, nxt, text[:MEMO_TEXT])
            text = text[MEMO_TEXT:]

    def read(self, link, length=REMARKS_LENGTH):
        """The memo buffer that a record link gives, trailing zeros turned to spaces."""
        out = bytearray()
        b = link
        while b and len(out) < length:
            at = MEMO_HEAD + (b - 1) * MEMO_BLOCK
            block = self.raw[at:at + MEMO_BLOCK]
            assert len(block) == MEMO_BLOCK, "short memo block"
            text = block[4:].rstrip(b"\0")
            out += text.ljust(MEMO_TEXT)
            b = struct.unpack_from("<I", block, 0)[0]
        return bytes(out[:length]).ljust(length)


# ---------------------------------------------------------------- key values

def encode_component(t, raw, upper, national=None):
    if t == T_STRING:
        return (national or ktnational.DEFAULT).string_component(bytes(raw), upper)
    if t == T_BYTE:
        return bytes(raw)
    if t in (T_SHORT, T_LONG):
        n = len(raw)
        v = int.from_bytes(raw, "little") ^ (1 << (8 * n - 1))
        return v.to_bytes(n, "big")
    if t == T_REAL:
        v = int.from_bytes(raw, "little")
        v = v ^ 0xFFFFFFFFFFFFFFFF if v >> 63 else v | (1 << 63)
        return v.to_bytes(8, "big")
    if t == T_DECIMAL:
        return bytes(b ^ 0xFF for b in raw) if raw[0] & 0x80 else bytes([raw[0] | 0x80]) + bytes(raw[1:])
    raise ValueError(t)


def key_value(key, data, national=None):
    upper = bool(key.attr & A_UPPER)
    return b"".join(encode_component(t, data[off:off + n], upper, national) for (t, _f, off, n) in key.components)


def component_blank(t, enc):
    if t == T_STRING:
        return enc.split(b"\0", 1)[0].strip(b" ") == b""
    if t == T_BYTE:
        return enc == b"\0"
    if t in (T_SHORT, T_LONG):
        return enc == b"\x80" + bytes(len(enc) - 1)
    if t == T_REAL:
        return enc in (b"\x80" + bytes(7), b"\x7f" + b"\xff" * 7)
    if t == T_DECIMAL:
        return enc[1:] == bytes(len(enc) - 1) and enc[0] in (0, 0x80)
    raise ValueError(t)


def all_blank(key, value):
    at = 0
    for (t, _f, _off, n) in key.components:
        if not component_blank(t, value[at:at + n]):
            return False
        at += n
    return True


def entries(key, records, national=None):
    """Sorted entries (key value, record number) of (record number, data) pairs."""
    out = []
    for n, data in records:
        v = key_value(key, data, national)
        if key.attr & A_BLANK_ENTRY or not all_blank(key, v):
            out.append((v, n))
    out.sort()
    return out


# ---------------------------------------------------------------- packed key files

def level_plan(n, capacity):
    """Nodes per level from the leaves up."""
    levels = [max(1, -(-n // capacity))]
    while levels[-1] > 1:
        levels.append(-(-levels[-1] // capacity))
    return levels


def _node(count_entries, nxt, prev, parent, body):
    block = bytearray(NODE)
    struct.pack_into("<BIII", block, 0, count_entries, nxt, prev, parent)
    block[NODE_HEAD:NODE_HEAD + len(body)] = body
    return bytes(block)


def key_file_header(key, n, nodes, depth, first, last, last_leaf, index=False):
    head = bytearray(NODE)
    size = key.length + 4
    struct.pack_into("<IIIIII", head, 0, 1, n, nodes, last_leaf, last, first)
    struct.pack_into("<BBBHH", head, KH_ATTR, key.attr | (1 if index else 0), 499 // size, len(key.components),
                     size, depth)
    return bytes(head)


def packed_key_file(key, sorted_entries):
    """The key file a rebuild writes from sorted (key value, record number) entries."""
    size = key.length + 4
    c = 499 // size
    n = len(sorted_entries)
    if n == 0:
        return key_file_header(key, 0, 1, 1, 0, 0, 1) + bytes(NODE)
    levels = level_plan(n, c)
    total = sum(levels)
    # First node number of each level (index 0 = leaves); the root is node 1.
    start = [1 + sum(levels[i + 1:]) for i in range(len(levels))]
    blocks = {}
    # Each level as a list of (last key value) per node, to feed the level above.
    items = [(struct.pack("<I", r) + v, v) for v, r in sorted_entries]
    for lv, count in enumerate(levels):
        top = lv == len(levels) - 1
        lasts = []
        for i in range(count):
            chunk = items[i * c:(i + 1) * c]
            number = start[lv] + i
            nxt = 0 if i == count - 1 else number + 1
            prev = 0 if i == 0 else number - 1
            parent = 0 if top else start[lv + 1] + i // c
            blocks[number] = _node(len(chunk), nxt, prev, parent, b"".join(e for e, _ in chunk))
            lasts.append((number, chunk[-1][1]))
        items = [(struct.pack("<I", num) + v, v) for num, v in lasts]
    head = key_file_header(key, n, total, len(levels), sorted_entries[0][1], sorted_entries[-1][1], total)
    return head + b"".join(blocks[i] for i in range(1, total + 1))


def key_file(key, records, live=None, national=None):
    """The key file of `records` (record data in slot order); `live` lists the
    slot numbers that hold records (default: every slot); `national` the
    configuration key values are built under (default: the built-in one)."""
    slots = [(n, data) for n, data in enumerate(records, 1) if live is None or n in live]
    return packed_key_file(key, entries(key, slots, national))


def empty_key_file(key):
    """The key file CREATE writes for a key: a header block and an empty root leaf."""
    return packed_key_file(key, [])


def read_key_file(raw):
    """Header fields and the leaf entries in chain order (key value, record number)."""
    root, n, nodes, last_leaf, last, first = struct.unpack_from("<IIIIII", raw, 0)
    size = struct.unpack_from("<H", raw, KH_ENTRY_SIZE)[0]
    depth = struct.unpack_from("<H", raw, KH_DEPTH)[0]
    node = root
    for _ in range(depth - 1):
        node = struct.unpack_from("<I", raw, NODE * node + NODE_HEAD)[0]
    out = []
    while node:
        at = NODE * node
        count = raw[at]
        for i in range(count):
            e = at + NODE_HEAD + i * size
            out.append((bytes(raw[e + 4:e + size]), struct.unpack_from("<I", raw, e)[0]))
        node = struct.unpack_from("<I", raw, at + N_NEXT)[0]
    return {"root": root, "entries": n, "nodes": nodes, "last_leaf": last_leaf, "last": last, "first": first,
            "depth": depth}, out


# ---------------------------------------------------------------- whole census files

def _names(base, decl):
    return [base + ".DAT", base + ".MEM"] + ["%s.K%02d" % (base, n) for n in range(1, len(decl.keys) + 1)]


def census_files(decl, slots, last=None, memo_order=None, national=None):
    """The files of a census data file: {extension: bytes}.

    slots: one item per record slot, (record data, remarks) for a live record
    or ("deleted", record data, remarks) for a deleted slot, whose memo is
    left in the memo file unlinked. `last` sets the header's
    last record number (default: the highest live slot). memo_order lists the
    slot numbers in the order their memos are written (default: slot order),
    so record links need not rise with the slots.
    """
    memo = MemoFile()
    links = {}
    order = memo_order or range(1, len(slots) + 1)
    for n in order:
        s = slots[n - 1]
        text = s[2] if s[0] == "deleted" else s[1]
        links[n] = memo.write(text.encode("latin-1") if isinstance(text, str) else text)
    deleted = [n for n, s in enumerate(slots, 1) if s[0] == "deleted"]
    live = [(n, s[0]) for n, s in enumerate(slots, 1) if s[0] != "deleted"]
    # Deleted slots form the free-record chain, highest first.
    chain = sorted(deleted, reverse=True)
    next_free = {a: b for a, b in zip(chain, chain[1:] + [0])}
    body = bytearray()
    for n, s in enumerate(slots, 1):
        if s[0] == "deleted":
            body += struct.pack("<BI", STATUS_DELETED, next_free[n]) + s[1]
        else:
            body += struct.pack("<BI", STATUS_LIVE, links[n]) + s[0]
    if last is None:
        last = live[-1][0] if live else 0
    first = live[0][0] if live else 0
    head = kt.header(decl, len(slots), len(deleted), last, first, chain[0] if chain else 0)
    files = {"DAT": head + decl.descriptors() + bytes(body), "MEM": bytes(memo.raw)}
    for k, key in enumerate(decl.keys, 1):
        files["K%02d" % k] = packed_key_file(key, entries(key, live, national))
    return files


def write_empty_file(directory, base, decl):
    """An empty data file with its empty key files and memo file, as CREATE leaves it."""
    files = {"DAT": kt.header(decl) + decl.descriptors()}
    files.update(("K%02d" % n, empty_key_file(key)) for n, key in enumerate(decl.keys, 1))
    if decl.attributes & 0x08:
        files["MEM"] = bytes(MemoFile().raw)
    _write_files(directory, base, files)


def _write_files(directory, base, files):
    for ext, raw in files.items():
        with open(os.path.join(directory, base + "." + ext), "wb") as f:
            f.write(raw)


def write_census(directory, base, decl, slots, **kw):
    """Write a census file with its key files and memo file; return the names."""
    _write_files(directory, base, census_files(decl, slots, **kw))
    return _names(base, decl)


def expected_conversion(slots, national=None):
    """What the version-7 file made from a version-6 file's slots holds:
    {extension: bytes}, the data file's change stamp zeroed; its key files
    built under `national` (default: the built-in configuration)."""
    live = [s for s in slots if s[0] != "deleted"]
    new_slots = []
    for seq, (data, remarks) in enumerate(live, 1):
        text = remarks.encode("latin-1") if isinstance(remarks, str) else bytes(remarks)
        new_slots.append((converted(data, seq), text[:REMARKS_LENGTH]))
    files = census_files(CNW, new_slots, national=national)
    files["DAT"] = kt.without_stamp(files["DAT"])
    return files


def v7_names(base):
    return _names(base, CNW)
