// BUILD of the five CNW keys over files made through APPEND, on one thread
// and on every core, against a baseline measured in the same run: the
// rebuild as it was before it gathered all keys in one pass, one key after
// the other, each with its own pass over the data file and std::sort. All
// three must write the same key files.
//
//   build_bench [records ...]      default: 1000000
//
// Each measurement runs in a fresh child process (this program again, with
// --child), so its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "converters/common/declarations_census.h"
#include "files/engine.h"
#include "files/key_file.h"
#include "keys/build.h"
#include "keys/build_io.h"
#include "keys/build_sort.h"
#include "keys/build_tree.h"
#include "keys/key_value.h"
#include "platform/platform.h"
#include "runtime/core/core.h"
#include "runtime/program/program.h"

namespace {

using kt::files::FileVar;

// Member order matters: program is built from *platform, and core and engine are references into
// program. Destruction runs in reverse, so the platform outlives everything that was built on it.
struct RunTime {
  std::unique_ptr<kt::platform::Platform> platform = kt::platform::Platform::headless();
  kt::Program program{*platform, kt::ProgramInfo::uplift67()};
  kt::Core& core = program.core;
  kt::files::Engine& engine = program.engine;
  std::unique_ptr<FileVar> cnw;

  explicit RunTime(const std::string& dir) : cnw(std::make_unique<FileVar>(kt::converters::CNW(), 200)) {
    // The name carries no extension. The key files appear beside it as CENSUS.K01 to CENSUS.K05,
    // the names that keep_key_files looks for.
    cnw->set_name(dir + "/CENSUS");
  }
};

// A small deterministic generator of census-like field values.
class Census {
 public:
  // A 64-bit linear congruential step that wraps modulo 2^64. The shift by 33 keeps the upper 31
  // bits, since the low bits of such a generator repeat with short periods; a result is therefore
  // below 2^31.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::string pick(const std::vector<std::string>& from) { return from[next() % from.size()]; }

