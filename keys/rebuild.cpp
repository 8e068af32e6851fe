#include "keys/rebuild.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "files/data_format.h"
#include "files/file_name.h"
#include "keys/build_gather.h"
#include "keys/build_io.h"
#include "keys/build_relay.h"
#include "keys/build_tree.h"
#include "keys/key_tree.h"

namespace kt::keys {
namespace {

using files::FileVar;
using files::KeyDecl;
using files::KeyHeader;

// The header as it stands before the tree is written.
KeyHeader prepared_header(const KeyDecl& key) {
  KeyHeader h;
  h.root = 1;
  h.entry_count = 0;
  h.node_count = 0;
  h.last_leaf = 1;
  h.first_record = 0;
  h.last_record = 0;
  h.attr = static_cast<std::uint8_t>(key.attr | (key.is_index() ? 1 : 0));
  h.capacity = KeyHeader::capacity_for(key.length());
  h.components = static_cast<std::uint8_t>(key.components.size());
  h.entry_size = static_cast<std::uint16_t>(key.length() + 4);
  h.depth = 0;
  return h;
}

// One key being rebuilt, from its gather to its reopening.
struct KeyJob {
  // The DOS services its key file and run file go through: the program's
  // own on one thread, else services of the key's own, which ask the
  // program's critical-error handler through the relay.
  std::unique_ptr<platform::DosFiles> own_dos;
  std::unique_ptr<BuildFiles> own_files;
  BuildFiles* files = nullptr;
  std::size_t k = 0;
  const KeyDecl* key = nullptr;
  std::string key_path;
  std::string report_path;  // the key file as it is spelled on disk
  KeyHeader header;
  bool skip_blank = false;  // records whose value is all blank get no entry
  bool reported = false;    // a unique key: its duplicates are reported
  std::unique_ptr<EntrySorter> sorter;
  std::vector<std::uint8_t> value;
  int handle = -1;  // of the new key file
  std::vector<Duplicate> found;
  RebuildResult result;

  void fail(int code, const platform::DosFiles::Failure& why = {}) {
    if (result.failed) return;
    result.failed = true;
    result.code = code;
    result.why = why;
  }
};

void take_chunk(KeyJob& job, const KeyCoder& coder, const SlotChunk& chunk) {
  if (job.result.failed) return;
  const std::size_t data = chunk.record_length - files::record::prefix_size;
  platform::DosFiles::Failure why;
  int code = failure_of([&] {
    for (std::size_t i = 0; i < chunk.slots; ++i) {
      const std::uint8_t* rec = chunk.slot(i);
      if (files::record::is_deleted(rec[files::record::off_status])) continue;
      coder.build(*job.key, std::span(rec + files::record::prefix_size, data), job.value);
      if (job.skip_blank && all_blank(*job.key, job.value)) continue;
      job.sorter->add(chunk.first + static_cast<std::uint32_t>(i), job.value);
    }
  }, &why);
  if (code != 0) job.fail(code, why);
}

// The sorted entries into the new key file, which is closed after.
void write_tree(KeyJob& job) {
  BuildFiles& files = *job.files;
  std::optional<DuplicateScan> scan;
  platform::DosFiles::Failure why;
  int code = failure_of([&] {
    if (job.reported) scan.emplace(job.key->length());
    job.sorter->finish();
    job.result.runs = job.sorter->runs();
    TreeWriter tree(files, job.handle, job.header, job.sorter->count());
    while (const std::uint8_t* e = job.sorter->next()) {
      if (scan && scan->see(e)) job.result.duplicates = true;
      tree.add(e);
    }
    tree.finish();
    job.sorter->discard();
    int h = job.handle;
    job.handle = -1;
    files.close(h);
  }, &why);
  if (scan) job.found = scan->found();
  if (code != 0) {
    job.fail(code, why);
    if (job.handle >= 0) files.close_quietly(job.handle);
    job.handle = -1;
  }
  job.sorter.reset();
}

// Runs `work` on the calling thread, or on `threads` threads of its own (as
// many as can be had) while the calling thread answers their requests.
template <typename Work>
void on_threads(unsigned threads, BuildRelay& relay, Work work) {
  WorkerPool pool(relay);
  for (unsigned t = 0; t < threads && threads > 1; ++t)
    if (!pool.start(work)) break;
  if (pool.size() == 0) work();
  pool.join();
}

// While it lives, the program's own services ask the critical-error handler
// through the relay, as the workers' do.
class RelayedHandler {
 public:
  RelayedHandler(platform::DosFiles& dos, BuildRelay& relay) : dos_(dos), own_(dos.critical_error_handler()) {
    dos_.set_critical_error_handler(relay.handler());
  }
  ~RelayedHandler() { dos_.set_critical_error_handler(std::move(own_)); }
  RelayedHandler(const RelayedHandler&) = delete;
  RelayedHandler& operator=(const RelayedHandler&) = delete;

 private:
  platform::DosFiles& dos_;
  platform::CriticalErrorHandler own_;
};

std::size_t first_failed(const std::vector<KeyJob>& jobs) {
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].result.failed) return i;
  return jobs.size();
}

// Keys from `cut` on are given up: their run files go, their memory too.
void give_up_from(std::vector<KeyJob>& jobs, std::size_t cut) {
  for (std::size_t i = cut; i < jobs.size(); ++i) jobs[i].sorter.reset();
}

}  // namespace

