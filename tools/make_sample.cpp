// make_sample (installed as kintally-make-sample): writes a sample KINTALLY
// installation to try the converters on.
//
//   make_sample --dir DIR [--force] [--version 6|5|4] [--seed N] [--files N]
//               [--records N] [--mixed-case]
//
// Writes, through the system's own file engine, an installation into DIR,
// which must be new or empty unless --force is given, each census file of
// about N records (default 200) with remarks of every length and some deleted
// slots, with its key files built:
//   6  a version-6 installation: PROFILE.DAT, DATAPRO.DAT (some entries in
//      mixed case) and the census files it lists;
//   5  one from version 5.0 on, before 6.0: the same, with DATAPRO.DAT in the
//      version-6 layout under the prefix PRD and census files in the layout
//      before version 6, whose headers carry the last-record numbers such
//      files are found with (one naming a deleted slot, one of 0, one below
//      the record count);
//   4  one from before version 5.0: PROFILE.DAT and the single census file
//      KTT, its last-record number below the record count.
// With --mixed-case some files are renamed on disk to lower or mixed case
// afterwards, as copies from old disks arrive.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "files/engine.h"
#include "runtime/program/program.h"
#include "keys/build.h"
#include "runtime/values/decimal.h"
#include "platform/platform.h"
#include "runtime/core/core.h"

