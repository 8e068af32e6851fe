/*
 * Keeps the latest phase and counts as the conversion reports them and builds the text only in
 * line(). census_file comes first for each census file, since the later phases reuse its number,
 * count and name.
 */
#include "converters/common/run_progress.h"

#include <cmath>

namespace kt::converters {

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left are a multiple of three: 1234567 gets one
    // with 6 left and one with 3. The test on i keeps 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void RunProgress::single_file(std::string name, std::string what) {
  phase_ = Phase::single_file;
  name_ = std::move(name);
  what_ = std::move(what);
}

void RunProgress::census_file(std::size_t number, std::size_t count, std::string name) {
  phase_ = Phase::census_copy;
  number_ = number;
  count_ = count;
  name_ = std::move(name);
  // Clears the previous file's counts, so set_total must follow this call.
  done_ = total_ = 0;
  keys_ = {};
}

void RunProgress::census_skipped() { phase_ = Phase::census_skipped; }

void RunProgress::keys(const keys::BuildProgress& p) {
  phase_ = Phase::census_keys;
  keys_ = p;
}

std::string RunProgress::line() const {
  const std::string file = "Census file " + std::to_string(number_) + " of " + std::to_string(count_) + ", " + name_;
  switch (phase_) {
    case Phase::none: return {};
    case Phase::single_file: return "Converting " + name_ + " (" + what_ + ")";
    case Phase::census_copy: return file + ": record " + grouped(done_) + " of " + grouped(total_);
    case Phase::census_keys: {
      // Rounded down, so 0.999 shows 99 and not 100.
      const int percent = static_cast<int>(std::floor(keys_.fraction() * 100.0));
      return file + ": rebuilding " + std::to_string(keys_.keys_total) + " key files, " + std::to_string(percent) +
             "% done";
    }
    case Phase::census_skipped: return file + ": already converted, skipped";
  }
  return {};
}

}  // namespace kt::converters
