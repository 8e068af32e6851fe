/*
 * Translates between names and the services and errnos they stand for, and builds a set of faults
 * from a text. The parser arms a local object item by item and hands it back only once the whole
 * text has parsed, so one bad item discards the earlier ones too.
 */
#include "platform/file_faults.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kt::platform {

namespace {

// Indexed by the enum value in both directions, so the order must follow FileService; the
// assertion below checks the size, not the order.
constexpr std::string_view service_names[] = {"open", "create", "close", "read", "write",
                                              "seek", "remove", "rename", "attributes", "directory"};
static_assert(std::size(service_names) == static_cast<std::size_t>(FileService::count));

struct NamedErrno {
  std::string_view name;
  int value;
};
constexpr NamedErrno errno_names[] = {
    {"EROFS", EROFS}, {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},       {"EMFILE", EMFILE},
    {"ENXIO", ENXIO}, {"ENODEV", ENODEV}, {"EDQUOT", EDQUOT}, {"ENOMEDIUM", ENOMEDIUM}, {"EPERM", EPERM},
};

}  // namespace

std::string_view service_name(FileService s) { return service_names[static_cast<std::size_t>(s)]; }

namespace {

std::optional<FileService> service_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(service_names); ++i)
    if (service_names[i] == name) return static_cast<FileService>(i);
  return std::nullopt;
}

std::optional<int> errno_named(std::string_view name) {
  for (const auto& e : errno_names)
    if (e.name == name) return e.value;
  return std::nullopt;
}

}  // namespace

// Looked up afresh on each call, so creating or removing the file takes effect at the next counted
// call.
bool FileFaults::flag_set(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::optional<FileFaults> FileFaults::from_spec(const std::string& spec) {
  FileFaults faults;
  std::string_view rest(spec);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (item.empty()) continue;
    // Splitting at the outermost colons lets a flag path hold colons itself:
    // "read:while=/tmp/a:b:EIO" gives read, "while=/tmp/a:b" and EIO. A ";" in a path would still
    // end the item.
    const auto first = item.find(':');
    const auto last = item.rfind(':');
    if (first == std::string_view::npos || last == first) return std::nullopt;
    const auto service = service_named(item.substr(0, first));
    auto err = errno_named(item.substr(last + 1));
    if (item.substr(last + 1) == "SHORT" && (service == FileService::read || service == FileService::write))
      err = short_transfer;
    const std::string_view when = item.substr(first + 1, last - first - 1);
    if (!service || !err || when.empty()) return std::nullopt;
    if (when.substr(0, 6) == "while=") {
      faults.fail_while_file(*service, std::string(when.substr(6)), *err);
      continue;
    }
    long n = 0;
    for (char c : when) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n <= 0) return std::nullopt;
    // The object is new and has counted no calls, so n is the absolute call number; a later
    // numbered item for the same service replaces this one.
    faults.fail_call(*service, n, *err);
  }
  return faults;
}

}  // namespace kt::platform
