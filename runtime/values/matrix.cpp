// The 18 by 18 conversion matrix. Each cell reads its source as the
// destination's kind takes it and writes the destination.
#include <array>
#include <utility>

#include "runtime/values/convert.h"
#include "runtime/values/decimal.h"
#include "runtime/values/values.h"

namespace kt::values {

namespace {

template <int S, int D>
void cell(Values& v, Descriptor& s, Descriptor& d) {
  if constexpr (cls::is_decimal(D)) {
    if constexpr (cls::is_decimal(S)) {
      // Same digits: the packed bytes are copied, whatever their nibbles hold.
      if (s.i == d.i && s.d == d.d) {
        put_decimal(v, d, S == cls::decimal_value ? s.value.data() : s.addr);
        return;
      }
    }
    std::array<std::uint8_t, 256> packed{};
    pack_decimal(real_of(v, s), d.i, d.d, packed.data());
    put_decimal(v, d, packed.data());
  } else if constexpr (cls::is_real(D)) {
    put_real(v, d, real_of(v, s));
  } else if constexpr (cls::is_long(D)) {
    put_long(v, d, long_of(v, s));
  } else if constexpr (cls::is_short(D)) {
    put_short(v, d, short_of(v, s));
  } else if constexpr (cls::is_byte(D)) {
    put_byte(v, d, byte_of(v, s));
  } else if constexpr (!cls::is_picture(D)) {
    // Strings and plain screen fields take characters; a picture source is
    // copied as it is formatted.
    TextBuf buf;
    put_text(v, d, text_of(v, s, buf));
  } else if constexpr (cls::is_numeric(S)) {
    TextBuf buf;
    put_formatted(v, d, text_of(v, s, buf));
  } else if constexpr (cls::is_picture(S)) {
    TextBuf buf;
    put_formatted(v, d, number_source_text(v, s, buf));
  } else {
    // Strings into a picture destination are not formatted.
    TextBuf buf;
    put_text(v, d, text_of(v, s, buf));
  }
}

template <int S, std::size_t... D>
constexpr std::array<Routine, cls::count> make_row(std::index_sequence<D...>) {
  return {&cell<S, static_cast<int>(D)>...};
}

template <std::size_t... S>
constexpr Matrix make_matrix(std::index_sequence<S...>) {
  return {make_row<static_cast<int>(S)>(std::make_index_sequence<cls::count>{})...};
}

constexpr Matrix matrix = make_matrix(std::make_index_sequence<cls::count>{});

}  // namespace

const Matrix& conversion_matrix() { return matrix; }

void convert(Values& v, Descriptor& source, Descriptor& destination) {
  matrix[source.cls][destination.cls](v, source, destination);
}

}  // namespace kt::values
