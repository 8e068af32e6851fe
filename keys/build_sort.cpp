/*
 * Sorts fixed-size entries in memory, or through a run file when they exceed the work list, and
 * hands them out one at a time. Callers add the entries, call finish once, then call next until it
 * returns null. Whether a run file was opened decides the mode: next walks order_ over the work
 * list, or takes the least entry from a heap of indexes into runs_. The run file must stay open
 * until the merge is drained, since buffers are refilled from it.
 */
#include "keys/build_sort.h"

#include <algorithm>
#include <cstring>

#include "keys/build_io.h"

namespace kt::keys {
namespace {

constexpr std::size_t run_write_chunk = 64 * 1024;

}  // namespace

EntrySorter::EntrySorter(BuildFiles& files, std::string run_path, std::size_t entry_size,
                         std::uint64_t expected, std::size_t ceiling, std::size_t merge_budget, WorkListSort sort)
    : files_(files),
      run_path_(std::move(run_path)),
      entry_size_(entry_size),
      ceiling_(ceiling),
      merge_budget_(merge_budget),
      sort_(sort) {
  // With 1000 expected, 1000 slots are set aside; with 200000 and a ceiling of 65535, 65535 are.
  // If more entries come than expected, add() grows the list.
  std::size_t slots = static_cast<std::size_t>(std::min<std::uint64_t>(expected, ceiling_));
  try {
    work_.resize(slots * entry_size_);
    order_.reserve(slots);
  } catch (const std::bad_alloc&) {
    throw BuildFailure{err::insufficient_memory};
  }
}

EntrySorter::~EntrySorter() { discard(); }

void EntrySorter::add(std::uint32_t record, std::span<const std::uint8_t> value) {
  // The run is written only when one more entry arrives, so exactly ceiling_ entries still stay in
  // memory and need no run file.
  if (in_work_ == ceiling_) write_run();
  std::size_t at = in_work_ * entry_size_;
  if (at + entry_size_ > work_.size()) {
    try {
      work_.resize(at + entry_size_);
    } catch (const std::bad_alloc&) {
      throw BuildFailure{err::insufficient_memory};
    }
  }
  std::uint8_t* e = work_.data() + at;
  // The record number is stored low byte first: 258 becomes 02 01 00 00.
  for (std::size_t i = 0; i < 4; ++i) e[i] = static_cast<std::uint8_t>(record >> (8 * i));
  std::memcpy(e + 4, value.data(), entry_size_ - 4);
  ++in_work_;
  ++count_;
}

void EntrySorter::sort_work_list() {
  try {
    order_.resize(in_work_);
    sort_(work_.data(), in_work_, entry_size_, order_.data());
  } catch (const std::bad_alloc&) {
    throw BuildFailure{err::insufficient_memory};
  }
}

// Sorts the work list, appends it to the run file (created on the first run)
// and empties it.
void EntrySorter::write_run() {
  sort_work_list();
  if (run_handle_ < 0) {
    run_handle_ = files_.create(run_path_);
    run_end_ = 0;
  }
  files_.seek_to(run_handle_, run_end_);
  std::vector<std::uint8_t> chunk;
  chunk.reserve(run_write_chunk);
  for (std::uint32_t i : order_) {
    const std::uint8_t* e = work_.data() + static_cast<std::size_t>(i) * entry_size_;
    chunk.insert(chunk.end(), e, e + entry_size_);
    // Writes as soon as another entry would not fit. With 24-byte entries that is after 2730 of
    // them, 65520 bytes.
    if (chunk.size() + entry_size_ > run_write_chunk) {
      files_.write_all(run_handle_, chunk);
      chunk.clear();
    }
  }
  files_.write_all(run_handle_, chunk);
  runs_.push_back(Run{run_end_, static_cast<std::uint32_t>(in_work_), {}});
  run_end_ += static_cast<std::uint64_t>(in_work_) * entry_size_;
  in_work_ = 0;
  order_.clear();
}

void EntrySorter::finish() {
  if (run_handle_ < 0) {
    sort_work_list();
    return;
  }
  // Once one run is on file the remainder must join it there, because the merge reads runs only.
  if (in_work_ > 0) write_run();
  start_merge();
}

void EntrySorter::start_merge() {
  // The work list is done with; its memory goes to the run buffers.
  std::vector<std::uint8_t>().swap(work_);
  std::vector<std::uint32_t>().swap(order_);
  // The budget is shared evenly and rounded down to whole entries: 1048576 bytes over 10 runs of
  // 24-byte entries give 4369 entries, 104856 bytes each. At least one entry is kept per run, so
  // very many runs can exceed the budget.
  std::size_t per_run = std::max<std::size_t>(1, merge_budget_ / runs_.size() / entry_size_) * entry_size_;
  heap_.clear();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    runs_[r].buffer.assign(per_run, 0);
    if (fill(runs_[r])) heap_.push_back(r);
  }
  // Builds the heap from the last parent up, so both subtrees are in order before their parent is
  // sifted.
  for (std::size_t i = heap_.size() / 2; i-- > 0;) sift_down(i);
  merging_ = true;
}

