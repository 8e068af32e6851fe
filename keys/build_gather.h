// The one pass of BUILD over the data file: every slot read in order, a
// chunk of slots at a time, and each chunk handed to every key being rebuilt.
// On one thread the chunks go to the keys in turn; on more, each key belongs
// to one worker thread, which takes the chunks while the calling thread reads
// the next ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "files/file_var.h"
#include "keys/build_io.h"
#include "keys/build_progress.h"
#include "keys/build_relay.h"

namespace kt::keys {

// Consecutive slots of the data file: record prefix and data of each.
struct SlotChunk {
  std::vector<std::uint8_t> bytes;
  std::uint32_t first = 1;  // slot number of the first
  std::size_t slots = 0;
  std::size_t record_length = 0;

  const std::uint8_t* slot(std::size_t i) const { return bytes.data() + i * record_length; }
};

// Hands a chunk to key `job`; never throws (a key that fails notes it and
// ignores what follows).
using TakeChunk = std::function<void(std::size_t job, const SlotChunk& chunk)>;

// Reads every slot of the open data file `file` and hands each chunk to each
// of the `jobs` keys, in slot order for every key, on up to `threads` threads
// (key j on worker j mod threads). Returns 0, or the code of a failed read
// (the DOS error; 36 for a data file shorter than its record count; 8 when
// no memory is left for a chunk), after which no key gets more chunks.
// `ticker`, when given, is told the slots read after each chunk, on the
// calling thread. The workers wait on `relay`, and the calling thread answers
// their disk-error prompts there. `why`, when given, is set to the request
// that failed.
int gather_slots(BuildFiles& files, const files::FileVar& file, std::size_t jobs, unsigned threads,
                 BuildRelay& relay, const TakeChunk& take, BuildTicker* ticker = nullptr,
                 platform::DosFiles::Failure* why = nullptr);

}  // namespace kt::keys
