// How far a BUILD has got, for a progress display. The hook is told on the
// thread that runs BUILD: at the start, after every chunk of records the one
// pass reads for all the keys, and as each key file is finished, so it costs
// nothing next to the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kt::keys {

struct BuildProgress {
  std::size_t keys_done = 0;        // key files finished
  std::size_t keys_total = 0;       // key files this BUILD rebuilds
  std::uint64_t records_read = 0;   // slots of the data file read in the one pass for all the keys
  std::uint64_t records_total = 0;  // slots of the data file

  // How far the whole BUILD is, from 0 to 1: the pass over the records, then
  // 1 once every key file is written.
  double fraction() const {
    if (keys_total == 0 || keys_done >= keys_total) return 1.0;
    return records_total == 0 ? 0.0 : static_cast<double>(records_read) / static_cast<double>(records_total);
  }
};

// Empty: nobody is told.
using BuildProgressHook = std::function<void(const BuildProgress&)>;

// One BUILD's progress, passed to what does the work.
class BuildTicker {
 public:
  BuildTicker(const BuildProgressHook& hook, std::size_t keys, std::uint64_t records) : hook_(hook) {
    p_.keys_total = keys;
    p_.records_total = records;
    tell();
  }
  void read(std::uint64_t records_read) {
    p_.records_read = records_read;
    tell();
  }
  void key_done() {
    ++p_.keys_done;
    tell();
  }

 private:
  void tell() const {
    if (hook_) hook_(p_);
  }
  const BuildProgressHook& hook_;
  BuildProgress p_;
};

}  // namespace kt::keys
