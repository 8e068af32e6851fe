#include "tools/ktfile/session.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "runtime/core/little_endian.h"

namespace kt::ktfile {

std::string EngineFailure::describe() const {
  std::ostringstream s;
  s << text << ": " << error_message(code) << " (error " << code << ")";
  return s.str();
}

Session::Session(const std::string& installation_dir)
    : platform_(platform::Platform::headless()), program_(*platform_, ProgramInfo::uplift67()) {
  if (!installation_dir.empty() && ::chdir(installation_dir.c_str()) != 0)
    throw std::runtime_error(installation_dir + ": " + std::strerror(errno));
  platform_->files.refuse_changes();
  // ktfile reports on standard error; it writes no dump report.
  program_.core.set_dump_path("/dev/null");
  load_national(platform_->files, "", program_.core.national());
}

Session::~Session() { program_.core.run_exit_path(0); }

std::optional<EngineFailure> Session::guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    // As the programs' exit path after a halt: every file is closed, here
    // while the declarations of an open cut short still exist.
    try {
      program_.engine.close_all();
    } catch (const std::runtime_error&) {
    }
    return EngineFailure{e.text, e.error_code};
  }
  return std::nullopt;
}

namespace {

constexpr std::array<std::uint8_t, 4> options_signature = {0x86, 0xA7, 0x00, 0x00};

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

void load_national(platform::DosFiles& dos, const std::string& dir, NationalConfig& national) {
  std::vector<std::string> places{join(dir, "OPTIONS.CTL")};
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    for (std::size_t at = 0; at <= p.size();) {
      std::size_t end = p.find(':', at);
      if (end == std::string::npos) end = p.size();
      if (end > at) places.push_back(join(p.substr(at, end - at), "OPTIONS.CTL"));
      at = end + 1;
    }
  }
  for (const auto& place : places) {
    int h = dos.open(place, platform::mode::read | platform::mode::deny_write);
    if (h < 0) continue;
    std::array<std::uint8_t, 4> sig{};
    std::vector<std::uint8_t> block(national_block::size);
    if (dos.read(h, sig.data(), sig.size()) == static_cast<long>(sig.size()) && sig == options_signature) {
      long got = dos.read(h, block.data(), block.size());
      if (got > 0) national.apply_block(std::span<const std::uint8_t>(block).first(static_cast<std::size_t>(got)));
      if (got == static_cast<long>(block.size())) national.collate = true;
    }
    dos.close(h);
    return;
  }
}

}  // namespace kt::ktfile