namespace {

struct Options {
  std::string dir;
  bool force = false;
  int version = 6;
  unsigned seed = 1;
  int files = 4;
  int records = 200;
  bool mixed_case = false;
};

const char* const counties[] = {"Kings", "Erie", "Adams", "Monroe", "Suffolk", "Albany", "Otsego", "Tioga"};
const char* const states[] = {"NY", "PA", "OH", "VA", "MA", "NC"};

void put_text(kt::files::FileVar& f, std::string_view label, std::string_view value) {
  for (const auto& d : f.decl().fields) {
    if (d.label != label) continue;
    for (std::uint16_t i = 0; i < d.length; ++i)
      f.record[d.offset + i] = static_cast<std::uint8_t>(i < value.size() ? value[i] : ' ');
    return;
  }
  throw std::logic_error("no field " + std::string(label));
}

void put_bytes(kt::files::FileVar& f, std::string_view label, const std::uint8_t* bytes, std::size_t n) {
  for (const auto& d : f.decl().fields) {
    if (d.label != label) continue;
    std::memcpy(f.record.data() + d.offset, bytes, std::min<std::size_t>(n, d.length));
    return;
  }
  throw std::logic_error("no field " + std::string(label));
}

void put_long(kt::files::FileVar& f, std::string_view label, std::int32_t v) {
  std::uint8_t b[4];
  for (unsigned i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  put_bytes(f, label, b, 4);
}

void put_decimal(kt::files::FileVar& f, std::string_view label, double v) {
  std::uint8_t b[3];
  kt::values::pack_decimal(v, 5, 0, b);
  put_bytes(f, label, b, 3);
}

const char* const surnames[] = {"Smith", "Miller", "Schmidt", "O'Brien", "Johnson", "Van Dyke", "Kowalski",
                                "Brown", "Larsen", "McAllister", "Dubois", "Rossi", "Weber", "Murphy"};
const char* const given[] = {"John", "Mary", "Wilhelm", "Bridget", "James", "Anna", "Jan", "Sarah", "Ole",
                             "Margaret", "Pierre", "Giuseppe", "Catherine", "Patrick"};
const char* const towns[] = {"Brooklyn", "Flatbush", "Buffalo", "Gettysburg", "Rochester", "Riverhead"};
const char* const jobs[] = {"Farmer", "Laborer", "Keeping House", "Blacksmith", "At School", "Carpenter",
                            "Dressmaker", "Merchant", "Shoemaker"};
const char* const places[] = {"New York", "Ireland", "Germany", "Pennsylvania", "Norway", "Poland", "France"};
const char* const remarks[] = {"", "Listed twice on this page.", "Name spelled Schmitt in the index.",
                               "Entry hard to read; age may be 34 or 54. Enumerator's note in the margin says "
                               "the family moved from Erie before the census was taken, and the household "
                               "head was absent on the day."};

// Marks every 17th slot deleted and chains them, newest first, as the
// product's own deletions leave a file.
void delete_some(const std::string& path, std::uint32_t data_offset, std::uint32_t record_length, std::uint32_t n) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) throw std::runtime_error("cannot reopen " + path);
  auto put32 = [&](long at, std::uint32_t v) {
    std::uint8_t b[4];
    for (unsigned i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    std::fseek(f, at, SEEK_SET);
    std::fwrite(b, 1, 4, f);
  };
  std::uint32_t head = 0, deleted = 0;
  for (std::uint32_t r = 9; r <= n; r += 17) {
    const long at = static_cast<long>(data_offset + (r - 1) * record_length);
    const std::uint8_t status = 0x11;
    std::fseek(f, at, SEEK_SET);
    std::fwrite(&status, 1, 1, f);
    put32(at + 1, head);
    head = r;
    ++deleted;
  }
  put32(9, deleted);  // deleted count
  put32(33, head);    // head of the free-record chain
  std::fclose(f);
}

// The last-record numbers that files from before version 6 are found with:
// the header's word that ends a walk in record order when the record of that
// number is read.
enum class LastRecord { highest, deleted_slot, zero, below_count };

void set_last_record(const std::string& path, LastRecord quirk, std::uint32_t n) {
  if (quirk == LastRecord::highest) return;
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) throw std::runtime_error("cannot reopen " + path);
  std::uint8_t b[4];
  std::fseek(f, 33, SEEK_SET);  // head of the free-record chain: the highest deleted slot
  if (std::fread(b, 1, 4, f) != 4) throw std::runtime_error("cannot read " + path);
  std::uint32_t last = 0;
  if (quirk == LastRecord::deleted_slot)
    for (unsigned i = 0; i < 4; ++i) last |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  if (quirk == LastRecord::below_count) last = n / 2;
  for (unsigned i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(last >> (8 * i));
  std::fseek(f, 25, SEEK_SET);
  std::fwrite(b, 1, 4, f);
  std::fclose(f);
}

// One census file of about n records, written with APPEND; every 17th slot
// then marked deleted on the free-record chain as the product leaves them, and
// the key files built from what is live.
void write_census(kt::files::Engine& engine, kt::keys::Builder& builder, kt::files::FileDecl decl,
                  const std::string& name, int n, std::mt19937& rng, int year,
                  LastRecord quirk = LastRecord::highest) {
  kt::files::FileVar cen(std::move(decl));
  cen.set_name(name);
  engine.CREATE(cen);
  auto pick = [&](const auto& list) { return std::string(list[rng() % std::size(list)]); };
  for (int r = 0; r < n; ++r) {
    std::fill(cen.record.begin(), cen.record.end(), ' ');
    put_text(cen, "STATE", "NY");
    put_text(cen, "COUNTY", r % 23 == 5 ? "" : pick(counties));
    put_text(cen, "TOWN", pick(towns));
    put_decimal(cen, "CENSUS_DATE", year);
    put_text(cen, "PAGE_NUMBER", std::to_string(1 + r / 40));
    put_text(cen, "FAMILY_NUM", std::to_string(1 + r / 5));
    put_text(cen, "REEL", "M" + std::to_string(593 + r / 400));
    put_text(cen, "HOUSE_HOLD", std::to_string(1 + r / 6));
    put_text(cen, "LAST_NAME", pick(surnames));
    put_text(cen, "FIRST_NAME", pick(given));
    put_text(cen, "AGE", std::to_string(rng() % 90));
    put_text(cen, "SEX", rng() % 2 ? "M" : "F");
    put_text(cen, "BIRTH_YEAR", std::to_string(year - static_cast<int>(rng() % 90)));
    put_text(cen, "OCCUPATION", r % 11 == 3 ? "General Laborer" : pick(jobs));
    put_text(cen, "BIRTHPLACE", pick(places));
    put_text(cen, "FATHER_BORN", pick(places));
    put_text(cen, "MOTHER_BORN", pick(places));
    for (const char* z : {"YRS_MARRIED", "NUM_CHILDREN", "NUM_LIVING"}) {
      std::uint8_t b = static_cast<std::uint8_t>(rng() % 12);
      put_bytes(cen, z, &b, 1);
    }
    put_long(cen, "PROPERTY", static_cast<std::int32_t>(rng() % 5000));
    put_long(cen, "PERSONAL", static_cast<std::int32_t>(rng() % 800));
    put_decimal(cen, "IMM_YEAR", rng() % 3 ? 0 : year - 20);
    // Remarks of every length from none to the full 200 characters: a note
    // cut at a random length, now and then with trailing blanks.
    std::string remark = pick(remarks);
    if (r % 3 == 0) {
      std::string longer = remark + " " + pick(remarks) + " " + pick(remarks) + " " + pick(remarks);
      remark = longer.substr(0, std::min<std::size_t>(longer.size(), rng() % 201));
      if (r % 7 == 0) remark += "    ";
    }
    if (cen.has_memo()) {
      std::fill(cen.memo.begin(), cen.memo.end(), ' ');
      std::copy_n(remark.begin(), std::min(remark.size(), cen.memo.size()), cen.memo.begin());
    } else {
      put_text(cen, "REMARKS", remark);  // before version 6 the remarks are a field of the record
    }
    engine.APPEND(cen);
  }
  const std::string path = cen.fcb.path;
  const std::uint32_t data_offset = cen.fcb.hdr.data_offset, record_length = cen.fcb.hdr.record_length;
  engine.CLOSE(cen);
  delete_some(path, data_offset, record_length, static_cast<std::uint32_t>(n));
  engine.OPEN(cen);
  builder.BUILD(cen);
  engine.CLOSE(cen);
  set_last_record(path, quirk, static_cast<std::uint32_t>(n));
}


constexpr const char* usage_text =
    "Usage: kintally-make-sample --dir DIR [--force] [--version 6|5|4] [--files N]\n"
    "                            [--records N] [--seed N] [--mixed-case]\n"
    "Writes a sample KINTALLY installation into DIR to try uplift67 (version 6)\n"
    "or uplift60 (version 5: DATAPRO.DAT and census files from before version 6;\n"
    "version 4: the single census file KTT from before version 5.0) on.\n"
    "  --dir DIR      where to write it: a new or empty directory\n"
    "  --force        write into DIR even when it already holds files (files of\n"
    "                 the same names are replaced)\n"
    "  --version 6|5|4  the installation's file version (default 6)\n"
    "  --version      alone: the program's version\n"
    "  --files N      census files (default 4)\n"
    "  --records N    records in each, about (default 200, at least 1)\n"
    "  --seed N       seed of the generated records (default 1)\n"
    "  --mixed-case   rename some files to lower or mixed case afterwards\n"
    "  --help         this text\n";

int refuse(const std::string& why) {
  std::cerr << "kintally-make-sample: " << why << "\n" << "Try 'kintally-make-sample --help'.\n";
  return 2;
}

// A whole number from `min` up, or nothing.
std::optional<long> number(const std::string& text, long min) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const long v = std::stol(text);
  if (v < min) return {};
  return v;
}

