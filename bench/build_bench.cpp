// BUILD of the five CNW keys over files made through APPEND, against a
// baseline measured in the same run: the same entries gathered, sorted in
// memory with std::sort and written as the same packed key files.
//
//   build_bench [records ...]      default: 100000 1000000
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

struct RunTime {
  std::unique_ptr<kt::platform::Platform> platform = kt::platform::Platform::headless();
  kt::Program program{*platform, kt::ProgramInfo::uplift67()};
  kt::Core& core = program.core;
  kt::files::Engine& engine = program.engine;
  std::unique_ptr<FileVar> cnw;

  explicit RunTime(const std::string& dir) : cnw(std::make_unique<FileVar>(kt::converters::CNW(), 200)) {
    cnw->set_name(dir + "/CENSUS");
  }
};

// A small deterministic generator of census-like field values.
class Census {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::string pick(const std::vector<std::string>& from) { return from[next() % from.size()]; }

 private:
  std::uint64_t state_ = 20261222;
};

const std::vector<std::string> kSurnames = {"Smith",  "Johnson", "Miller", "Brown",  "Davis",  "Wilson",
                                            "Moore",  "Taylor",  "Thomas", "Jackson", "White", "Harris",
                                            "Martin", "Garcia",  "Clark",  "Lewis",  "Walker", "Young"};
const std::vector<std::string> kGiven = {"John", "Mary", "William", "Sarah", "James", "Anna", "George",
                                         "Emma", "Henry", "Clara", "Samuel", "Ida", "Frank", "Ella"};
const std::vector<std::string> kCounties = {"Adams", "Brown", "Clay", "Dane", "Erie", "Floyd", "Grant",
                                            "Hardin", "Iron", "Jasper", "Knox", "Lake"};

