#include "keys/build.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "keys/build_io.h"
#include "runtime/core/error_table.h"

namespace kt::keys {
namespace {
constexpr const char* kBuildText = "ERROR IN BUILD";
}  // namespace

unsigned default_build_threads() {
  if (const char* v = std::getenv("KT_BUILD_THREADS")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    // The whole text must be a number of at least 1: "8" gives 8, "1000" is cut to 256, and "8x"
    // or "0" falls through to the processor count, which may itself be reported as 0.
    if (end != v && *end == '\0' && n >= 1) return static_cast<unsigned>(std::min<unsigned long>(n, 256));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The data file open (implicitly, without its key files, when
// it is closed) and no transaction log in the way. No statement of this
// system opens a file shared, so the exclusive-access rule always holds.
void Builder::prepare(files::FileVar& file) {
  Core& core = engine_.core();
  if (!file.fcb.is_open()) {
    engine_.open(file, files::Purpose::build, kBuildText);
    if (core.error_code() != err::ok) core.halt(file.fcb.is_open() ? file.fcb.path : kBuildText, core.error_code());
  }
  file.fcb.op = files::op::build;
  engine_.log_check(file.fcb.path);
}

int Builder::run(files::FileVar& file, const std::vector<std::size_t>& ks) {
  Core& core = engine_.core();
  core.clear_error();
  prepare(file);
  KeyCoder coder(core.national());
  DuplicatesReport report(core.dos(), file.fcb.path);
  bool duplicates = false;
  BuildTicker ticker(progress, ks.size(), file.fcb.hdr.record_count);
  const auto results = rebuild_keys(engine_.key_files(), coder, file, ks, report, limits, threads, &ticker);
  for (const RebuildResult& r : results) {
    ticker.key_done();
    duplicates = duplicates || r.duplicates;
    if (r.failed) {
      try {
        report.close();
      } catch (const BuildFailure&) {
      }
      // The halt reads the request that failed, on whichever thread it was.
      core.dos().take_failure(r.why);
      core.set_error(r.code);
      core.halt(kBuildText, r.code);
    }
    core.set_error(r.code);
  }
  try {
    report.close();
  } catch (const BuildFailure& f) {
    core.set_error(f.code);
    core.halt(kBuildText, f.code);
  }
  if (duplicates) core.set_error(err::duplicate_key);
  return core.error_code();
}

// Index keys are left out here, but the form below builds one when it is named.
int Builder::BUILD(files::FileVar& file) {
  std::vector<std::size_t> ks;
  const auto& keys = file.decl().keys;
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (!keys[k].is_index()) ks.push_back(k);
  return run(file, ks);
}

int Builder::BUILD(files::FileVar& file, std::size_t k) {
  if (k >= file.decl().keys.size()) {
    engine_.core().set_error(err::invalid_record_declaration);
    engine_.core().halt(kBuildText, err::invalid_record_declaration);
  }
  return run(file, {k});
}

}  // namespace kt::keys
