// make_sample: writes a sample KINTALLY installation to try the converters on.
//
//   make_sample [--dir DIR] [--version 6] [--seed N] [--files N] [--mixed-case]
//
// Writes, through the system's own file engine, a version-6 PROFILE.DAT and
// DATAPRO.DAT (some entries in mixed case) into DIR (default: the current
// directory). With --mixed-case the files are renamed on disk to lower or
// mixed case afterwards, as copies from old disks arrive.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "converters/common/declarations_profile.h"
#include "files/engine.h"
#include "platform/platform.h"
#include "runtime/core/core.h"

namespace {

struct Options {
  std::string dir = ".";
  int version = 6;
  unsigned seed = 1;
  int files = 4;
  bool mixed_case = false;
};

void put_text(kt::files::FileVar& f, std::string_view label, std::string_view value) {
  for (const auto& d : f.decl().fields) {
    if (d.label != label) continue;
    for (std::uint16_t i = 0; i < d.length; ++i)
      f.record[d.offset + i] = static_cast<std::uint8_t>(i < value.size() ? value[i] : ' ');
    return;
  }
  throw std::logic_error("no field " + std::string(label));
}

const char* const counties[] = {"Kings", "Erie", "Adams", "Monroe", "Suffolk", "Albany", "Otsego", "Tioga"};
const char* const states[] = {"NY", "PA", "OH", "VA", "MA", "NC"};

int usage() {
  std::cerr << "usage: make_sample [--dir DIR] [--version 6] [--seed N] [--files N] [--mixed-case]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a);
      return argv[++i];
    };
    try {
      if (a == "--dir") o.dir = value();
      else if (a == "--version") o.version = std::stoi(value());
      else if (a == "--seed") o.seed = static_cast<unsigned>(std::stoul(value()));
      else if (a == "--files") o.files = std::stoi(value());
      else if (a == "--mixed-case") o.mixed_case = true;
      else return usage();
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (o.version != 6) {
    std::cerr << "make_sample: only version-6 installations can be written\n";
    return 2;
  }
  std::filesystem::create_directories(o.dir);
  if (::chdir(o.dir.c_str()) != 0) {
    std::perror(o.dir.c_str());
    return 1;
  }

  auto platform = kt::platform::Platform::headless();
  kt::Core core(*platform, kt::ProgramInfo::uplift67());
  kt::files::Engine engine(core);
  std::mt19937 rng(o.seed);

  return kt::run_program(core, [&] {
    kt::files::FileVar profile(kt::converters::PFS());
    profile.set_name("PROFILE.DAT");
    engine.CREATE(profile);
    put_text(profile, "DATA_PATH", "C:\\KINTALLY\\DATA");
    put_text(profile, "STATE", states[rng() % std::size(states)]);
    engine.ADD(profile);
    engine.CLOSE(profile);

    kt::files::FileVar datapro(kt::converters::PRS());
    datapro.set_name("DATAPRO.DAT");
    engine.CREATE(datapro);
    for (int n = 0; n < o.files; ++n) {
      std::string county = counties[static_cast<std::size_t>(n) % std::size(counties)];
      std::string name = county.substr(0, 5) + std::to_string(1850 + 10 * n);
      // Some names stay in the mixed case the operator typed them in.
      if (n % 2 == 0)
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      put_text(datapro, "DATA_FILE", name.substr(0, 8));
      put_text(datapro, "DESC", county + " County " + std::to_string(1850 + 10 * n));
      engine.ADD(datapro);
    }
    engine.CLOSE(datapro);

    if (o.mixed_case) {
      std::filesystem::rename("PROFILE.DAT", "profile.dat");
      std::filesystem::rename("DATAPRO.DAT", "Datapro.Dat");
    }
  });
}
