/*
 * Builds printable text in two stages. terminal_text first makes one pass over the bytes and
 * produces valid UTF-8, with control characters spelled out in hex. If the target set is not
 * UTF-8, from_utf8 then converts that result one character at a time through iconv. Both stages
 * rely on utf8_sequence to tell where a character ends, and its 0 for an invalid sequence is what
 * sends a byte to the code page 437 table.
 */
#include "platform/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/display.h"

namespace kt::platform {

namespace {

// The length of the valid UTF-8 sequence at `s[i]` (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or 0; its code point in `cp`.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms, so they are no lead bytes. For C3 A9, cp starts as
  // 3 and becomes (3 << 6) | 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
  else return 0;
  // Must come before the loop, which reads up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // `min` catches the longer overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void append_hex(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

bool is_utf8(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8" || codeset == "utf-8";
}

// UTF-8 text into `codeset`, character by character, so that one the set
// lacks costs only itself.
std::string from_utf8(const std::string& text, std::string_view codeset) {
  const std::string to = std::string(codeset) + "//TRANSLIT";
  iconv_t cd = ::iconv_open(to.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // An unknown set: ASCII, and "?" for the rest.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = 0;
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        const std::size_t n = utf8_sequence(text, i, cp);
        out += '?';
        // The loop's own ++i steps over the last byte, so a three-byte character adds 2 here and
        // yields a single "?".
        i += n > 0 ? n - 1 : 0;
      }
    }
    return out;
  }
  std::string out;
  std::vector<char> buf(16);
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence(text, i, cp);
    // An invalid byte still counts as one, so the loop always advances.
    const std::size_t len = n == 0 ? 1 : n;
    std::string one = text.substr(i, len);
    char* in = one.data();
    std::size_t in_left = one.size();
    char* o = buf.data();
    std::size_t out_left = buf.size();
    // A call that succeeds but writes nothing also becomes "?", so no character vanishes silently.
    if (::iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1) || o == buf.data()) {
      out += '?';
    } else {
      out.append(buf.data(), static_cast<std::size_t>(o - buf.data()));
    }
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    i += len;
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string utf8_from_cp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out += ch;
    else append_utf8(out, cp437_to_unicode(c));
  }
  return out;
}

std::string terminal_text(std::string_view text, std::string_view codeset) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      append_hex(utf8, c);
    } else if (const std::size_t n = utf8_sequence(text, i, cp); n > 0) {
      // U+009B arrives as C2 9B and is shown as \xC2\x9B.
      if (cp >= 0x80 && cp < 0xA0) {  // C1 controls
        for (std::size_t k = 0; k < n; ++k) append_hex(utf8, static_cast<unsigned char>(text[i + k]));
      } else {
        utf8.append(text.substr(i, n));
      }
      i += n - 1;
    } else {
      // A lone 0x82 is a continuation byte, so it lands here and becomes é.
      append_utf8(utf8, cp437_to_unicode(c));
    }
  }
  return is_utf8(codeset) ? utf8 : from_utf8(utf8, codeset);
}

std::string terminal_text(std::string_view text) {
  // Looked up on the first call only; later locale changes are not noticed.
  static const std::string codeset = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) return std::string("ANSI_X3.4-1968");
    const char* cs = ::nl_langinfo_l(CODESET, l);
    // Copied because the string belongs to the locale object freed below.
    std::string name = cs != nullptr ? cs : "ANSI_X3.4-1968";
    ::freelocale(l);
    return name;
  }();
  return terminal_text(text, codeset);
}

}  // namespace kt::platform
