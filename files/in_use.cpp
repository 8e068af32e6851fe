/*
 * Reads a data file's header at open and settles what to do when it is marked in use. The read
 * loops: fetch and check the raw header, test the marks, then accept, repair or wait a step and
 * look again. Repair edits the same raw bytes that the loop decodes at the end, so the caller gets
 * the header as it now stands on disk. The file must already be open, with its handle and path in
 * the control block.
 */
#include "files/in_use.h"

#include "files/file_name.h"

namespace kt::files {

namespace {
constexpr std::uint16_t scramble_bits = fattr::owner_keyed | fattr::scrambled;
constexpr int wait_step = 100;  // hundredths of a second

// The in-use bit is ignored while this program holds the header lock, but a nonzero recovery
// marker counts even then.
bool marked(const DataHeader& h, const Fcb& fcb) {
  return ((h.attributes & fattr::in_use) != 0 && !fcb.holds_lock) || h.recovery != 0;
}
}  // namespace

// The lock is taken only during a rollback, and given back before the checks so that no error
// return leaves it held.
int HeaderAtOpen::read_raw(FileVar& file, Raw& raw) {
  Fcb& fcb = file.fcb;
  bool hold = fcb.op == op::rollback;
  if (hold) lock_.take(fcb);
  std::size_t got = io_.read_at(fcb.handle, 0, raw, fcb.path);
  if (hold) lock_.release(fcb);
  if (got < raw.size()) return err::invalid_data_file;
  DataHeader h = DataHeader::decode(raw);
  if (h.signature != data_signature) return err::invalid_data_file;
  if ((h.attributes & scramble_bits) != (file.decl().attributes & scramble_bits))
    return err::invalid_record_declaration;
  return 0;
}

int HeaderAtOpen::read(FileVar& file, Marked how, DataHeader& out) {
  Raw raw{};
  for (int seconds = 0;; ++seconds) {
    if (int code = read_raw(file, raw); code != 0) return code;
    out = DataHeader::decode(raw);
    // Repair runs only on a marked header; when it returns false the loop waits and then tries it
    // again.
    if (!marked(out, file.fcb) || how == Marked::accept || (how == Marked::repair && repair(file, raw))) break;
    wait(file, seconds);
  }
  out = DataHeader::decode(raw);
  note({});
  return 0;
}

bool HeaderAtOpen::repair(FileVar& file, Raw& raw) {
  Fcb& fcb = file.fcb;
  auto& dos = core_.dos();
  // With a transaction active here, the log is left alone and only the marks are cleared.
  if (!log_.active()) {
    std::string log = names::replace_extension(fcb.path, ".LOG");
    if (dos.find_first(log, 0)) {
      std::string real = dos.qualify(log);
      if (!real.empty()) log = real;
      // The log mode denies all sharing, so a log another program has open fails here and the
      // caller waits.
      int h = dos.open(log, io_.log_mode());
      if (h < 0) return false;
      std::array<std::uint8_t, file_log::head_size> head{};
      long got = dos.read(h, head.data(), head.size());
      dos.close(h);
      if (got == static_cast<long>(head.size())) {
        std::string main = path_field(head, file_log::off_main_path, head.size() - file_log::off_main_path);
        if (log_.rollback(main, log) != 0) return false;
        // The header as the rollback left it.
        if (int code = read_raw(file, raw); code != 0) core_.halt(fcb.path, code);
      }
    }
  }
  // The marks go from disk: the in-use bit, and the recovery marker, which
  // would otherwise keep every later implicit open of the file waiting.
  le::put16(raw, DataHeader::off_attributes,
            static_cast<std::uint16_t>(le::get16(raw, DataHeader::off_attributes) & ~fattr::in_use));
  le::put32(raw, DataHeader::off_recovery, 0);
  io_.write_at(fcb.handle, 0, raw, fcb.path);
  fcb.written = true;
  io_.commit(fcb.handle, fcb.path);
  return true;
}

void HeaderAtOpen::wait(FileVar& file, int seconds) {
  Fcb& fcb = file.fcb;
  // A lock kept through the sleep could stop the owner from rewriting its header.
  lock_.release(fcb);
  core_.poll_break();
  auto& keys = core_.platform().keys;
  if (!keys || keys->input_ended()) end_unattended(file);
  // The first pass (seconds = 0) sleeps silently, so a mark that goes within about a second shows
  // no note.
  if (seconds >= 1) {
    note("Waiting for " + fcb.path + ": another program has it in use. Ctrl+C, then Esc, stops.");
    core_.present(true);
  }
  core_.platform().clock->sleep_hundredths(wait_step);
  // The owner clears the mark on disk: the next look reads the disk, not
  // what this open read ahead before the wait.
  core_.dos().forget_read_ahead(fcb.handle);
}

void HeaderAtOpen::end_unattended(const FileVar& file) {
  note({});
  core_.end_program(err::user_aborted, err::user_aborted,
                    file.fcb.path +
                        " is marked in use by another program (or by one that stopped without finishing), "
                        "and the keys have ended, so nobody can stop the wait for it.\n" +
                        std::string(error_message(err::user_aborted)));
}

void HeaderAtOpen::note(const std::string& text) {
  if (auto& r = core_.platform().renderer) r->set_note(text);
}

}  // namespace kt::files
