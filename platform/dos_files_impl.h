// The state behind DosFiles: the handle table and the process's sharing state.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_open_file.h"
#include "platform/dos_files_sharing.h"
#include "platform/unique_fd.h"

namespace kt::platform {

struct DosFiles::Impl {
  // Handles 0 to 4 are the standard devices on DOS; files start at 5, and
  // the table has the 255 entries the run time asks DOS for.
  static constexpr int kFirstHandle = 5;
  static constexpr int kHandleCount = 255;

  // Declared first so that it outlives the open files that point into it.
  detail::ShareTable shares;
  std::array<std::shared_ptr<detail::OpenFile>, kHandleCount> handles;
  // The name each handle's file was opened under, for the reports of failures.
  std::array<std::string, kHandleCount> names;

  detail::OpenFile* file(int handle) const {
    if (handle < 0 || handle >= kHandleCount) return nullptr;
    return handles[static_cast<std::size_t>(handle)].get();
  }
  int free_handle() const {
    for (int h = kFirstHandle; h < kHandleCount; ++h) {
      if (!handles[static_cast<std::size_t>(h)]) return h;
    }
    return -1;
  }

  // Why a request failed: the DOS error and the extended error.
  struct Failure {
    std::uint16_t error = 0;
    std::uint16_t extended = 0;
  };

  // Gives the descriptor `fd` of a regular file (described by `st`) the
  // handle `handle`, admitting it under the sharing rules; on failure the
  // descriptor is closed and `why` says why.
  bool install(int handle, UniqueFd fd, const struct stat& st, std::uint8_t access,
               std::uint8_t sharing, Failure& why);
  // Closes an open file whose last handle went: releases its locks, flushes
  // it when it was written. False (with errno in err) when the flush failed.
  bool finish(std::shared_ptr<detail::OpenFile> file, int& err);
  // Whether another process of this system has the file at `path` open.
  bool open_elsewhere(const std::string& path);
};

}  // namespace kt::platform
