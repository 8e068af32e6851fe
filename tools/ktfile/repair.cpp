// ktfile repair FILE: mends a data file whose header disagrees with its
// length (the counts, the last and first record numbers and the free chain
// set from the slots the file holds, a cut last slot moved to NAME.CUT), then
// rebuilds its key files with BUILD, as the converters build theirs. The old
// files are kept in a folder repair-YYYYMMDD-HHMMSS of the installation.
#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "files/data_format.h"
#include "files/file_name.h"
#include "runtime/core/little_endian.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/schema.h"
#include "tools/ktfile/target.h"
#include "tools/ktfile/writing.h"

namespace kt::ktfile {

namespace fs = std::filesystem;

namespace {

constexpr const char* usage = "ktfile repair FILE";

constexpr const char* help_text =
    "usage: ktfile repair FILE\n"
    "\n"
    "Mends the data file FILE and rebuilds its key files, so that verify\n"
    "passes and a conversion goes through. It writes (as adopt does, and\n"
    "no other command): it holds the installation's lock as a conversion does, and\n"
    "refuses to run while a conversion or a ktfile holding the lock runs there.\n"
    "\n"
    "  - A header whose counts disagree with the file's length, or a file\n"
    "    whose last slot is cut: the record count, deleted count, last and\n"
    "    first record numbers and the free-record chain are set from the\n"
    "    slots the file holds, whole slots past the header's count\n"
    "    included (records the header's count lost); the bytes of a cut\n"
    "    slot go to NAME.CUT beside the file.\n"
    "  - The key files (NAME.K01, ...) are written afresh from the records,\n"
    "    by the same rebuild the converters run; a missing or damaged key\n"
    "    file is replaced.\n"
    "\n"
    "The files it replaces are kept, unchanged, in a folder of the\n"
    "installation named repair-YYYYMMDD-HHMMSS, which it prints.\n"
    "Exit status: 0 repaired, 1 it could not be repaired (the files are as\n"
    "they were), 2 usage error.\n";

// What the slots of a data file say its header should hold.
struct Mend {
  files::DataHeader header;      // as it should be
  std::uint64_t whole_slots = 0;
  std::uint64_t cut_bytes = 0;   // past the last slot kept
  std::uint64_t uncounted = 0;   // whole slots past the header's count
  bool chain_rebuilt = false;
  std::vector<std::uint32_t> deleted;  // ascending
  std::vector<std::uint32_t> chain;    // the free chain from its head
  std::vector<std::string> changes;    // what differs, for the user
};

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the slot prefixes of `file` and works out the header they call for.
// "" or why the file cannot be mended.
std::string plan_mend(const Schema& s, const std::string& host, Mend& m) {
  const files::DataHeader& h = s.header;
  if (h.record_length < files::record::prefix_size || h.data_offset != s.descriptor_end)
    return "the header's record length or data offset is damaged: repair mends the counts, not the layout";
  if (s.file_size < h.data_offset) return "the file ends inside its descriptor area";
  m.header = h;
  // Every whole slot is kept, those past the header's count too: an ADD
  // writes the record before the header, so such a slot holds a whole
  // record whose count was lost, and the rebuilt keys list it. Only the
  // bytes of a slot cut short go to NAME.CUT.
  const std::uint64_t in_file = (s.file_size - h.data_offset) / h.record_length;
  m.whole_slots = in_file;
  m.cut_bytes = s.file_size - h.data_offset - m.whole_slots * h.record_length;
  m.uncounted = in_file > h.record_count ? in_file - h.record_count : 0;
  const auto slots = static_cast<std::uint32_t>(m.whole_slots);

  std::ifstream in(host, std::ios::binary);
  std::vector<std::uint32_t> links(slots + 1, 0);
  std::vector<bool> deleted(slots + 1, false);
  std::uint32_t highest_live = 0, lowest_live = 0;
  std::array<std::uint8_t, files::record::prefix_size> prefix{};
  for (std::uint32_t r = 1; r <= slots; ++r) {
    in.seekg(static_cast<std::streamoff>(h.data_offset + std::uint64_t{r - 1} * h.record_length));
    if (!in.read(reinterpret_cast<char*>(prefix.data()), prefix.size())) return "slot " + std::to_string(r) + " cannot be read";
    links[r] = le::get32(prefix, files::record::off_link);
    if (files::record::is_deleted(prefix[files::record::off_status])) {
      deleted[r] = true;
      m.deleted.push_back(r);
    } else {
      highest_live = r;
      if (lowest_live == 0) lowest_live = r;
    }
  }

  files::DataHeader& want = m.header;
  want.record_count = slots;
  want.deleted_count = static_cast<std::uint32_t>(m.deleted.size());
  want.last_record = std::max(std::min(h.last_record, slots), highest_live);
  if (lowest_live == 0)
    want.first_record = std::min(h.first_record, slots);
  else if (h.first_record == 0 || h.first_record > lowest_live)
    want.first_record = lowest_live;
  // The free chain keeps its order as far as it links deleted slots in
  // range without a loop; the deleted slots it does not reach follow,
  // highest first, as deletions leave them.
  std::vector<bool> seen(slots + 1, false);
  bool whole = true;
  for (std::uint32_t n = h.free_head; n != 0; n = links[n]) {
    if (n > slots || seen[n] || !deleted[n]) {
      whole = false;
      break;
    }
    seen[n] = true;
    m.chain.push_back(n);
  }
  if (!whole || m.chain.size() != m.deleted.size()) {
    m.chain_rebuilt = true;
    for (auto it = m.deleted.rbegin(); it != m.deleted.rend(); ++it)
      if (!seen[*it]) m.chain.push_back(*it);
    want.free_head = m.chain.empty() ? 0 : m.chain.front();
  }

  auto change = [&](const char* what, std::uint32_t from, std::uint32_t to) {
    if (from != to) m.changes.push_back(std::string(what) + " " + std::to_string(from) + " -> " + std::to_string(to));
  };
  change("record count", h.record_count, want.record_count);
  change("deleted count", h.deleted_count, want.deleted_count);
  change("last record number", h.last_record, want.last_record);
  change("first record number", h.first_record, want.first_record);
  if (m.chain_rebuilt)
    m.changes.push_back("free chain relinked through the " + plural(m.chain.size(), "deleted slot", "deleted slots"));
  if (m.uncounted)
    m.changes.push_back(plural(m.uncounted, "whole slot", "whole slots") + " past the header's count counted in");
  if (m.cut_bytes)
    m.changes.push_back("slot " + std::to_string(slots + 1) + " cut after " + plural(m.cut_bytes, "byte", "bytes"));
  return "";
}

// Writes the planned header, relinks the chain and cuts the file after its
// last whole slot; the cut bytes go to `cut_name`. "" or what failed.
std::string apply_mend(const Schema& s, const std::string& host, const Mend& m, const std::string& cut_name) {
  const std::uint64_t end = s.header.data_offset + m.whole_slots * s.header.record_length;
  std::fstream f(host, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return host + ": cannot be opened to write";
  if (m.cut_bytes) {
    std::vector<char> tail(m.cut_bytes);
    f.seekg(static_cast<std::streamoff>(end));
    if (!f.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return host + ": the cut slot cannot be read";
    std::ofstream cut(cut_name, std::ios::binary | std::ios::trunc);
    if (!cut.write(tail.data(), static_cast<std::streamsize>(tail.size())) || !cut.flush()) return cut_name + ": cannot be written";
  }
  std::vector<std::uint8_t> head(files::DataHeader::size);
  m.header.encode(head);
  f.seekp(0);
  f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (m.chain_rebuilt) {
    for (std::size_t i = 0; i < m.chain.size(); ++i) {
      std::array<std::uint8_t, 4> link{};
      le::put32(link, 0, i + 1 < m.chain.size() ? m.chain[i + 1] : 0);
      f.seekp(static_cast<std::streamoff>(s.header.data_offset + std::uint64_t{m.chain[i] - 1} * s.header.record_length +
                                          files::record::off_link));
      f.write(reinterpret_cast<const char*>(link.data()), link.size());
    }
  }
  f.flush();
  if (!f) return host + ": cannot be written";
  f.close();
  std::error_code ec;
  if (m.cut_bytes) fs::resize_file(host, end, ec);
  return ec ? host + ": cannot be cut to " + std::to_string(end) + " bytes: " + ec.message() : "";
}

// The key and index files of the data file `base` (its name without the
// extension) in the current directory.
std::vector<std::string> key_files_of(const std::string& base) {
  std::vector<std::string> out;
  const std::string stem = upper(base) + ".";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(".", ec)) {
    const std::string name = e.path().filename().string(), u = upper(name);
    if (u.size() != stem.size() + 3 || u.compare(0, stem.size(), stem) != 0) continue;
    const char kind = u[stem.size()];
    if ((kind == 'K' || kind == 'I') && std::isalnum(static_cast<unsigned char>(u[stem.size() + 1])) &&
        std::isalnum(static_cast<unsigned char>(u[stem.size() + 2])) && e.is_regular_file(ec))
      out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A new folder for the old files: repair-YYYYMMDD-HHMMSS, with -2, -3, ...
// when that is taken.
std::string make_aside_folder(std::string& error) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "repair-%Y%m%d-%H%M%S", &local);
  for (int n = 1; n < 100; ++n) {
    std::string name = n == 1 ? stamp : std::string(stamp) + "-" + std::to_string(n);
    std::error_code ec;
    if (fs::create_directory(name, ec)) return name;
    if (ec) {
      error = name + ": " + ec.message();
      return "";
    }
  }
  error = std::string(stamp) + ": too many folders of that name";
  return "";
}

// The files set aside, to put back when the repair fails.
class Aside {
 public:
  explicit Aside(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }
  const std::vector<std::string>& names() const { return names_; }
  bool move(const std::string& name, std::string& error) {
    std::error_code ec;
    fs::rename(name, folder_ + "/" + name, ec);
    if (ec) return error = name + ": cannot be moved to " + folder_ + ": " + ec.message(), false;
    names_.push_back(name);
    moved_.push_back(name);
    return true;
  }
  bool copy(const std::string& name, std::string& error) {
    std::error_code ec;
    fs::copy_file(name, folder_ + "/" + name, ec);
    if (ec) return error = name + ": cannot be copied to " + folder_ + ": " + ec.message(), false;
    names_.push_back(name);
    copied_.push_back(name);
    return true;
  }
  // Everything back as it was; the folder goes when it is empty.
  void put_back(const std::vector<std::string>& made) {
    std::error_code ec;
    for (const auto& name : made) fs::remove(name, ec);
    for (const auto& name : moved_) fs::rename(folder_ + "/" + name, name, ec);
    for (const auto& name : copied_) fs::copy_file(folder_ + "/" + name, name, fs::copy_options::overwrite_existing, ec);
    for (const auto& name : copied_) fs::remove(folder_ + "/" + name, ec);
    fs::remove(folder_, ec);
  }

 private:
  std::string folder_;
  std::vector<std::string> names_, moved_, copied_;
};

int repair(const std::string& path, std::ostream& out, std::ostream& err) {
  const PathParts p = split_path(absolute_path(path));
  const std::string dir = p.dir.empty() ? "." : p.dir;
  converters::InstallationLock lock;
  if (!lock_for_writing(lock, dir, "ktfile repair", err)) return exit_fault;
  std::unique_ptr<WritingSession> ws;
  try {
    ws = std::make_unique<WritingSession>(dir);
  } catch (const std::runtime_error& e) {
    return err << "ktfile repair: " << e.what() << "\n", exit_fault;
  }
  auto fail = [&](const std::string& why) { return err << "ktfile repair: " << why << "\n", exit_fault; };
  std::string why;
  std::optional<Schema> schema = read_schema(ws->dos(), p.name, why);
  if (!schema) return fail(path + ": " + why);
  if (std::string refusal = open_refusal(ws->dos(), *schema); !refusal.empty())
    return fail(schema->path + ": " + refusal + "; repair does not mend this");
  const std::string host = host_name(ws->dos(), schema->name);
  if (host.empty()) return fail(schema->path + ": not found");
  const std::string base = host.substr(0, host.find_last_of('.'));

  Mend mend;
  if (std::string e = plan_mend(*schema, host, mend); !e.empty()) return fail(schema->path + ": " + e);
  const bool mending = !mend.changes.empty();
  const std::string cut_name = base + ".CUT";
  if (mend.cut_bytes && !host_name(ws->dos(), cut_name).empty())
    return fail(cut_name + " is there already: move it away and run the repair again");

  std::string error;
  std::string folder = make_aside_folder(error);
  if (folder.empty()) return fail(error);
  Aside aside(folder);
  std::vector<std::string> made;
  auto undo = [&](const std::string& what) {
    aside.put_back(made);
    return fail(what + "; the files are as they were");
  };
  if (mending) {
    if (!aside.copy(host, error)) return undo(error);
    if (mend.cut_bytes) made.push_back(cut_name);
    if (std::string e = apply_mend(*schema, host, mend, cut_name); !e.empty()) return undo(e);
  }
  const std::vector<std::string> old_keys = key_files_of(base);
  for (const auto& k : old_keys)
    if (!aside.move(k, error)) return undo(error);

  // BUILD on the closed file opens it without its key files, as the
  // converters' rebuild does, and writes every key file afresh.
  Program& program = ws->program();
  files::FileVar var(schema->decl, schema->name.size());
  var.set_name(schema->name);
  bool duplicates = false;
  auto failure = ws->guarded([&] {
    duplicates = program.builder.BUILD(var) == err::duplicate_key;
    program.engine.CLOSE(var);
  });
  const std::vector<std::string> new_keys = key_files_of(base);
  if (failure) {
    made.insert(made.end(), new_keys.begin(), new_keys.end());
    return undo(schema->path + ": the key rebuild failed: " + failure->describe());
  }

  out << schema->path << ": repaired\n";
  for (const auto& c : mend.changes) out << "  header: " << c << "\n";
  if (mend.cut_bytes) out << "  the cut slot's " << plural(mend.cut_bytes, "byte", "bytes") << ": " << cut_name << "\n";
  out << "  key files rebuilt:";
  for (const auto& k : new_keys) out << " " << k;
  out << (new_keys.empty() ? " none (the file has no keys)\n" : "\n");
  if (duplicates) out << "  a unique key holds a value twice: the duplicates are listed in " << base << ".BLD\n";
  if (aside.names().empty()) {
    std::error_code ec;
    fs::remove(folder, ec);
  } else {
    out << "  the old files, unchanged: " << folder << "/ (";
    for (std::size_t i = 0; i < aside.names().size(); ++i) out << (i ? ", " : "") << aside.names()[i];
    out << ")\n";
  }
  return exit_ok;
}

}  // namespace

int run_repair(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args args(argv, {}, {});
  if (args.help()) return out << help_text, exit_ok;
  if (!args.ok()) return usage_error(err, "repair", args.error(), usage);
  if (args.plain().size() != 1) return usage_error(err, "repair", "name one data file", usage);
  return repair(args.plain()[0], out, err);
}

}  // namespace kt::ktfile
