// Fuzz target: the keyboard decoder over any bytes of standard input (a
// terminal's escape sequences, a pipe's bytes), fed in pieces as reads
// deliver them, then to the end of the input. Every byte sequence gives key
// words or nothing; the decoder never holds more than a sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::platform::KeyDecoder decoder;
  std::size_t at = 0;
  // The first byte cuts the rest into reads of 1 to 16 bytes.
  const std::size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
  std::size_t keys = 0;
  while (at < size) {
    const std::size_t n = size - at < piece ? size - at : piece;
    decoder.feed(data + at, n);
    at += n;
    while (decoder.next_press()) ++keys;
  }
  decoder.flush_pending();
  while (decoder.next_press()) ++keys;
  if (decoder.pending() || decoder.has_key()) std::abort();  // the end of the input leaves nothing held
  if (keys > size) std::abort();                            // no byte makes two keys
  return 0;
}
