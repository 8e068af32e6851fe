/*
 * Counts live records by reading file headers straight from descriptors, without the engine.
 * listed_census walks the slots of a list file and hands each name it finds to live_records, which
 * accepts a header only when it fits the given declaration. Both start with open_for_reading and
 * header_of, where a failure becomes an empty result instead of a halt. census_text words the
 * totals, and where_line puts the current directory in front of a text.
 */
#include "converters/common/first_look.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "converters/common/run_progress.h"
#include "files/data_format.h"
#include "files/file_name.h"
#include "platform/regular_file.h"

namespace kt::converters {

namespace {

// A bare DOS name (no drive, no directory): the only kind looked at, so that
// nothing outside the installation is read.
bool bare(const std::string& name) { return name.find_first_of("/\\:") == std::string::npos && !name.empty(); }

// The regular file `name` of the current directory, found ignoring case, open
// for reading; never through a symbolic link.
platform::UniqueFd open_for_reading(platform::DosFiles& files, const std::string& name) {
  if (!bare(name)) return {};
  const std::string path = files.qualify(name);
  if (path.empty()) return {};
  return platform::open_regular_for_reading(path);
}

bool read_at(int fd, std::uint64_t offset, std::vector<std::uint8_t>& into) {
  return platform::read_fully_at(fd, offset, into.data(), into.size());
}

std::optional<files::DataHeader> header_of(int fd, const files::FileDecl& decl) {
  std::vector<std::uint8_t> b(files::DataHeader::size);
  if (!read_at(fd, 0, b)) return std::nullopt;
  const auto h = files::DataHeader::decode(b);
  if (!files::fits_declaration(h, decl)) return std::nullopt;
  return h;
}

}  // namespace

std::optional<std::uint64_t> live_records(platform::DosFiles& files, const std::string& name,
                                          const files::FileDecl& decl) {
  const auto fd = open_for_reading(files, name);
  if (!fd) return std::nullopt;
  const auto h = header_of(fd.get(), decl);
  if (!h) return std::nullopt;
  // The counts are unsigned, so a header with more deleted than total records must yield 0 here;
  // the subtraction would wrap to a huge number.
  return h->record_count >= h->deleted_count ? h->record_count - h->deleted_count : 0;
}

std::optional<CensusCount> listed_census(platform::DosFiles& files, const std::string& list_name,
                                         const files::FileDecl& list_decl, const files::FileDecl& census) {
  const auto fd = open_for_reading(files, list_name);
  if (!fd) return std::nullopt;
  const auto h = header_of(fd.get(), list_decl);
  if (!h) return std::nullopt;
  const files::FieldDecl* data_file = nullptr;
  for (const auto& f : list_decl.fields)
    if (f.label == "DATA_FILE") data_file = &f;
  // The names are taken from the raw slot bytes below, so a list declared as scrambled is refused.
  if (data_file == nullptr || (list_decl.attributes & files::fattr::scrambled)) return std::nullopt;
  CensusCount c;
  std::vector<std::uint8_t> slot(h->record_length);
  // The list is a few records long; a header that claims more is no list.
  constexpr std::uint32_t most = 10000;
  for (std::uint32_t n = 1; n <= h->record_count && n <= most; ++n) {
    // Records count from 1: with data offset 189 and record length 38, record 2 starts at 189 + 1
    // * 38 = 227. A short read ends the walk and keeps the totals so far.
    if (!read_at(fd.get(), h->data_offset + static_cast<std::uint64_t>(n - 1) * h->record_length, slot)) break;
    if (files::record::is_deleted(slot[files::record::off_status])) continue;
    const std::size_t at = files::record::prefix_size + data_file->offset;
    if (at + data_file->length > slot.size()) break;
    std::string name(slot.begin() + static_cast<std::ptrdiff_t>(at),
                     slot.begin() + static_cast<std::ptrdiff_t>(at + data_file->length));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    // An empty result covers a missing file as well as one in another layout, so both land in
    // `others`; a fitting file with 0 live records still counts as a file.
    if (const auto records = live_records(files, files::names::with_default_extension(name), census)) {
      ++c.files;
      c.records += *records;
    } else {
      ++c.others;
    }
  }
  return c;
}

std::string census_text(const CensusCount& c) {
  std::string t = std::to_string(c.files) + (c.files == 1 ? " census file, " : " census files, ") +
                  grouped(c.records) + (c.records == 1 ? " record" : " records");
  if (c.others > 0) t += " (" + std::to_string(c.others) + " more listed, missing or in another version)";
  return t;
}

std::string where_line(const std::string& what, std::size_t width) {
  char buf[PATH_MAX];
  std::string dir = ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
  // The 2 is for the ": " between the parts. With width 80 and a `what` of 40, room is 38, so a
  // longer directory becomes "..." and its last 35 characters. The comparison first keeps the
  // unsigned subtraction from wrapping.
  const std::size_t room = width > what.size() + 2 ? width - what.size() - 2 : 0;
  if (dir.size() > room) dir = room > 3 ? "..." + dir.substr(dir.size() - (room - 3)) : std::string("...");
  return dir + ": " + what;
}

}  // namespace kt::converters
