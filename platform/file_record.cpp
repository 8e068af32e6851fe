#include "platform/file_record.h"

namespace kt::platform {

FileRecorder::FileRecorder(const std::string& path) : out_(std::fopen(path.c_str(), "abe")) {}

FileRecorder::~FileRecorder() {
  if (out_ != nullptr) std::fclose(out_);
}

void FileRecorder::entry(char tag, std::uint64_t ino, std::uint64_t a, std::string_view bytes) {
  if (out_ == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(out_, "%c %llu %llu %zu\n", tag, static_cast<unsigned long long>(ino),
               static_cast<unsigned long long>(a), bytes.size());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out_);
  // Kept in the kernel at once, so that a run that ends by a signal leaves
  // its whole record.
  std::fflush(out_);
}

}  // namespace kt::platform
