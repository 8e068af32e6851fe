#include "converters/common/halt_cause.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/data_format.h"
#include "files/file_name.h"
#include "platform/regular_file.h"
#include "runtime/core/error_table.h"

namespace kt::converters {
namespace {

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string extension(const std::string& path) {
  const std::string name = base_name(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : upper(name.substr(dot + 1));
}

// "key file", "memo file" or "data file", by the file's extension.
std::string kind_of(const std::string& path) {
  const std::string ext = extension(path);
  if (ext == "MEM") return "memo file";
  if (ext.size() == 3 && (ext[0] == 'K' || ext[0] == 'I') && std::isdigit(static_cast<unsigned char>(ext[1])) &&
      std::isdigit(static_cast<unsigned char>(ext[2])))
    return "key file";
  if (ext == "KTP") return "run file of the key rebuild";
  if (ext == "BLD") return "duplicates report";
  return "file";
}

std::string stem(const std::string& path) {
  const std::string name = base_name(path);
  const auto dot = name.rfind('.');
  return upper(dot == std::string::npos ? name : name.substr(0, dot));
}

// What the operating system said, or what the DOS error means where a rule
// of DOS refused the request.
std::string os_words(int os_error, int dos_error) {
  if (os_error != 0) return std::strerror(os_error);
  switch (dos_error) {
    case 2: return "No such file or directory";
    case 3: return "No such directory, or a name that is not valid";
    case 4: return "Too many open files";
    case 5: return "the file is read-only, or is a directory, or another file of that name is in the way";
    case 32: return "another program has the file open";
    case 33: return "another program has locked the file";
    default: return {};
  }
}

// The words for a failed request: what was at the name when that was the
// reason, else what the operating system said.
std::string failure_words(const platform::DosFiles::Failure& f) {
  if (!f.found.empty())
    return f.found + ", not a regular file of the installation: nothing is opened through it or in its place; "
                     "put the file itself there, or remove it";
  return os_words(f.os_error, f.error);
}

bool same_file(const std::string& a, const std::string& b) { return !a.empty() && upper(base_name(a)) == upper(base_name(b)); }

// Whether a halt text names a file (a path or a name with an extension)
// rather than a statement ("ERROR IN SET").
bool names_a_file(const std::string& text) { return text.find_first_of("/\\.") != std::string::npos; }

// The file the halt names, or a key or memo file of it, failed, though the
// halt itself shows no DOS error (a key file that must be rebuilt, a disk
// found too small before the conversion).
bool companion_failed(const HaltRecord& h) {
  return h.failure.error != 0 && !h.failure.name.empty() && !h.text.empty() && stem(h.failure.name) == stem(h.text);
}

// The first bytes of the regular file at `path`, read as the file services
// read: never through a link, never waiting on a FIFO.
bool read_header(const std::string& path, std::array<std::uint8_t, files::DataHeader::size>& raw) {
  const platform::UniqueFd fd = platform::open_regular_for_reading(path);
  return fd && platform::read_fully_at(fd.get(), 0, raw.data(), raw.size());
}

// The layout the file at `path` is really in, when it is one the context
// knows.
std::string layout_of(const std::string& path, const HaltContext& c) {
  std::array<std::uint8_t, files::DataHeader::size> raw{};
  if (!read_header(path, raw)) return {};
  const files::DataHeader h = files::DataHeader::decode(raw);
  if (h.signature != files::data_signature) return base_name(path) + " is not a data file of this system";
  for (const auto& l : c.layouts)
    if (h.record_length == l.decl.record_length() && h.key_count == l.decl.keys.size())
      return base_name(path) + " is " + l.means;
  char what[160];
  std::snprintf(what, sizeof what, "%s is in a layout this program does not convert (records of %u bytes, %u keys, prefix %s)",
                base_name(path).c_str(), static_cast<unsigned>(h.record_length), static_cast<unsigned>(h.key_count),
                h.prefix.c_str());
  return what;
}

// The file a halt text names: an I/O failure's text is the path, " :" and
// the extended error.
std::string halted_file(const std::string& text) {
  const auto colon = text.rfind(" :");
  if (colon == std::string::npos || colon + 2 >= text.size()) return text;
  for (std::size_t i = colon + 2; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return text;
  return text.substr(0, colon);
}

}  // namespace

std::string escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

bool valid_dos_name(const std::string& name) {
  const bool bare = name.find_first_of(":\\/") == std::string::npos && name != "." && name != "..";
  return bare && files::names::valid_dos_name(files::names::with_default_extension(name));
}

namespace {

std::string not_a_file_name(const std::string& name) {
  return "DATAPRO.DAT lists the census file \"" + escaped(name) +
         "\", which is not a valid file name (1 to 8 letters or digits, with an optional extension); "
         "correct that entry, or remove it";
}

// The files a halt text names: one path, or names joined by ", " and " and ".
std::vector<std::string> named_files(const std::string& text) {
  std::vector<std::string> names;
  std::string rest = text;
  for (;;) {
    auto at = rest.find(", ");
    auto sep = std::string(", ");
    const auto and_at = rest.find(" and ");
    if (and_at != std::string::npos && (at == std::string::npos || and_at < at)) {
      at = and_at;
      sep = " and ";
    }
    if (at == std::string::npos) break;
    names.push_back(rest.substr(0, at));
    rest = rest.substr(at + sep.size());
  }
  names.push_back(rest);
  return names;
}

}  // namespace

std::string failure_text(const platform::DosFiles::Failure& failure) {
  const std::string words = failure_words(failure);
  return base_name(failure.name) + (words.empty() ? "" : ": " + words);
}

std::string halt_cause(const HaltRecord& record, const HaltContext& c) {
  HaltRecord h = record;
  h.text = halted_file(h.text);
  std::string cause;
  // A name from DATAPRO.DAT that no file can have.
  if (c.census_in_hand && c.temporary.empty() && !valid_dos_name(c.census_name)) return not_a_file_name(c.census_name);
  if (h.code == err::invalid_filename && !h.text.empty() && !c.census_in_hand) {
    if (!valid_dos_name(h.text)) return not_a_file_name(h.text);
    return "DATAPRO.DAT lists the census file \"" + escaped(h.text) +
           "\", a name this program keeps for its own files (PROFILE, DATAPRO, OLDPRO, DATPOLD, OLDDATA, KTTEMP)";
  }
  if (h.code == err::invalid_record_declaration && !h.text.empty()) {
    for (const std::string& name : named_files(h.text)) {
      const std::string layout = layout_of(name, c);
      if (!layout.empty()) cause += (cause.empty() ? "" : "; ") + layout;
    }
  } else if (h.dos_error != 0 || companion_failed(h)) {
    // A file found missing that the run failed to create: the create's
    // failure is the cause.
    if (h.failure.error == platform::dos_error::file_not_found && h.failed_create.error != 0 &&
        h.failed_create.error != platform::dos_error::file_not_found &&
        same_file(h.failed_create.name, h.failure.name))
      return base_name(h.failure.name) + " could not be created: " +
             os_words(h.failed_create.os_error, h.failed_create.error);
    // The last failed request explains the halt when it was about the file
    // the halt names or one of its companions (or the halt names no file);
    // otherwise it was an earlier one, and the halt's own DOS error speaks.
    const bool about_it = !h.failure.name.empty() && (!names_a_file(h.text) || stem(h.failure.name) == stem(h.text));
    const std::string failed = about_it ? h.failure.name : h.text;
    const std::string words = about_it ? failure_words(h.failure) : os_words(0, h.dos_error);
    if (!failed.empty()) {
      cause = base_name(failed);
      // The file that failed belongs to the one the halt names.
      if (!h.text.empty() && upper(base_name(failed)) != upper(base_name(h.text)) && stem(failed) == stem(h.text))
        cause = "the " + kind_of(failed) + " " + base_name(failed) + " of " + base_name(h.text);
      cause += words.empty() ? "" : ": " + words;
    } else {
      cause = words;
    }
  }
  // The census file behind the temporary name.
  if (c.census_in_hand && !c.temporary.empty() && !cause.empty() &&
      (upper(h.text).find(stem(c.temporary)) != std::string::npos || upper(cause).find(stem(c.temporary)) != std::string::npos)) {
    const bool missing = h.dos_error == 2 && (h.failure.name.empty() || stem(h.failure.name) == stem(c.temporary));
    cause += " (" + c.temporary + " stands for the census file " + escaped(c.census_name) + ".DAT, \"" +
             c.census_desc + "\", " + (missing ? "which is not in this directory" : "moved aside for its conversion") +
             ")";
  }
  return cause;
}

}  // namespace kt::converters