void put_text(std::span<std::uint8_t> rec, const kt::files::FileDecl& d, const char* label,
              const std::string& text) {
  for (const auto& f : d.fields)
    if (f.label == label)
      for (std::size_t i = 0; i < f.length; ++i)
        rec[f.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}

std::uint16_t offset_of(const kt::files::FileDecl& d, const char* label) {
  for (const auto& f : d.fields)
    if (f.label == label) return f.offset;
  return 0;
}

void make_file(const std::string& dir, std::uint64_t records) {
  RunTime rt(dir);
  FileVar& f = *rt.cnw;
  rt.engine.CREATE(f);
  const auto& d = f.decl();
  Census gen;
  for (std::uint64_t i = 1; i <= records; ++i) {
    std::fill(f.record.begin(), f.record.end(), std::uint8_t{' '});
    double seq = static_cast<double>(i);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seq, sizeof bits);
    for (int b = 0; b < 8; ++b) f.record[offset_of(d, "SEQUENCE") + b] = static_cast<std::uint8_t>(bits >> (8 * b));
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

// BUILD as the converters run it.
double child_build(const std::string& dir) {
  RunTime rt(dir);
  auto t0 = std::chrono::steady_clock::now();
  rt.program.builder.BUILD(*rt.cnw);
  return seconds_since(t0);
}

// The baseline: every entry of a key gathered, one std::sort, the same tree
// writer, into files beside the built ones (extension Qnn).
double child_baseline(const std::string& dir) {
  RunTime rt(dir);
  FileVar& f = *rt.cnw;
  rt.engine.open(f, kt::files::Purpose::build);
  auto& dos = rt.core.dos();
  kt::keys::KeyCoder coder(rt.core.national());
  auto t0 = std::chrono::steady_clock::now();
  const auto& hdr = f.fcb.hdr;
  const std::size_t length = hdr.record_length;
  for (std::size_t k = 0; k < f.decl().keys.size(); ++k) {
    const auto& key = f.decl().keys[k];
    const std::size_t size = key.length() + 4u;
    std::vector<std::uint8_t> entries;
    entries.reserve(static_cast<std::size_t>(hdr.record_count) * size);
    std::vector<std::uint8_t> chunk(std::max<std::size_t>(1, 65536 / length) * length);
    std::vector<std::uint8_t> value(key.length());
    kt::keys::seek_to(dos, f.fcb.handle, hdr.data_offset);
    for (std::uint32_t slot = 1; slot <= hdr.record_count;) {
      std::size_t n = std::min<std::size_t>(chunk.size() / length, hdr.record_count - slot + 1);
      kt::keys::read_some(dos, f.fcb.handle, std::span(chunk.data(), n * length));
      for (std::size_t i = 0; i < n; ++i, ++slot) {
        const std::uint8_t* rec = chunk.data() + i * length;
        if (rec[0] & 0x10) continue;
        coder.build(key, std::span(rec + 5, length - 5), value);
        if ((key.attr & 0x40) == 0 && kt::keys::all_blank(key, value)) continue;
        for (int b = 0; b < 4; ++b) entries.push_back(static_cast<std::uint8_t>(slot >> (8 * b)));
        entries.insert(entries.end(), value.begin(), value.end());
      }
    }
    std::size_t count = entries.size() / size;
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    const std::uint8_t* base = entries.data();
    std::sort(order.begin(), order.end(), [base, size](std::uint32_t a, std::uint32_t b) {
      return kt::keys::compare_entry_bytes(base + a * size, base + b * size, size) < 0;
    });
    std::string path = kt::files::KeyFiles::path_for(f.fcb.path, f.decl(), k);
    path[path.size() - 3] = 'Q';
    int h = dos.create(path);
    kt::files::KeyHeader header;
    header.attr = key.attr;
    header.capacity = kt::files::KeyHeader::capacity_for(key.length());
    header.components = static_cast<std::uint8_t>(key.components.size());
    header.entry_size = static_cast<std::uint16_t>(size);
    kt::keys::TreeWriter tree(dos, h, header, count);
    for (std::uint32_t i : order) tree.add(base + static_cast<std::size_t>(i) * size);
    tree.finish();
    dos.close(h);
  }
  return seconds_since(t0);
}

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
};

Measure run_child(const char* self, const char* what, const std::string& dir) {
  std::string out = dir + "/" + what + ".txt";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", self, "--child", what, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.peak_kb = usage.ru_maxrss;
  std::ifstream in(out);
  in >> m.seconds;
  return m;
}

bool same_files(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    std::string what = argv[2], dir = argv[3];
    double s = what == "build" ? child_build(dir) : child_baseline(dir);
    std::ofstream(dir + "/" + what + ".txt") << s << "\n";
    return 0;
  }
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};

  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::printf("%10s %12s %12s %8s %14s %14s %s\n", "records", "build s", "baseline s", "ratio", "build peak KB",
              "baseline KB", "files");
  for (auto n : sizes) {
    char tmpl[] = "/tmp/kbXXXXXX";  // 8.3 names only
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    // A halt leaves its dump report in the current directory: keep it there.
    if (chdir(tmpl) != 0) return 1;
    make_file(dir, n);
    Measure build = run_child(argv[0], "build", dir);
    Measure base = run_child(argv[0], "baseline", dir);
    bool same = true;
    for (int k = 1; k <= 5; ++k) {
      std::string kf = dir + "/CENSUS.K0" + std::to_string(k);
      std::string qf = dir + "/CENSUS.Q0" + std::to_string(k);
      same = same && same_files(kf, qf);
    }
    std::printf("%10llu %12.3f %12.3f %8.2f %14ld %14ld %s\n", static_cast<unsigned long long>(n), build.seconds,
                base.seconds, base.seconds > 0 ? build.seconds / base.seconds : 0.0, build.peak_kb, base.peak_kb,
                same ? "identical" : "DIFFERENT");
    if (chdir("/") != 0) return 1;
    std::filesystem::remove_all(dir);
  }
  return 0;
}