// Parses the command line into `o`; returns the exit code when the program
// ends here (after --help, or on a refused option).
std::optional<int> parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << usage_text;
      return 0;
    }
    // Without a file version after it, --version asks for the program's own.
    if (a == "--version" && (i + 1 >= argc || argv[i + 1][0] == '-')) {
      std::cout << "kintally-make-sample " << KT_VERSION << "\n";
      return 0;
    }
    if (a == "--force") {
      o.force = true;
      continue;
    }
    if (a == "--mixed-case") {
      o.mixed_case = true;
      continue;
    }
    struct Numeric {
      const char* name;
      long min;
      const char* expects;
    };
    static constexpr Numeric numerics[] = {{"--version", 4, "6 (version 6.x), 5 (version 5.x) or 4 (before version 5.0)"},
                                           {"--seed", 0, "a whole number"},
                                           {"--files", 0, "a whole number"},
                                           {"--records", 1, "a whole number from 1 up"}};
    const bool takes_value = a == "--dir" || std::any_of(std::begin(numerics), std::end(numerics),
                                                         [&](const Numeric& n) { return a == n.name; });
    if (!takes_value) return refuse("unknown option '" + a + "'");
    if (i + 1 >= argc) return refuse(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--dir") {
      if (v.empty()) return refuse("--dir needs a directory");
      o.dir = v;
      continue;
    }
    for (const auto& n : numerics) {
      if (a != n.name) continue;
      const auto value = number(v, n.min);
      if (!value || (a == "--version" && *value > 6))
        return refuse(a + " is " + n.expects + ", not '" + v + "'");
      if (a == "--version") o.version = static_cast<int>(*value);
      if (a == "--seed") o.seed = static_cast<unsigned>(*value);
      if (a == "--files") o.files = static_cast<int>(*value);
      if (a == "--records") o.records = static_cast<int>(*value);
    }
  }
  if (o.dir.empty()) return refuse("--dir DIR is required: the directory to write the installation into");
  return std::nullopt;
}

