/*
 * Turns the bytes of records and keys into values that can be printed. decode_field is the centre:
 * it cuts a field out of a record, chooses a decoder by the type code, and falls back to
 * hexadecimal when the length or the digits do not fit the type. Bytes taken from a key value go
 * through stored_bytes first, which undoes the encoding that makes them sort, so that the same
 * decoders can read them. The functions share no state, and bad input is answered with a null or
 * raw cell or an empty string.
 */
#include "tools/ktfile/cells.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/little_endian.h"
#include "platform/display.h"
#include "runtime/core/std_date.h"

namespace kt::ktfile {

std::string text_of(std::span<const std::uint8_t> bytes) {
  std::size_t n = bytes.size();
  while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == 0)) --n;
  // n is only a lower bound for the length, because a byte outside printable ASCII may become
  // several bytes of UTF-8. Blanks and zero bytes before the last real character are kept.
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = bytes[i];
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
    else out += platform::cp437_to_utf8(c);
  }
  return out;
}

std::string text_of_name(const std::string& stored) {
  return text_of({reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()});
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

namespace {

Cell raw_cell(std::span<const std::uint8_t> bytes) { return Cell{CellKind::raw, hex_of(bytes), 0, 0}; }

Cell integer_cell(std::int64_t v) { return Cell{CellKind::integer, std::to_string(v), v, static_cast<double>(v)}; }

Cell real_cell(double v) {
  // JSON has no number for infinity or NaN, so these become null. For the rest, to_chars without a
  // precision writes the shortest text that reads back as the same double, 71.5 and not 71.500000,
  // well within the 40 characters.
  if (!std::isfinite(v)) return Cell{CellKind::null, "", 0, v};
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Cell{CellKind::real, std::string(buf, r.ptr), 0, v};
}

Cell decimal_cell(std::span<const std::uint8_t> packed, int i, int d) {
  std::string t = decimal_text(packed, i, d);
  // An empty text means a nibble that is no decimal digit. The bytes are then shown as they are,
  // not as a made-up number.
  if (t.empty()) return raw_cell(packed);
  double v = std::strtod(t.c_str(), nullptr);
  if (d == 0) {
    std::int64_t n = 0;
    std::from_chars(t.data(), t.data() + t.size(), n);
    return Cell{CellKind::integer, t, n, v};
  }
  return Cell{CellKind::decimal, t, 0, v};
}

}  // namespace

std::string decimal_text(std::span<const std::uint8_t> packed, int i, int d) {
  // Nibble 0 holds the sign, so digits are counted from 1. A nibble past the end of the bytes
  // reads as 0.
  auto nibble = [&](std::size_t k) -> int {
    std::size_t byte = k / 2;
    if (byte >= packed.size()) return 0;
    return k % 2 == 0 ? packed[byte] >> 4 : packed[byte] & 0x0F;
  };
  std::string whole, frac;
  bool nonzero = false;
  for (int k = 1; k <= i + d; ++k) {
    int n = nibble(static_cast<std::size_t>(k));
    if (n > 9) return "";
    nonzero |= n != 0;
    (k <= i ? whole : frac).push_back(static_cast<char>('0' + n));
  }
  std::size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  // The minus sign needs a digit other than 0, so a zero stored with the sign bit prints as 0. For
  // 80 01 25 with i = 3 and d = 2, whole is 001, cut to 1, and frac is 25, which gives -1.25.
  std::string out = (!packed.empty() && (packed[0] & 0x80) && nonzero) ? "-" : "";
  out += whole;
  if (d > 0) out += "." + frac;
  return out;
}

Cell decode_field(const files::FieldDecl& f, std::span<const std::uint8_t> record) {
  // A field that runs past the record gives a null cell. The sum is made in size_t before subspan,
  // which does not check its range.
  if (static_cast<std::size_t>(f.offset) + f.length > record.size()) return Cell{};
  auto b = record.subspan(f.offset, f.length);
  switch (f.type) {
    case files::ftype::string: return Cell{CellKind::text, text_of(b), 0, 0};
    case files::ftype::byte:
      if (f.length == 1) return integer_cell(b[0]);
      break;
    case files::ftype::short_:
      if (f.length == 2) return integer_cell(le::get_i16(b.data()));
      break;
    case files::ftype::long_:
      if (f.length == 4) return integer_cell(le::get_i32(b.data()));
      break;
    case files::ftype::real:
      if (f.length == 8) return real_cell(le::get_real(b.data()));
      break;
    case files::ftype::decimal:
      if (f.length == (f.digits + f.places + 2) / 2) return decimal_cell(b, f.digits, f.places);
      break;
    default: break;
  }
  return raw_cell(b);
}

std::vector<std::uint8_t> stored_bytes(std::uint8_t type, std::span<const std::uint8_t> encoded) {
  std::vector<std::uint8_t> v(encoded.begin(), encoded.end());
  if (v.empty()) return v;
  switch (type) {
    case files::ftype::short_:
    case files::ftype::long_:
      // Key values hold integers with the high byte first and the sign bit flipped, so that plain
      // byte comparison sorts them. LONG 31 comes as 80 00 00 1F and leaves as 1F 00 00 00.
      v[0] ^= 0x80;
      return {v.rbegin(), v.rend()};
    case files::ftype::real:
      if (v[0] & 0x80) v[0] &= 0x7F;
      else for (auto& c : v) c = static_cast<std::uint8_t>(~c);
      return {v.rbegin(), v.rend()};
    case files::ftype::decimal:
      // A set top bit marks a value that is not negative, and only that bit is cleared; a negative
      // one has each byte inverted, so 7F FE DA becomes 80 01 25, -1.25. DECIMAL is stored with
      // the high digits first, so unlike REAL it is not reversed.
      if (v[0] & 0x80) v[0] &= 0x7F;
      else for (auto& c : v) c = static_cast<std::uint8_t>(~c);
      return v;
    default: return v;  // text and BYTE are stored as the key holds them
  }
}

std::string iso_date(std::int32_t std_date) {
  auto p = date_parts(std_date);
  if (!p) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p->year, p->month, p->day);
  return buf;
}

std::string iso_time(std::int32_t std_time) {
  if (std_time < 1 || std_time > 8640000) return "";
  // The time counts hundredths of a second from 1, so 1 is 00:00:00.00, 4320001 is noon and
  // 8640000 is 23:59:59.99. Zero is outside the range and gives an empty string.
  int h = std_time - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", h / 360000, h / 6000 % 60, h / 100 % 60, h % 100);
  return buf;
}

}  // namespace kt::ktfile
