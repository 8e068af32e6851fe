#include "tools/ktfile/reader.h"

#include "runtime/core/little_endian.h"

namespace kt::ktfile {

DataFile::DataFile(Session& session, const Schema& schema)
    : session_(session), schema_(schema), var_(schema.decl, schema.name.size()) {
  var_.set_name(schema.name);
}

DataFile::~DataFile() {
  if (var_.fcb.is_open()) session_.guarded([&] { session_.engine().CLOSE(var_); });
}

std::string DataFile::open() {
  if (std::string refusal = open_refusal(session_.dos(), schema_); !refusal.empty()) return schema_.path + ": " + refusal;
  auto& engine = session_.engine();
  auto failure = session_.guarded([&] {
    engine.OPEN(var_);
    int code = session_.core().error_code();
    if (code != 0 && code != err::opened_read_only) session_.core().halt(var_.fcb.path.empty() ? schema_.path : var_.fcb.path, code);
  });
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
