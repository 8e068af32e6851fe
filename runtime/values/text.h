// Texts as the conversions pass them: a view of characters in place, and a
// fixed buffer for the texts a conversion makes (no heap memory).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kt::values {

struct TextView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  std::uint8_t operator[](std::size_t i) const { return data[i]; }
  std::string str() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// Up to 255 characters of a string value, plus room for a sign and a point
// around the digits of a deformatted picture.
class TextBuf {
 public:
  static constexpr std::size_t capacity = 260;

  TextView view() const { return TextView{bytes_.data(), size_}; }
  std::size_t size() const { return size_; }
  // The bytes not yet written read as 0, as in a fresh buffer.
  std::uint8_t* data() {
    zero_to(capacity);
    return bytes_.data();
  }
  void clear() { size_ = 0; }
  void resize(std::size_t n) {
    size_ = std::min(n, capacity);
    zero_to(size_);
  }
  void push_back(std::uint8_t c) {
    if (size_ < capacity) bytes_[size_++] = c;
    written_ = std::max(written_, size_);
  }
  void assign(TextView t) {
    size_ = std::min(t.size, capacity);
    std::copy_n(t.data, size_, bytes_.data());
    written_ = std::max(written_, size_);
  }
  void assign(std::string_view s) {
    size_ = std::min(s.size(), capacity);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(s.data()), size_, bytes_.data());
    written_ = std::max(written_, size_);
  }

 private:
  // Bytes from `written_` on were never written: they are cleared only when
  // they become visible, so that a buffer costs nothing to make.
  void zero_to(std::size_t n) {
    if (n <= written_) return;
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(written_), bytes_.begin() + static_cast<std::ptrdiff_t>(n),
              std::uint8_t{0});
    written_ = n;
  }

  std::array<std::uint8_t, capacity> bytes_;
  std::size_t size_ = 0;
  std::size_t written_ = 0;  // bytes before this may hold written characters
};

inline TextView view_of(std::string_view s) {
  return TextView{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace kt::values
