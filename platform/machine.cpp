// The real clock: local date and time, and the PC's timer ticks.
#include "platform/machine.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace kt::platform {

namespace {

// The PC's timer runs at 1 193 180 Hz divided by 65 536: about 18.2 ticks a second.
constexpr long long tick_numerator = 1193180;
constexpr long long tick_denominator = 65536;

}  // namespace

DateTime Clock::now() const {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != second_) {
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    calendar_ = DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min,         local.tm_sec,     0};
    second_ = ts.tv_sec;
  }
  DateTime t = calendar_;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

std::uint32_t Clock::ticks() const {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds times the tick rate: exact enough and far from overflowing.
  long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  return static_cast<std::uint32_t>(ms * tick_numerator / (tick_denominator * 1000));
}

void Clock::sleep_hundredths(int h) const {
  if (h <= 0) return;
  timespec left{h / 100, static_cast<long>(h % 100) * 10000000L};
  // A signal cuts the sleep short; sleep on for what is left.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// A "Name:  value kB" line of /proc/meminfo, in bytes; 0 when missing.
unsigned long meminfo_bytes(const std::string& name) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  unsigned long value = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == name + ":") return value * 1024ul;
  }
  return 0;
}

}  // namespace

MachineInfo MachineInfo::of_host() {
  MachineInfo m;
#if defined(__i386__) || defined(__x86_64__)
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    m.coprocessor = (" " + line + " ").find(" fpu ") != std::string::npos;
    break;
  }
#endif
  return m;
}

FreeMemory free_memory() {
  FreeMemory f;
  f.total = meminfo_bytes("MemAvailable");
  f.largest = f.total;
  rlimit lim{};
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    f.largest = std::min(f.largest, static_cast<unsigned long>(lim.rlim_cur));
  return f;
}

}  // namespace kt::platform
