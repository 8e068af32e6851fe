// Clock, speaker and the machine facts the run time reports.
#pragma once

#include <cstdint>

namespace kt::platform {

struct DateTime {
  int year, month, day;              // month 1-12, day 1-31
  int hour, minute, second, hundredths;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time. The calendar is worked out once a second, the
  // hundredths every time.
  virtual DateTime now() const;
  virtual std::uint32_t ticks() const;  // 18.2 a second, monotonic
  virtual void sleep_hundredths(int h) const;

 private:
  mutable std::int64_t second_ = -1;  // the second `calendar_` was made for
  mutable DateTime calendar_{};
};

// A clock that stands still unless advanced (tests).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime t) : t_(t) {}
  DateTime now() const override { return t_; }
  std::uint32_t ticks() const override { return ticks_; }
  void sleep_hundredths(int) const override {}
  void set(DateTime t) { t_ = t; }
  void set_ticks(std::uint32_t t) { ticks_ = t; }

 private:
  DateTime t_;
  std::uint32_t ticks_ = 0;
};

// The machine the run time reports: DOS 5.0 on an AT-class machine; the
// processor and co-processor as the operating system describes the host.
struct MachineInfo {
  int dos_major = 5, dos_minor = 0;
  std::uint8_t model_byte = 0xFC;  // PC-AT
  int processor = 386;             // 86, 286, or 386 for an 80386 and later
  bool coprocessor = true;

  // What the operating system says of this machine: every processor it runs
  // on is of the 80386's class or later; the co-processor is there unless the
  // processor's flags (x86) say otherwise.
  static MachineInfo of_host();
};

// Free memory as the operating system reports it: the largest block the
// process could still take (the memory available, within its address-space
// limit) and the total available.
struct FreeMemory {
  unsigned long largest = 0, total = 0;
};
FreeMemory free_memory();

}  // namespace kt::platform
