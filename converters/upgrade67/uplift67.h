// UPLIFT67: converts a KINTALLY installation from file version 6.x to 7.x.
//
// The run time of the program (core, file engine, screens) and its five
// procedures UPLIFT67, DO_IT, CONV_DATA, CONV_PROFILE and CONV_DATAPRO. The
// procedures communicate only through the globals and the record buffers of
// the six file declarations below.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "converters/upgrade67/screens67.h"
#include "files/engine.h"
#include "files/file_var.h"
#include "keys/build.h"
#include "platform/platform.h"
#include "runtime/core/core.h"
#include "runtime/screens/screen_layer.h"

namespace kt::upgrade67 {

class Uplift67 {
 public:
  explicit Uplift67(platform::Platform& platform);

  // Runs the program from its entry to its end: calls the main procedure and
  // takes every end through the exit path. Returns the exit code.
  int run();

  // The procedures.
  void UPLIFT67();
  void DO_IT();
  void CONV_DATA();
  void CONV_PROFILE();
  void CONV_DATAPRO();

  Core core;
  files::Engine engine;
  keys::Builder builder;
  screens::ScreenLayer layer;
  screens::Colours& colours;
  screens::Keyboard& keyboard;
  screens::Sound& sound;
  screens::Screens& screens;

  // Globals.
  std::uint8_t ABORT_FLAG = 0;
  files::FileVar CEN, CNW, PFS, PFD, PRS, PRD;
  screens::ScreenStructure OPENING_SCREEN;
  ProgressFields progress;
  screens::ScreenStructure PROGRESS_SCREEN;

 private:
  // The file that is there under a file's current name must open under its
  // version-6 declaration before it is moved aside; only a missing file
  // (which the conversion then takes from its temporary name) lets the
  // program go on without it. Every other outcome halts naming the file.
  // Returns whether the file was there.
  bool guard_before_rename(files::FileVar& file);
  // RENAME that halts when a file the guard found cannot be moved.
  void rename_checked(files::FileVar& file, std::string_view new_name, bool file_was_there);
  // The data-file phase of CONV_DATA and its per-file record copy.
  void convert_census_files();
  void convert_records();
  // A DATAPRO.DAT entry must name a bare file of the current directory.
  void check_bare_name(const files::FileVar& file, std::string_view field);
  // Screen field assignment of the progress screen.
  void show(int field, std::string_view text);
  void show_number(int field, double value);
  double shown_number(int field);
  // Runs a procedure body; on return closes the screens it opened.
  template <typename Body>
  void procedure(Body body);
};

}  // namespace kt::upgrade67