std::string run_file_path(const std::string& key_path) {
  std::string ext = files::names::extension_of(key_path);
  if (ext.size() < 2) return files::names::replace_extension(key_path, ".W");
  ext[1] = 'W';
  return files::names::replace_extension(key_path, ext);
}

std::vector<RebuildResult> rebuild_keys(files::KeyFiles& key_files, const KeyCoder& coder, FileVar& file,
                                        std::span<const std::size_t> ks, DuplicatesReport& report,
                                        const RebuildLimits& limits, unsigned threads, BuildTicker* ticker) {
  platform::DosFiles& dos = key_files.io().dos();
  // One way for a failure a person can mend whatever the number of threads:
  // the prompt on this thread, an Abort carried out once every thread of the
  // rebuild has stopped.
  BuildRelay relay(dos.critical_error_handler());
  std::optional<RelayedHandler> relayed(std::in_place, dos, relay);
  BuildFiles files(dos, &relay.stopping());
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), ks.size()));
  const std::uint64_t expected = file.fcb.hdr.record_count - file.fcb.hdr.deleted_count;

  // Each key leaves the open-file table while its file is replaced. A key
  // that cannot be rebuilt ends the list: those after it stay as they are.
  std::vector<KeyJob> jobs;
  jobs.reserve(ks.size());
  for (std::size_t k : ks) {
    KeyJob& job = jobs.emplace_back();
    const KeyDecl& key = file.decl().keys[k];
    job.k = k;
    job.key = &key;
    key_files.close(file, k);
    if (key.length() > max_key_length) {
      job.fail(err::invalid_key_declaration);
      break;
    }
    job.key_path = files::KeyFiles::path_for(file.fcb.path, file.decl(), k);
    job.header = prepared_header(key);
    job.skip_blank = (key.attr & key_flag::blank_entry) == 0;
    job.reported = !key.is_index() && (key.attr & key_flag::duplicates) == 0;
    platform::DosFiles::Failure why;
    int code = failure_of([&] {
      job.files = &files;
      if (threads > 1) {
        job.own_dos = std::make_unique<platform::DosFiles>();
        job.own_dos->set_critical_error_handler(relay.handler());
        job.own_dos->set_faults(dos.faults());
        job.own_dos->set_recorder(dos.recorder());
        if (dos.refuses_changes()) job.own_dos->refuse_changes();
        job.own_files = std::make_unique<BuildFiles>(*job.own_dos, &relay.stopping());
        job.files = job.own_files.get();
      }
      job.value.resize(key.length());
      job.sorter = std::make_unique<EntrySorter>(*job.files, run_file_path(job.key_path), job.header.entry_size, expected,
                                                 limits.work_list, limits.merge_budget, limits.sort);
    }, &why);
    if (code != 0) {
      job.fail(code, why);
      break;
    }
  }

  // The one pass over the records, each key sorting its own entries.
  std::size_t gathering = first_failed(jobs);
  platform::DosFiles::Failure read_why;
  int read_code = gather_slots(files, file, gathering, threads, relay,
                               [&](std::size_t j, const SlotChunk& c) { take_chunk(jobs[j], coder, c); }, ticker,
                               &read_why);
  if (read_code != 0)
    for (std::size_t j = 0; j < gathering; ++j) jobs[j].fail(read_code, read_why);

  // The key files are created in order; the trees are written in parallel.
  std::size_t cut = first_failed(jobs);
  for (std::size_t j = 0; j < cut; ++j) {
    platform::DosFiles::Failure why;
    int code = failure_of([&] { jobs[j].handle = jobs[j].files->create(jobs[j].key_path); }, &why);
    if (code != 0) {
      jobs[j].fail(code, why);
      cut = j;
      break;
    }
    // The report names the key file as it is spelled on disk.
    const std::string on_disk = key_files.io().dos().qualify(jobs[j].key_path);
    jobs[j].report_path = on_disk.empty() ? jobs[j].key_path : on_disk;
  }
  give_up_from(jobs, cut);
  std::atomic<std::size_t> next{0};
  on_threads(static_cast<unsigned>(std::min<std::size_t>(threads, cut)), relay, [&] {
    for (std::size_t j; (j = next.fetch_add(1)) < cut;) write_tree(jobs[j]);
  });
  // Every thread has stopped: an Abort ends the program now.
  relayed.reset();
  relay.rethrow_abort();

  // Key after key: its duplicates reported, its file opened again.
  std::vector<RebuildResult> results;
  for (KeyJob& job : jobs) {
    if (!job.result.failed) {
      platform::DosFiles::Failure why;
      int code = failure_of([&] { report.report(job.report_path, job.found); }, &why);
      if (code != 0) job.fail(code, why);
    } else {
      // The failing key's report goes as far as its rebuild got.
      failure_of([&] { report.report(job.report_path, job.found); });
    }
    if (job.result.failed) {
      results.push_back(job.result);
      break;
    }
    // The records were read straight from the data file, so the record
    // buffer holds what it held before; the file has no current record now.
    file.fcb.current = 0;
    job.result.code = key_files.open(file, job.k, files::op::build, file.fcb.is_read_only());
    results.push_back(job.result);
  }
  return results;
}

RebuildResult rebuild_key(files::KeyFiles& key_files, const KeyCoder& coder, FileVar& file, std::size_t k,
                          DuplicatesReport& report, const RebuildLimits& limits) {
  const std::size_t ks[] = {k};
  return rebuild_keys(key_files, coder, file, ks, report, limits, 1).front();
}

}  // namespace kt::keys
