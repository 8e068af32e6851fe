/*
 * Checks and rewrites DOS path text without touching the disk. The path functions share one idea
 * of where the last component starts, so a dot in a directory name is not taken for an extension.
 * The order of calls matters: the default extension is added before the validity check, and the
 * extension is upper-cased before the refusal test. The names of companion files are then derived
 * from the data file's path by replacing its extension.
 */
#include "files/file_name.h"

#include <cctype>

namespace kt::files::names {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Gives the index just past the last separator, or 0 when there is none. A colon counts only as
// the second character: "C:DATA" gives 2, so the last component is "DATA".
std::size_t last_separator(std::string_view p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (is_separator(p[i - 1]) || (i - 1 == 1 && p[1] == ':')) return i;
  return 0;
}

bool name_char(char c) {
  // DOS takes the characters from 128 up in names too (accented letters of
  // the code page).
  if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '_': case '`': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// Converts only a to z; characters from 128 up stay as they are, whatever the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string last_component(std::string_view path) { return std::string(path.substr(last_separator(path))); }

std::string with_default_extension(std::string_view text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::string last = last_component(s);
  // Only the last component is searched, so "A.B\DATA" becomes "A.B\DATA.DAT". A name ending in a
  // dot, "DATA.", counts as having an extension and is left alone.
  if (last.find('.') == std::string::npos) s += ".DAT";
  return s;
}

bool valid_component(std::string_view c) {
  // Split at the first dot: in "A.B.C" the extension part is "B.C", which fails because a dot is
  // not a name character. An empty extension passes.
  std::size_t dot = c.find('.');
  std::string_view base = c.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  for (char ch : base)
    if (!name_char(ch)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = c.substr(dot + 1);
  if (ext.size() > 3) return false;
  for (char ch : ext)
    if (!name_char(ch)) return false;
  return true;
}

bool valid_dos_name(std::string_view name) {
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    rest = name.substr(2);
  }
  // Split on separators; a leading separator (the root) leaves an empty
  // first part, which is no component.
  std::size_t start = 0;
  if (!rest.empty() && is_separator(rest[0])) start = 1;
  while (true) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view comp = rest.substr(start, end - start);
    bool last = end >= rest.size();
    // Rejects doubled and trailing separators, a bare drive "C:" and the root alone. After a
    // trailing separator start equals the size, which substr allows, giving an empty part.
    if (comp.empty()) return false;
    // "." and ".." may lead to a file but may not be the file itself.
    if (last) return comp != "." && comp != ".." && valid_component(comp);
    if (comp != "." && comp != ".." && !valid_component(comp)) return false;
    start = end + 1;
  }
}

std::string extension_of(std::string_view path) {
  std::string last = last_component(path);
  std::size_t dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot);
}

std::string upper_extension(std::string path) {
  std::size_t from = last_separator(path);
  std::size_t dot = path.rfind('.');
  // A dot before the last component belongs to a directory, so the path has no extension to
  // change.
  if (dot == std::string::npos || dot < from) return path;
  for (std::size_t i = dot; i < path.size(); ++i) path[i] = upper(path[i]);
  return path;
}

bool extension_refused(std::string_view ext) {
  if (ext == ".MEM" || ext == ".M00" || ext == ".LOG" || ext == ".T00") return true;
  // The size test comes first because it guards the indexes up to 3. ".K01" and ".I07" are
  // refused.
  return ext.size() >= 4 && (ext[1] == 'K' || ext[1] == 'I') && ext[2] >= '0' && ext[2] <= '9' && ext[3] >= '1' &&
         ext[3] <= '9';
}

std::string replace_extension(std::string_view path, std::string_view ext) {
  std::size_t from = last_separator(path);
  std::size_t dot = path.rfind('.');
  std::string base(dot == std::string_view::npos || dot < from ? path : path.substr(0, dot));
  return base + std::string(ext);
}

std::string key_extension(std::size_t number, bool index) {
  constexpr const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string e = index ? ".I" : ".K";
  // Two base-36 digits: 35 gives "0Z" and 36 gives "10". From 1296 on the digits would start again
  // at "00".
  e += digits[(number / 36) % 36];
  e += digits[number % 36];
  return e;
}

std::string drive_of(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return std::string{upper(name[0]), ':'};
  return {};
}

}  // namespace kt::files::names
