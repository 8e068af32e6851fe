#include "tools/ktfile/reader.h"

#include "runtime/core/little_endian.h"

namespace kt::ktfile {

DataFile::DataFile(Session& session, const Schema& schema)
    : session_(session), schema_(schema),
      var_(schema.refusal.empty() ? schema.decl : files::FileDecl{}, schema.name.size()) {
  var_.set_name(schema.name);
}

DataFile::~DataFile() {
  if (var_.fcb.is_open()) session_.guarded([&] { session_.engine().CLOSE(var_); });
}

namespace {

// The codes with which OPEN refuses a key file.
bool key_file_refused(int code) {
  return code == err::key_file_must_be_rebuilt || code == err::invalid_key_file ||
         code == err::invalid_key_declaration || code == err::data_file_mismatch;
}

}  // namespace

std::string DataFile::open(bool records_only) {
  if (!schema_.refusal.empty()) return schema_.path + ": " + schema_.refusal;
  if (std::string refusal = open_refusal(session_.dos(), schema_); !refusal.empty()) return schema_.path + ": " + refusal;
  auto& engine = session_.engine();
  int code = 0;
  auto failure = session_.guarded([&] {
    engine.OPEN(var_);
    code = session_.core().error_code();
  });
  if (!failure && code != 0 && code != err::opened_read_only) {
    EngineFailure refused{schema_.path, code};
    if (records_only && key_file_refused(code)) {
      warning_ = refused.describe() + " at a key file; the records are read without the key files";
      var_.fcb.op = files::op::build;
      failure = session_.guarded([&] { engine.open(var_, files::Purpose::build); });
    } else {
      failure = refused;
    }
  }
  if (failure && failure->code == err::invalid_filename)
    return failure->describe() + ": the programs name their files with DOS names (8 characters, a dot and 3)";
  return failure ? failure->describe() : "";
}

void DataFile::read_slot(std::uint32_t n, std::vector<std::uint8_t>& buffer, Slot& slot) {
  const auto& h = var_.fcb.hdr;
  buffer.assign(h.record_length, 0);
  std::uint64_t at = h.data_offset + static_cast<std::uint64_t>(n - 1) * h.record_length;
  std::size_t got = session_.io().read_at(var_.fcb.handle, at, buffer, var_.fcb.path);
  if (got < buffer.size()) session_.core().halt(var_.fcb.path, err::invalid_data_file);
  slot.number = n;
  slot.status = buffer[files::record::off_status];
  slot.link = le::get32(buffer, files::record::off_link);
  slot.deleted = files::record::is_deleted(slot.status);
  slot.data = std::span<const std::uint8_t>(buffer).subspan(files::record::prefix_size);
  slot.memo = {};
}

std::string DataFile::for_each(bool deleted, const std::function<void(const Slot&)>& fn) {
  auto& engine = session_.engine();
  std::vector<std::uint8_t> buffer;
  auto failure = session_.guarded([&] {
    std::uint32_t shown = 0;  // the slots up to here are done
    auto deleted_up_to = [&](std::uint32_t last) {
      if (!deleted) return;
      for (std::uint32_t n = shown + 1; n <= last; ++n) {
        Slot s;
        read_slot(n, buffer, s);
        if (s.deleted) fn(s);
      }
    };
    engine.SET(var_);
    // Every live record: NEXT runs until it finds no record.
    for (;;) {
      engine.NEXT(var_);
      if (session_.core().error_code() != 0) break;
      std::uint32_t r = var_.fcb.current;
      deleted_up_to(r - 1);
      Slot s;
      s.number = r;
      s.status = var_.fcb.prefix_status;
      s.link = var_.fcb.prefix_link;
      s.data = var_.record;
      s.memo = var_.memo;
      fn(s);
      shown = r;
    }
    deleted_up_to(var_.fcb.hdr.record_count);
  });
  return failure ? failure->describe() : "";
}

}  // namespace kt::ktfile
