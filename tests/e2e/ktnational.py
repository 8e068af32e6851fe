"""OPTIONS.CTL byte by byte: the 4-byte signature and the 1359-byte
national-language block (collation table, letter lists, month names, the
critical-error texts and answer letters, the help texts, AM and PM), and what
the block does to key values: the upper-case rule through its letter lists,
then the collation rule through its table.

The end-to-end tests' own statement of the format, written from its layout
table, independent of the program's code.
"""
SIGNATURE = b"\x86\xa7\x00\x00"
BLOCK_SIZE = 1359

# (offset, width, built-in text) of every text field, in the block's order.
TEXT_FIELDS = [
    (562, 8, "Action:"), (570, 13, " during "), (583, 11, "read"), (594, 11, "write"),
    (605, 26, "Error on disk "), (631, 41, "Error on "), (672, 50, "General failure"),
    (722, 50, "Printer off-line"), (772, 50, "File allocation table"), (822, 50, "Memory image corrupt"),
    (872, 50, "Write to write protected disk"), (922, 50, "Device not ready"), (972, 50, "CRC data error"),
    (1022, 50, "Sector not found"), (1072, 50, "Printer out of paper"),
    (1122, 36, "(A)bort  - End this program!"), (1158, 36, "(I)gnore - Error is not important"),
    (1194, 36, "(R)etry  - After correcting error"), (1230, 36, "(F)ail   - Return error to program"),
]
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]


class National:
    """A national-language configuration: collation table (None when the
    collation flag is off) and the letter lists (bytes, at most 50 each)."""

    def __init__(self, collation=None, lower=b"abcdefghijklmnopqrstuvwxyz", upper=b"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                 texts=None, answers=b"ARIF"):
        assert len(lower) <= 50 and len(upper) <= 50
        self.collation = bytes(collation) if collation is not None else None
        self.lower, self.upper, self.answers = bytes(lower), bytes(upper), answers
        self.texts = dict(texts or {})

    def to_upper(self, c):
        i = self.lower.find(bytes([c])) if c else -1
        return self.upper[i] if 0 <= i < len(self.upper) else c

    def string_component(self, raw, upper):
        """A STRING key component: the upper-case rule, then the collation rule."""
        if upper:
            raw = bytes(self.to_upper(c) for c in raw)
        if self.collation is not None:
            raw = bytes(self.collation[c] for c in raw)
        return raw

    def block(self):
        b = bytearray(BLOCK_SIZE)
        b[0:256] = self.collation if self.collation is not None else bytes(range(256))
        b[256:256 + len(self.upper)] = self.upper
        b[307:307 + len(self.lower)] = self.lower
        for m, name in enumerate(MONTHS):
            b[358 + 4 * m:358 + 4 * m + 3] = name[:3].upper().encode()
            b[406 + 13 * m:406 + 13 * m + len(name)] = name.encode()
        for offset, width, text in TEXT_FIELDS:
            t = self.texts.get(text, text).encode("cp437")
            assert len(t) < width
            b[offset:offset + len(t)] = t
        b[1266:1270] = self.answers
        tail = b"\0".join(t.encode() for t in ["No help is available", "Help file cannot be found",
                                                "No help for this topic can be found", "AM", "PM"]) + b"\0"
        b[1270:1270 + len(tail)] = tail
        return bytes(b)

    def options_ctl(self):
        return SIGNATURE + self.block()


DEFAULT = National()