// Reads the run's next entries into its buffer; false when the run is used up.
bool EntrySorter::fill(Run& run) {
  if (run.left == 0) return false;
  std::size_t want = std::min<std::size_t>(run.buffer.size() / entry_size_, run.left) * entry_size_;
  // The runs share one handle, so the position must be set before each refill. next() has already
  // moved offset past the consumed entries.
  files_.seek_to(run_handle_, run.offset);
  std::size_t got = files_.read_some(run_handle_, std::span(run.buffer.data(), want));
  if (got != want) throw BuildFailure{err::invalid_data};
  run.at = 0;
  run.end = got;
  take_head(run);
  return true;
}

bool EntrySorter::heap_less(std::size_t a, std::size_t b) const {
  const Run& x = runs_[a];
  const Run& y = runs_[b];
  // The heads settle most comparisons as plain integers; entries whose heads are equal go to the
  // full comparison.
  if (x.head != y.head) return x.head < y.head;
  return compare_entry_bytes(current(x), current(y), entry_size_) < 0;
}

void EntrySorter::sift_down(std::size_t i) {
  for (;;) {
    std::size_t least = i, l = 2 * i + 1, r = l + 1;
    if (l < heap_.size() && heap_less(heap_[l], heap_[least])) least = l;
    if (r < heap_.size() && heap_less(heap_[r], heap_[least])) least = r;
    if (least == i) return;
    std::swap(heap_[i], heap_[least]);
    i = least;
  }
}

const std::uint8_t* EntrySorter::next() {
  if (!merging_) {
    if (taken_ == order_.size()) return nullptr;
    return work_.data() + static_cast<std::size_t>(order_[taken_++]) * entry_size_;
  }
  // The entry handed out last is consumed only now, so its bytes stay valid
  // until this call.
  if (handed_out_) {
    handed_out_ = false;
    Run& top = runs_[heap_[0]];
    top.at += entry_size_;
    top.offset += entry_size_;
    --top.left;
    if (top.at < top.end) {
      take_head(top);
    } else if (!fill(top)) {
      // The run is used up, so the last heap element takes its place. If it was the only one, the
      // pop leaves the heap empty and the merge ends.
      heap_[0] = heap_.back();
      heap_.pop_back();
    }
    if (!heap_.empty()) sift_down(0);
  }
  if (heap_.empty()) return nullptr;
  handed_out_ = true;
  return current(runs_[heap_[0]]);
}

void EntrySorter::discard() {
  // Makes a repeated call harmless, such as the destructor's after an explicit discard.
  if (run_handle_ < 0) return;
  int h = run_handle_;
  run_handle_ = -1;
  // The run file goes with the statement that wrote it: never flushed.
  files_.discard_quietly(h, run_path_);
}

}  // namespace kt::keys
