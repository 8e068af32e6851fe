// Fuzz target: the transaction logs that OPEN finds beside a data file left
// inside a transaction (its in-use bit set): the per-file log of
// before-images and the main log naming the files that take part. The
// first byte chooses which the rest of the input is: the per-file log's
// images (after its start, which names the main log), or the main log. OPEN
// rolls the transaction back, then the file is read and added to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/data_format.h"
#include "files/declaration.h"
#include "files/log_format.h"
#include "fuzz/fuzz_files.h"

namespace {

namespace kf = kt::files;

// The data profile (a data file and two key files): the files roll back.
const kt::fuzz::Template& datapro() {
  for (const auto& t : kt::fuzz::templates(kt::fuzz::scratch()))
    if (t.base == "DATAPRO") return t;
  __builtin_trap();
}

// The logs name DOS paths whose directory is not here: each is then taken by
// its last component in the directory of the log that names it.
constexpr const char* main_log_name = "TRANS.TLG";
constexpr const char* main_log_dos = "C:\\KT\\TRANS.TLG";

kt::fuzz::Bytes trailer(std::uint32_t offset, std::uint16_t length, std::uint16_t number) {
  kt::fuzz::Bytes b(kf::LogTrailer::size);
  kf::LogTrailer{offset, length, number}.encode(b);
  return b;
}

// The per-file log's start: the main log's path and the start trailer.
kt::fuzz::Bytes file_log_start() {
  kt::fuzz::Bytes b(kf::log_path_width, 0);
  const std::string path = main_log_dos;
  std::copy(path.begin(), path.end(), b.begin());
  const auto t = trailer(0, 0, 0);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

// The main log: the data file (with its own log) and its two key files.
kt::fuzz::Bytes main_log() {
  kt::fuzz::Bytes out;
  const char* names[] = {"C:\\KT\\DATAPRO.DAT", "C:\\KT\\DATAPRO.K01", "C:\\KT\\DATAPRO.K02"};
  for (std::uint16_t i = 0; i < 3; ++i) {
    kt::fuzz::Bytes r(kf::MainLogRecord::size);
    kf::MainLogRecord{static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i == 0 ? 0 : 1), names[i]}.encode(r);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// The data file as a program that died inside the transaction leaves it.
kt::fuzz::Bytes data_in_use() {
  kt::fuzz::Bytes d = datapro().files.at(".DAT");
  d[kf::DataHeader::off_attributes] |= static_cast<std::uint8_t>(kf::fattr::in_use);
  return d;
}

// A before-image of the header (the record count as it was) and one of the
// first key file's root node.
kt::fuzz::Bytes some_images() {
  const auto& dat = datapro().files.at(".DAT");
  kt::fuzz::Bytes images(dat.begin(), dat.begin() + kf::DataHeader::size);
  auto t = trailer(0, static_cast<std::uint16_t>(kf::DataHeader::size), 1);
  images.insert(images.end(), t.begin(), t.end());
  const auto& k01 = datapro().files.at(".K01");
  images.insert(images.end(), k01.begin() + 512, k01.begin() + 1024);
  t = trailer(512, 512, 2);
  images.insert(images.end(), t.begin(), t.end());
  return images;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kt::fuzz::Template seeds = datapro();
  kt::fuzz::Bytes images = some_images();
  images.insert(images.begin(), std::uint8_t{0});
  seeds.files[".IMAGES"] = images;
  kt::fuzz::Bytes main = main_log();
  main.insert(main.begin(), std::uint8_t{1});
  seeds.files[".MAIN"] = main;
  kt::fuzz::write_seed_if_asked(seeds, ".IMAGES", "file_log");
  kt::fuzz::write_seed_if_asked(seeds, ".MAIN", "main_log");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fuzz_main = (data[0] & 1) != 0;
  kt::fuzz::Layout layout;
  layout.replaced[".DAT"] = data_in_use();
  kt::fuzz::Bytes file_log = file_log_start();
  kt::fuzz::Bytes main = main_log();
  if (fuzz_main) {
    main.assign(data + 1, data + size);
    const auto images = some_images();
    file_log.insert(file_log.end(), images.begin(), images.end());
  } else {
    file_log.insert(file_log.end(), data + 1, data + size);
  }
  layout.extra["DATAPRO.LOG"] = file_log;
  layout.extra[main_log_name] = main;
  kt::fuzz::run_round(kt::fuzz::scratch(), datapro(), layout, kt::fuzz::Round::read);
  return 0;
}
