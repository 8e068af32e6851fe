// What the progress line on the terminal's last row shows during a
// conversion: the phase, the census file in hand of all of them, its records
// done of its total, and during the key rebuild the keys done and how far the
// rebuild is. The converter tells it as it goes (an integer step per record);
// the renderer asks for the text only when it draws a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "keys/build_progress.h"

namespace kt::converters {

class RunProgress {
 public:
  enum class Phase { none, single_file, census_copy, census_keys, census_skipped };

  // A file converted on its own (PROFILE.DAT, DATAPRO.DAT), with what it is.
  void single_file(std::string name, std::string what);
  // Census file `number` (from 1) of `count` starts.
  void census_file(std::size_t number, std::size_t count, std::string name);
  // The census file in hand was found converted already and is skipped.
  void census_skipped();
  void set_total(std::uint64_t records) { total_ = records; }
  void record() { ++done_; }
  void keys(const keys::BuildProgress& p);
  void finish() { phase_ = Phase::none; }

  Phase phase() const { return phase_; }
  // The progress line; empty when no conversion is under way.
  std::string line() const;

 private:
  Phase phase_ = Phase::none;
  std::string name_, what_;
  std::size_t number_ = 0, count_ = 0;
  std::uint64_t done_ = 0, total_ = 0;
  keys::BuildProgress keys_;
};

// A count with thousands separated by commas: 1,234,567.
std::string grouped(std::uint64_t n);

}  // namespace kt::converters