 private:
  // The fixed seed makes repeated runs of the program build the same records.
  std::uint64_t state_ = 20261222;
};

const std::vector<std::string> kSurnames = {"Smith",  "Johnson", "Miller", "Brown",  "Davis",  "Wilson",
                                            "Moore",  "Taylor",  "Thomas", "Jackson", "White", "Harris",
                                            "Martin", "Garcia",  "Clark",  "Lewis",  "Walker", "Young"};
const std::vector<std::string> kGiven = {"John", "Mary", "William", "Sarah", "James", "Anna", "George",
                                         "Emma", "Henry", "Clara", "Samuel", "Ida", "Frank", "Ella"};
const std::vector<std::string> kCounties = {"Adams", "Brown", "Clay", "Dane", "Erie", "Floyd", "Grant",
                                            "Hardin", "Iron", "Jasper", "Knox", "Lake"};

// Fills the whole field: text longer than the field is cut off and shorter text is padded with
// spaces, so nothing from the previous record stays behind. A label that matches no field writes
// nothing.
void put_text(std::span<std::uint8_t> rec, const kt::files::FileDecl& d, const char* label,
              const std::string& text) {
  for (const auto& f : d.fields)
    if (f.label == label)
      for (std::size_t i = 0; i < f.length; ++i)
        rec[f.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}

// Returns 0 for a label that no field carries, which is also a possible offset of a real field, so
// callers must pass a label of the declaration.
std::uint16_t offset_of(const kt::files::FileDecl& d, const char* label) {
  for (const auto& f : d.fields)
    if (f.label == label) return f.offset;
  return 0;
}

// Builds the data file record by record in the one record buffer of `f`, numbering the records
// from 1. The same file then serves all three measurements.
void make_file(const std::string& dir, std::uint64_t records) {
  RunTime rt(dir);
  FileVar& f = *rt.cnw;
  rt.engine.CREATE(f);
  const auto& d = f.decl();
  Census gen;
  for (std::uint64_t i = 1; i <= records; ++i) {
    // Start from all spaces so that fields not set below hold the same bytes in each record.
    std::fill(f.record.begin(), f.record.end(), std::uint8_t{' '});
    double seq = static_cast<double>(i);
    // SEQUENCE is stored as the eight bytes of a double, lowest byte first. Taking the bits
    // through an integer keeps that order whatever the machine's own is: 1.0 has the bits
    // 3FF0000000000000 and is stored as 00 00 00 00 00 00 F0 3F.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seq, sizeof bits);
    for (int b = 0; b < 8; ++b) f.record[offset_of(d, "SEQUENCE") + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    // Eighteen surnames with two random letters give at most 18 * 26 * 26 = 12168 different last
    // names, so a million records share each about 82 times on average and the sorts meet many
    // equal names.
    std::string last = gen.pick(kSurnames) + static_cast<char>('a' + gen.next() % 26) +
                       static_cast<char>('a' + gen.next() % 26);
    put_text(f.record, d, "LAST_NAME", last);
    put_text(f.record, d, "FIRST_NAME", gen.pick(kGiven));
    put_text(f.record, d, "COUNTY", gen.pick(kCounties));
    put_text(f.record, d, "TOWN", "Town " + std::to_string(gen.next() % 400));
    put_text(f.record, d, "HOUSE_HOLD", std::to_string(gen.next() % 9000));
    put_text(f.record, d, "FAMILY_NUM", std::to_string(gen.next() % 9000));
    put_text(f.record, d, "SOUNDEX", std::string(1, last[0]) + std::to_string(100 + gen.next() % 900));
    unsigned year = 1850 + 10 * (gen.next() % 6);  // DECIMAL(5,0): 00 18 80 for 1880
    std::uint16_t at = offset_of(d, "CENSUS_DATE");
    // Two decimal digits go into each byte and the first nibble, which holds the sign, stays 0.
    // The years run from 1850 to 1900; 1900 becomes 00 19 00.
    f.record[at] = static_cast<std::uint8_t>(year / 10000);
    f.record[at + 1] = static_cast<std::uint8_t>(((year / 1000) % 10) << 4 | ((year / 100) % 10));
    f.record[at + 2] = static_cast<std::uint8_t>(((year / 10) % 10) << 4 | (year % 10));
    std::fill(f.memo.begin(), f.memo.end(), std::uint8_t{' '});
    rt.engine.APPEND(f);
  }
  rt.engine.CLOSE(f);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// BUILD as the converters run it, on `threads` threads.
double child_build(const std::string& dir, unsigned threads) {
  RunTime rt(dir);
  // The thread count has to be set before BUILD starts; the clock leaves out the set-up of the run
  // time.
  rt.program.builder.threads = threads;
  auto t0 = std::chrono::steady_clock::now();
  rt.program.builder.BUILD(*rt.cnw);
  return seconds_since(t0);
}

// The work-list sort the rebuild had before its radix sort: std::sort on
// the first sixteen value bytes held beside each entry's index.
std::uint64_t value_bytes(const std::uint8_t* e, std::size_t value_size, std::size_t from) {
  // Packs eight value bytes with the first one highest, so comparing two integers gives the same
  // order as comparing the bytes one by one. The first four bytes of the entry are skipped, and
  // places past the value's end count as 0: the two-byte value 41 42 gives 4142000000000000, and 0
  // when `from` is 8.
  std::uint64_t p = 0;
  for (std::size_t i = from; i < from + 8; ++i) p = (p << 8) | (i < value_size ? e[4 + i] : 0u);
  return p;
}

// Writes the sorted order as entry indexes into `order`, which must have room for `count` of them;
// the entries themselves stay where they are. Indexes are 32 bits wide, so `count` must fit that.
void comparison_order(const std::uint8_t* base, std::size_t count, std::size_t size, std::uint32_t* order) {
  struct Keyed {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;
  };
  const std::size_t value_size = size - 4;
  std::vector<Keyed> keyed(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = base + i * size;
    keyed[i] = Keyed{value_bytes(e, value_size, 0), value_bytes(e, value_size, 8), static_cast<std::uint32_t>(i)};
  }
  // Most comparisons can end on the two integers without touching the entries. Padding with 0 does
  // no harm to the order, because all entries of one call have the same size. When the first
  // sixteen bytes tie, the entries themselves are compared.
  std::sort(keyed.begin(), keyed.end(), [base, size](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return kt::keys::compare_entry_bytes(base + a.index * size, base + b.index * size, size) < 0;
  });
  for (std::size_t i = 0; i < count; ++i) order[i] = keyed[i].index;
}

// The baseline: the rebuild as it was, one key after the other, each with a
// pass of its own over the data file and the comparison sort.
double child_baseline(const std::string& dir) {
  RunTime rt(dir);
  FileVar& f = *rt.cnw;
  // Opening the file and preparing the coder and report come before the clock starts, so the time
  // covers the key rebuilds alone.
  rt.engine.open(f, kt::files::Purpose::build);
  kt::keys::KeyCoder coder(rt.core.national());
  kt::keys::DuplicatesReport report(rt.core.dos(), f.fcb.path);
  kt::keys::RebuildLimits limits;
  // Puts the comparison sort in place of the default one; rebuild_key is the same function
  // otherwise.
  limits.sort = comparison_order;
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < f.decl().keys.size(); ++k)
    kt::keys::rebuild_key(rt.engine.key_files(), coder, f, k, report, limits);
  return seconds_since(t0);
}

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
};

// Runs one measurement and collects its two results by different ways: the seconds come through a
// text file that the child writes, the memory from the kernel when the child ends.
Measure run_child(const char* self, const char* what, const std::string& dir) {
  std::string out = dir + "/" + what + ".txt";
  pid_t pid = fork();
  if (pid == 0) {
    // /proc/self/exe finds this program even though main has changed the directory, where a
    // relative argv[0] would no longer lead to it. The name in `self` is just passed on as the
    // child's argv[0].
    execl("/proc/self/exe", self, "--child", what, dir.c_str(), static_cast<char*>(nullptr));
    // Reached when execl fails. _exit ends the copy of the parent at once, without flushing the
    // parent's buffered output a second time.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage for children would give the largest
  // peak of all children so far. Linux counts ru_maxrss in KiB.
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.peak_kb = usage.ru_maxrss;
  std::ifstream in(out);
  in >> m.seconds;
  return m;
}

bool same_files(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  // The form with both end iterators also compares lengths, so a file that is merely the beginning
  // of the other counts as different.
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}


// Moves the key files aside under another letter, for example CENSUS.K01 to CENSUS.Q01, so the
// next build cannot overwrite them. A key file that is missing makes rename throw, which ends the
// benchmark.
void keep_key_files(const std::string& dir, char letter) {
  for (int k = 1; k <= 5; ++k) {
    std::string from = dir + "/CENSUS.K0" + std::to_string(k);
    std::string to = dir + "/CENSUS." + letter + "0" + std::to_string(k);
    std::filesystem::rename(from, to);
  }
}

bool same_key_files(const std::string& dir, char a, char b) {
  bool same = true;
  for (int k = 1; k <= 5; ++k) {
    std::string n = "0" + std::to_string(k);
    same = same && same_files(dir + "/CENSUS." + a + n, dir + "/CENSUS." + b + n);
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    std::string what = argv[2], dir = argv[3];
    double s = what == "baseline" ? child_baseline(dir)
                                  : child_build(dir, what == "one" ? 1u : kt::keys::default_build_threads());
    // The temporary stream is flushed and closed at the end of this statement, so the time is in
    // the file before the process ends and the parent reads it.
    std::ofstream(dir + "/" + what + ".txt") << s << "\n";
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
    make_file(argv[2], std::strtoull(argv[3], nullptr, 10));
    return 0;
  }
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000000};

  const unsigned cores = kt::keys::default_build_threads();
  std::printf("BUILD of the five census keys; baseline: the key-by-key rebuild with std::sort\n");
  std::printf("threads on all cores: %u (machine cores: %u)\n", cores, std::thread::hardware_concurrency());
  std::printf("%10s %10s %10s %10s %9s %9s %11s %11s %11s %s\n", "records", "base s", "1 thr s", "all s",
              "1/base", "all/base", "base KiB", "1 thr KiB", "all KiB", "files");
  for (auto n : sizes) {
    char tmpl[] = "/tmp/kbXXXXXX";  // 8.3 names only
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    // A halt leaves its dump report in the current directory: keep it there.
    if (chdir(tmpl) != 0) return 1;
    make_file(dir, n);
    // Each run must be followed by its own rename before the next run starts, since all three
    // builds write the same key file names from the same data file.
    Measure base = run_child(argv[0], "baseline", dir);
    keep_key_files(dir, 'Q');
    Measure one = run_child(argv[0], "one", dir);
    keep_key_files(dir, 'R');
    Measure all = run_child(argv[0], "all", dir);
    keep_key_files(dir, 'S');
    // Comparing both new builds with the baseline is enough: if Q equals R and Q equals S, then R
    // equals S.
    bool same = same_key_files(dir, 'Q', 'R') && same_key_files(dir, 'Q', 'S');
    // The ratios divide the new time by the baseline's, so a value below 1 is a gain: 1.0 s
    // against 2.0 s prints 0.50.
    std::printf("%10llu %10.3f %10.3f %10.3f %9.2f %9.2f %11ld %11ld %11ld %s\n",
                static_cast<unsigned long long>(n), base.seconds, one.seconds, all.seconds,
                one.seconds / base.seconds, all.seconds / base.seconds, base.peak_kb, one.peak_kb, all.peak_kb,
                same ? "identical" : "DIFFERENT");
    // Leave the directory before deleting it, so the process does not go on in one that no longer
    // exists.
    if (chdir("/") != 0) return 1;
    std::filesystem::remove_all(dir);
  }
  return 0;
}
