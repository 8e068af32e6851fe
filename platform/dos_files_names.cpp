#include "platform/dos_files_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/display.h"
#include "platform/dos_files.h"

namespace kt::platform::detail {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool has_letter(std::string_view s) {
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

bool current_directory(std::string& out) {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      out = buf.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

// One component of the name and whether it still has to be looked up (the
// components of the current directory are real names already).
struct Component {
  std::string name;
  bool given;
};

void split_into(std::string_view path, bool given, std::vector<Component>& out) {
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else {
      out.push_back({std::string(part), given});
    }
    i = j + 1;
  }
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

enum class Lookup { found, missing, ambiguous, not_a_directory };

// Looks `name` up in `dir`, setting `found` to the entry's real name.
Lookup look_up(const std::string& dir, const std::string& name, std::string& found) {
  if (!has_letter(name)) {
    // No letter, so no other spelling: only the exact entry can match.
    found = name;
    if (entry_exists(join(dir, name))) return Lookup::found;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Lookup::not_a_directory;
    return Lookup::missing;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOTDIR) return Lookup::not_a_directory;
    if (errno == ENOENT) return Lookup::missing;
    // Unreadable directory: only the exact spelling can be tried.
    found = name;
    return entry_exists(join(dir, name)) ? Lookup::found : Lookup::missing;
  }
  int matches = 0;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (equal_ignoring_case(entry, name)) {
      ++matches;
      found = std::string(entry);
    }
  }
  ::closedir(d);
  if (matches > 1) return Lookup::ambiguous;
  return matches == 1 ? Lookup::found : Lookup::missing;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<std::uint8_t>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// The name's code page 437 characters in UTF-8, as a copy to Linux may have
// spelled them; empty when the name has none from 128 up.
std::string utf8_spelling(const std::string& name) {
  bool high = false;
  std::string out;
  for (char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    high = high || b >= 0x80;
    out += b >= 0x80 ? cp437_to_utf8(b) : std::string(1, c);
  }
  return high ? out : std::string();
}

// A name with characters from 128 up is found under its bytes, else under
// their UTF-8 spelling.
Lookup look_up_either(const std::string& dir, const std::string& name, std::string& found) {
  Lookup l = look_up(dir, name, found);
  if (l != Lookup::missing) return l;
  const std::string utf8 = utf8_spelling(name);
  if (utf8.empty() || valid_utf8(name)) return l;
  std::string other;
  Lookup u = look_up(dir, utf8, other);
  if (u == Lookup::missing) return l;
  found = other;
  return u;
}

// A new entry: upper case as DOS stores names; a name in code page 437 with
// characters from 128 up (one that is no UTF-8 already, as the names of a
// file's companions made from its real path are) gets them in UTF-8, as the
// rest of a Linux system spells them.
std::string created_name(const std::string& name) {
  std::string upper = upper_case(name);
  if (valid_utf8(upper)) return upper;
  return utf8_spelling(upper);
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string parent_directory(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string last_component(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ResolvedName resolve_dos_name(std::string_view name, NameUse use) {
  ResolvedName r;
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  bool drive = text.size() >= 2 && text[1] == ':' &&
               ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (drive) {
    text.erase(0, 2);
    if (text.empty()) text = "/";  // a drive alone is its root
  }

  std::vector<Component> parts;
  if (text.empty() || text[0] != '/') {
    std::string cwd;
    if (!current_directory(cwd)) {
      r.error = dos_error::path_not_found;
      return r;
    }
    split_into(cwd, false, parts);
  }
  split_into(text, true, parts);

  std::string path = "/";
  r.exists = parts.empty() || !parts.back().given;  // the root or the current directory
  bool lost = false;  // a component on the way was not found
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Component& c = parts[i];
    bool last = i + 1 == parts.size();
    if (!c.given || lost) {
      path = join(path, c.name);
      if (lost && r.error == 0) r.error = dos_error::path_not_found;
      continue;
    }
    std::string found;
    switch (look_up_either(path, c.name, found)) {
      case Lookup::found:
        path = join(path, found);
        if (last) r.exists = true;
        break;
      case Lookup::ambiguous:
        r.error = dos_error::access_denied;
        r.path = join(path, c.name);
        return r;
      case Lookup::not_a_directory:
        r.error = dos_error::path_not_found;
        path = join(path, c.name);
        lost = true;
        break;
      case Lookup::missing:
        path = join(path, (last && use == NameUse::create) ? created_name(c.name) : c.name);
        lost = true;
        break;
    }
  }
  r.path = path;
  return r;
}

}  // namespace kt::platform::detail
