// The entries of a key being rebuilt, in entry order. Entries (record number,
// then key value, as in the key file) are appended to a work list in record
// order; a full work list is sorted and written to the run file as a run, and
// at the end the runs are merged through a heap, each run read sequentially
// through its own buffer. Entries that fit the work list never touch a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "keys/build_io.h"
#include "keys/entry_order.h"

namespace kt::keys {

// The most entries the work list holds before it is written as a run.
inline constexpr std::size_t work_list_ceiling = 65535;

class EntrySorter {
 public:
  // `expected`: how many entries may come (the data file's record count), so
  // the work list is sized once. `merge_budget`: bytes of run buffers in all.
  // `sort` puts a full work list in order.
  EntrySorter(BuildFiles& files, std::string run_path, std::size_t entry_size, std::uint64_t expected,
              std::size_t ceiling = work_list_ceiling, std::size_t merge_budget = 1 << 20,
              WorkListSort sort = radix_order);
  ~EntrySorter();
  EntrySorter(const EntrySorter&) = delete;
  EntrySorter& operator=(const EntrySorter&) = delete;

  void add(std::uint32_t record, std::span<const std::uint8_t> value);
  // After the last add: sorts the work list, or writes it as the last run
  // and prepares the merge.
  void finish();
  // The next entry in order (entry size bytes, valid until the next call),
  // or null after the last one.
  const std::uint8_t* next();

  std::uint64_t count() const { return count_; }
  std::size_t runs() const { return runs_.size(); }
  // Closes and deletes the run file, if there is one.
  void discard();

 private:
  struct Run {
    std::uint64_t offset;  // of the run's next entry not yet taken
    std::uint32_t left;    // unread entries
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0;    // next entry in the buffer
    std::size_t end = 0;   // bytes in the buffer
    std::uint64_t head = 0;  // first eight value bytes of the next entry
  };

  void sort_work_list();
  void write_run();
  void start_merge();
  bool fill(Run& run);
  const std::uint8_t* current(const Run& run) const { return run.buffer.data() + run.at; }
  void take_head(Run& run) const { run.head = value_word(current(run) + 4, entry_size_ - 4, 0); }
  bool heap_less(std::size_t a, std::size_t b) const;
  void sift_down(std::size_t i);

  BuildFiles& files_;
  std::string run_path_;
  std::size_t entry_size_;
  std::size_t ceiling_;
  std::size_t merge_budget_;
  WorkListSort sort_;
  std::uint64_t count_ = 0;

  std::vector<std::uint8_t> work_;     // work list entries
  std::vector<std::uint32_t> order_;   // the work list's entries in entry order
  std::size_t in_work_ = 0;
  std::size_t taken_ = 0;              // in-memory order: entries returned

  int run_handle_ = -1;
  std::uint64_t run_end_ = 0;
  std::vector<Run> runs_;
  std::vector<std::size_t> heap_;      // runs with entries left, least current entry first
  bool merging_ = false;
  bool handed_out_ = false;  // the heap's least entry was returned and is not yet consumed
};

}  // namespace kt::keys
