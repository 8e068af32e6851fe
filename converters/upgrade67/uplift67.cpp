#include "converters/upgrade67/uplift67.h"

#include "converters/common/declarations_profile.h"
#include "converters/common/declarations_census.h"
#include "files/memo_engine.h"
#include "keys/btree_keys.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kt::upgrade67 {

namespace {
constexpr std::int32_t key_esc = 256;
constexpr std::int32_t key_enter = 257;

const files::FieldDecl& field_of(const files::FileVar& f, std::string_view label) {
  for (const auto& d : f.decl().fields)
    if (d.label == label) return d;
  throw std::logic_error("no field " + std::string(label));
}

std::string text_of(const files::FileVar& f, std::string_view label) {
  const auto& d = field_of(f, label);
  return std::string(f.record.begin() + d.offset, f.record.begin() + d.offset + d.length);
}

std::int32_t long_of(const files::FileVar& f, std::string_view label) {
  const auto& d = field_of(f, label);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | f.record[d.offset + static_cast<unsigned>(i)];
  return static_cast<std::int32_t>(v);
}

void set_long(files::FileVar& f, std::string_view label, std::int32_t value) {
  const auto& d = field_of(f, label);
  auto v = static_cast<std::uint32_t>(value);
  for (unsigned i = 0; i < 4; ++i) f.record[d.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void set_real(files::FileVar& f, std::string_view label, double value) {
  const auto& d = field_of(f, label);
  std::uint64_t v = 0;
  std::memcpy(&v, &value, sizeof v);
  for (unsigned i = 0; i < 8; ++i) f.record[d.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// dst:field := src:field for two fields of one type: the value padded with
// blanks or cut to the destination's length.
void assign_field(files::FileVar& dst, std::string_view dst_label, const files::FileVar& src,
                  std::string_view src_label) {
  const auto& d = field_of(dst, dst_label);
  const auto& s = field_of(src, src_label);
  for (std::uint16_t i = 0; i < d.length; ++i) {
    dst.record[d.offset + i] = i < s.length ? src.record[s.offset + i] : static_cast<std::uint8_t>(' ');
  }
}
}  // namespace

Uplift67::Uplift67(platform::Platform& platform)
    : core(platform, ProgramInfo::uplift67()),
      engine(core),
      builder(engine),
      layer(core),
      colours(layer.colours),
      keyboard(layer.keyboard),
      sound(layer.sound),
      screens(layer.screens),
      CEN(converters::CEN()),
      CNW(converters::CNW()),
      PFS(converters::PFS()),
      PFD(converters::PFD()),
      PRS(converters::PRS()),
      PRD(converters::PRD()),
      OPENING_SCREEN(opening_screen()),
      PROGRESS_SCREEN(progress_screen(progress)) {
  engine.set_key_engine(std::make_unique<keys::BTreeKeys>(engine.key_files()));
  engine.set_memo_io(std::make_unique<files::MemoFiles>(engine.io()));
  layer.install();
  layer.register_exit_prompt();
}

int Uplift67::run() {
  return run_program(core, [this] { UPLIFT67(); });
}

template <typename Body>
void Uplift67::procedure(Body body) {
  const std::size_t depth = screens.depth();
  body();
  screens.close_since(depth);
}

void Uplift67::UPLIFT67() {
  procedure([this] {
    colours.SET_COLOURS(7, 1, std::nullopt);
    screens.CLEAR_AREA();
    DO_IT();
    if (ABORT_FLAG != 0) return;
    CONV_DATA();
  });
}

void Uplift67::DO_IT() {
  procedure([this] {
    screens.OPEN_SCREEN(OPENING_SCREEN);
    screens.SHOW_FIELDS();
    for (;;) {
      keyboard.ASK();
      const std::int32_t key = keyboard.LAST_KEY();
      if (key == key_enter) {
        ABORT_FLAG = 0;
        return;
      }
      if (key == key_esc) {
        ABORT_FLAG = 1;
        return;
      }
      sound.SOUND();
    }
  });
}

void Uplift67::show(int field, std::string_view text) { screens.write_field(PROGRESS_SCREEN, field, 1, text); }

void Uplift67::show_number(int field, double value) { screens.write_number(PROGRESS_SCREEN, field, 1, value); }

double Uplift67::shown_number(int field) { return screens.read_number(PROGRESS_SCREEN, field, 1).value_or(0.0); }

void Uplift67::CONV_DATA() {
  procedure([this] {
    screens.OPEN_SCREEN(PROGRESS_SCREEN);
    screens.SHOW_FIELDS();
    show(progress.status_text, "CONVERTING PROFILE.DAT");
    CONV_PROFILE();
    show(progress.status_text, "CONVERTING DATAPRO.DAT");
    CONV_DATAPRO();
    convert_census_files();
  });
}

void Uplift67::check_bare_name(const files::FileVar& file, std::string_view label) {
  const auto& f = field_of(file, label);
  std::string name(file.record.begin() + f.offset, file.record.begin() + f.offset + f.length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const bool bare = name.find_first_of(":\\/") == std::string::npos && name != "." && name != "..";
  if (!bare) core.halt(name, err::invalid_filename);
}

void Uplift67::convert_census_files() {
  engine.SET(PRD);
  while (!engine.END_OF_FILE(PRD)) {
    core.poll_break();
    show(progress.status_text, "CONVERTING DATA FILES TO VERSION 7");
    engine.NEXT(PRD);
    // NEXT that finds no record ends the phase: nothing is converted twice.
    if (core.error_code() == err::record_not_available) break;
    show(progress.file_desc, text_of(PRD, "DESC"));
    check_bare_name(PRD, "DATA_FILE");
    CEN.set_name(text_of(PRD, "DATA_FILE"));
    rename_checked(CEN, "OLDDATA.DAT", guard_before_rename(CEN));
    CEN.set_name("OLDDATA.DAT");
    CNW.set_name(text_of(PRD, "DATA_FILE"));
    engine.CREATE(CNW);
    engine.OPEN(CEN);
    engine.OPEN(CNW);
    set_long(PRD, "SEQUENCE", 0);
    convert_records();
  }
}

void Uplift67::convert_records() {
  engine.SET(CEN);
  show_number(progress.record_total, engine.RECORDS(CEN));
  show_number(progress.record_count, 0);
  // Every live record is copied once: NEXT runs until it finds no record.
  for (;;) {
    engine.NEXT(CEN);
    if (core.error_code() == err::record_not_available) break;
    show_number(progress.record_count, shown_number(progress.record_count) + 1);
    for (const auto& f : CEN.decl().fields) assign_field(CNW, f.label, CEN, f.label);
    CNW.memo = CEN.memo;
    set_long(PRD, "SEQUENCE", long_of(PRD, "SEQUENCE") + 1);
    set_real(CNW, "SEQUENCE", long_of(PRD, "SEQUENCE"));
    engine.APPEND(CNW);
    core.poll_break();
  }
  show(progress.status_text, "BUILDING NEW KEY FILES");
  builder.BUILD(CNW);
  engine.CLOSE(CNW);
  engine.CLOSE(CEN);
  engine.REMOVE(CEN);
}

bool Uplift67::guard_before_rename(files::FileVar& file) {
  engine.OPEN(file);
  const int code = core.error_code();
  if (code == 0) {
    engine.CLOSE(file);
    core.clear_error();
    return true;
  }
  if (code == err::file_not_found) return false;
  const std::string path = engine.file_name(file);
  if (file.fcb.is_open()) engine.CLOSE(file);
  core.halt(path, code);
}

void Uplift67::rename_checked(files::FileVar& file, std::string_view new_name, bool file_was_there) {
  engine.RENAME(file, new_name);
  const int code = core.error_code();
  if (file_was_there && code != 0) core.halt(engine.file_name(file), code);
}

void Uplift67::CONV_PROFILE() {
  procedure([this] {
    PFS.set_name("PROFILE.DAT");
    rename_checked(PFS, "OLDPRO.DAT", guard_before_rename(PFS));
    PFS.set_name("OLDPRO.DAT");
    PFD.set_name("PROFILE.DAT");
    engine.CREATE(PFD);
    engine.SET(PFS);
    engine.NEXT(PFS);
    assign_field(PFD, "DATA_PATH", PFS, "DATA_PATH");
    engine.ADD(PFD);
    engine.CLOSE(PFD);
    engine.CLOSE(PFS);
    engine.REMOVE(PFS);
  });
}

void Uplift67::CONV_DATAPRO() {
  procedure([this] {
    PRS.set_name("DATAPRO.DAT");
    rename_checked(PRS, "DATPOLD.DAT", guard_before_rename(PRS));
    PRS.set_name("DATPOLD.DAT");
    PRD.set_name("DATAPRO.DAT");
    engine.CREATE(PRD);
    engine.SET(PRS);
    // Every live record is copied once: the loop runs until NEXT finds no
    // record, whatever the header's last record number makes EOF say.
    for (;;) {
      engine.NEXT(PRS);
      if (core.error_code() == err::record_not_available) break;
      assign_field(PRD, "DATA_FILE", PRS, "DATA_FILE");
      assign_field(PRD, "DESC", PRS, "DESC");
      engine.ADD(PRD);
      core.poll_break();
    }
    engine.CLOSE(PRD);
    engine.CLOSE(PRS);
    engine.REMOVE(PRS);
  });
}

}  // namespace kt::upgrade67
