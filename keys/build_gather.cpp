#include "keys/build_gather.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace kt::keys {
namespace {

constexpr std::size_t chunk_bytes = 1024 * 1024;
// Chunks read ahead of the slowest worker.
constexpr std::size_t chunks_in_flight = 8;

class SlotReader {
 public:
  SlotReader(BuildFiles& files, const files::FileVar& file) : files_(files), file_(file) {
    const auto& hdr = file.fcb.hdr;
    length_ = hdr.record_length;
    per_chunk_ = std::max<std::size_t>(1, chunk_bytes / length_);
  }

  void start() { files_.seek_to(file_.fcb.handle, file_.fcb.hdr.data_offset); }

  // The next slots into `c`; false after the last slot. Throws BuildFailure.
  bool next(SlotChunk& c) {
    const std::uint32_t count = file_.fcb.hdr.record_count;
    if (slot_ > count) return false;
    c.record_length = length_;
    c.first = slot_;
    c.slots = std::min<std::size_t>(per_chunk_, count - slot_ + 1);
    c.bytes.resize(per_chunk_ * length_);
    std::span<std::uint8_t> want(c.bytes.data(), c.slots * length_);
    if (files_.read_some(file_.fcb.handle, want) != want.size()) throw BuildFailure{err::invalid_data_file};
    slot_ += static_cast<std::uint32_t>(c.slots);
    return true;
  }

 private:
  BuildFiles& files_;
  const files::FileVar& file_;
  std::size_t length_ = 0;
  std::size_t per_chunk_ = 1;
  std::uint32_t slot_ = 1;
};

// The chunks between the reading thread and the workers: a ring the reader
// fills in order, each chunk held until every worker has taken it. The
// reader's waits answer the workers' disk-error prompts.
class ChunkRing {
 public:
  ChunkRing(unsigned workers, BuildRelay& relay)
      : ring_(chunks_in_flight), left_(chunks_in_flight, 0), workers_(workers), relay_(relay),
        lock_(relay.lock()), changed_(relay.changed()) {}

  // The chunk to fill as number i, once every worker is done with what it held.
  SlotChunk& to_fill(std::size_t i) {
    std::unique_lock hold(lock_);
    relay_.wait(hold, [&] { return left_[i % ring_.size()] == 0; });
    return ring_[i % ring_.size()];
  }
  void publish() {
    std::lock_guard hold(lock_);
    left_[published_ % ring_.size()] = workers_;
    ++published_;
    changed_.notify_all();
  }
  void end() {
    std::lock_guard hold(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  // Chunk number i, or null when the reader ended before it.
  const SlotChunk* take(std::size_t i) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return published_ > i || ended_; });
    return published_ > i ? &ring_[i % ring_.size()] : nullptr;
  }
  void taken(std::size_t i) {
    std::lock_guard hold(lock_);
    if (--left_[i % ring_.size()] == 0) changed_.notify_all();
  }

 private:
  std::vector<SlotChunk> ring_;
  std::vector<unsigned> left_;
  unsigned workers_;
  BuildRelay& relay_;
  std::mutex& lock_;
  std::condition_variable& changed_;
  std::size_t published_ = 0;
  bool ended_ = false;
};

void tell(BuildTicker* ticker, const SlotChunk& chunk) {
  if (ticker) ticker->read(chunk.first + chunk.slots - 1);
}

int gather_here(SlotReader& reader, std::size_t jobs, const TakeChunk& take, BuildTicker* ticker,
                platform::DosFiles::Failure* why) {
  SlotChunk chunk;
  return failure_of([&] {
    reader.start();
    while (reader.next(chunk)) {
      for (std::size_t j = 0; j < jobs; ++j) take(j, chunk);
      tell(ticker, chunk);
    }
  }, why);
}

}  // namespace

int gather_slots(BuildFiles& files, const files::FileVar& file, std::size_t jobs, unsigned threads,
                 BuildRelay& relay, const TakeChunk& take, BuildTicker* ticker, platform::DosFiles::Failure* why) {
  if (jobs == 0) return 0;
  SlotReader reader(files, file);
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), jobs));
  if (workers <= 1) return gather_here(reader, jobs, take, ticker, why);

  ChunkRing ring(workers, relay);
  WorkerPool pool(relay);
  auto work = [&](unsigned w) {
    for (std::size_t i = 0;; ++i) {
      const SlotChunk* chunk = ring.take(i);
      if (chunk == nullptr) return;
      for (std::size_t j = w; j < jobs; j += workers) take(j, *chunk);
      ring.taken(i);
    }
  };
  for (unsigned w = 0; w < workers; ++w) {
    if (!pool.start([&work, w] { work(w); })) {
      // No thread to be had: nothing was read yet, so the pass runs here.
      ring.end();
      pool.join();
      return gather_here(reader, jobs, take, ticker, why);
    }
  }
  int code = failure_of([&] {
    reader.start();
    for (std::size_t i = 0;; ++i) {
      SlotChunk& chunk = ring.to_fill(i);
      relay.serve_pending();
      if (!reader.next(chunk)) break;
      tell(ticker, chunk);
      ring.publish();
    }
  }, why);
  ring.end();
  pool.join();
  return code;
}

}  // namespace kt::keys