// DIR is created when it does not exist; one that holds files is refused
// unless --force, so that no installation is overwritten by accident.
std::optional<int> prepare_directory(const Options& o) {
  std::error_code ec;
  if (std::filesystem::exists(o.dir, ec) && !std::filesystem::is_directory(o.dir, ec))
    return refuse(o.dir + " is not a directory");
  if (!o.force && std::filesystem::is_directory(o.dir, ec) && !std::filesystem::is_empty(o.dir, ec))
    return refuse(o.dir + " already holds files; give an empty directory, or --force to write there anyway");
  std::filesystem::create_directories(o.dir, ec);
  if (ec) {
    std::cerr << "kintally-make-sample: " << o.dir << ": " << ec.message() << "\n";
    return 1;
  }
  if (::chdir(o.dir.c_str()) != 0) {
    std::perror(o.dir.c_str());
    return 1;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto code = parse(argc, argv, o)) return *code;
  if (auto code = prepare_directory(o)) return *code;
  const bool pre6 = o.version < 6;
  const bool single_file = o.version == 4;

  auto platform = kt::platform::Platform::headless();
  kt::Program program(*platform, kt::ProgramInfo::uplift67());
  auto& engine = program.engine;
  auto& builder = program.builder;
  std::mt19937 rng(o.seed);

  return program.run([&] {
    kt::files::FileVar profile(kt::converters::PFS());
    profile.set_name("PROFILE.DAT");
    engine.CREATE(profile);
    put_text(profile, "DATA_PATH", "C:\\KINTALLY\\DATA");
    put_text(profile, "STATE", states[rng() % std::size(states)]);
    engine.ADD(profile);
    engine.CLOSE(profile);

    if (single_file) {
      // Before version 5.0: the one census file KTT, no data profile.
      write_census(engine, builder, kt::converters::KTO(), "KTT", o.records + static_cast<int>(rng() % 50), rng,
                   1880, LastRecord::below_count);
      if (o.mixed_case) {
        std::filesystem::rename("PROFILE.DAT", "profile.dat");
        for (const char* ext : {".DAT", ".K01", ".K02", ".K03", ".K04", ".K05"}) {
          std::string lower = std::string("ktt") + ext;
          for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::filesystem::rename(std::string("KTT") + ext, lower);
        }
      }
      return;
    }
    std::vector<std::string> census_names;
    kt::files::FileVar datapro(pre6 ? kt::converters::PRD60() : kt::converters::PRS());
    datapro.set_name("DATAPRO.DAT");
    engine.CREATE(datapro);
    for (int n = 0; n < o.files; ++n) {
      std::string county = counties[static_cast<std::size_t>(n) % std::size(counties)];
      std::string name = county.substr(0, 5) + std::to_string(1850 + 10 * n);
      // Some names stay in the mixed case the operator typed them in.
      if (n % 2 == 0)
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      put_text(datapro, "DATA_FILE", name.substr(0, 8));
      census_names.push_back(name.substr(0, 8));
      put_text(datapro, "DESC", county + " County " + std::to_string(1850 + 10 * n));
      engine.ADD(datapro);
    }
    engine.CLOSE(datapro);
    int year = 1850;
    const LastRecord quirks[] = {LastRecord::highest, LastRecord::deleted_slot, LastRecord::zero,
                                 LastRecord::below_count};
    std::size_t k = 0;
    for (const auto& name : census_names) {
      write_census(engine, builder, pre6 ? kt::converters::KTO() : kt::converters::CEN(), name,
                   o.records + static_cast<int>(rng() % 50), rng, year,
                   pre6 ? quirks[k++ % std::size(quirks)] : LastRecord::highest);
      year += 10;
    }

    if (o.mixed_case) {
      std::filesystem::rename("PROFILE.DAT", "profile.dat");
      std::filesystem::rename("DATAPRO.DAT", "Datapro.Dat");
      if (!census_names.empty()) {
        const std::string first = census_names.front();
        std::string lower;
        for (char c : first) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* ext : {".DAT", ".MEM", ".K01"}) {
          std::string e = ext;
          for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (std::filesystem::exists(first + ext)) std::filesystem::rename(first + ext, lower + e);
        }
      }
    }
  });
}
