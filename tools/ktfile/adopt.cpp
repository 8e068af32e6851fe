// ktfile adopt DIR: a single-file installation (KTT.DAT) that uplift60
// converted with the answer NO is given what a version-6 installation holds
// beside its census files: DATAPRO.DAT listing KTT, and PROFILE.DAT when it
// has none. Both are written through the engine (CREATE, ADD with the keys),
// so that uplift67 converts the installation as any other.
#include <iostream>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "files/data_format.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/schema.h"
#include "tools/ktfile/target.h"
#include "tools/ktfile/writing.h"

namespace kt::ktfile {

namespace {

// Decides first and writes second. adopt takes the installation's lock, opens a WritingSession and
// makes its checks before the first CREATE, so that a refusal leaves the directory as it was.
// census_refusal judges KTT.DAT and gives its reason as text, an empty string meaning that it may
// be adopted. The writes then run as one guarded step, and a failure in it ends the session and
// removes the new files by name. run_adopt sorts out the command line and hands over one
// directory.
constexpr const char* usage = "ktfile adopt [DIR]";

// The description uplift60 gives the single census file on its screen.
constexpr const char* census_description = "CENSUS DATA FILE";
// Stored in DATA_FILE without an extension; census_refusal adds .DAT to find the file itself.
constexpr const char* census_name = "KTT";

constexpr const char* help_text =
    "usage: ktfile adopt [DIR]\n"
    "\n"
    "For a single-file installation (the census file KTT.DAT, from before\n"
    "version 5) that uplift60 has converted with the answer NO: writes the\n"
    "DATAPRO.DAT (with its key files DATAPRO.K01 and DATAPRO.K02) that a\n"
    "version-6 installation has, listing KTT as \"CENSUS DATA FILE\", and a\n"
    "version-6 PROFILE.DAT (with blank fields) when there is none. Then\n"
    "uplift67 converts the installation to version 7. DIR is the current\n"
    "directory when not given.\n"
    "\n"
    "It writes nothing when DIR already has a DATAPRO.DAT, or when KTT.DAT\n"
    "is missing or not yet converted by uplift60. It holds the\n"
    "installation's lock as a conversion does.\n"
    "Exit status: 0 written, 1 nothing written, 2 usage error.\n";

// Why KTT.DAT cannot be adopted as it stands, or "".
std::string census_refusal(platform::DosFiles& dos) {
  std::string why;
  std::optional<Schema> s = read_schema(dos, std::string(census_name) + ".DAT", why);
  if (!s) return "KTT.DAT: " + why;
  const files::FileDecl cen = converters::CEN(), kto = converters::KTO();
  // The old layout is tested before the version-6 one, so that the user hears which program to run
  // and not just that the file is wrong. The prefix must agree as well: a fitting declaration
  // alone is not taken as proof of which file this is.
  if (files::fits_declaration(s->header, kto) && s->header.prefix == kto.prefix)
    return "KTT.DAT is still in the layout from before version 5: run uplift60 and answer NO first";
  if (!files::fits_declaration(s->header, cen) || s->header.prefix != cen.prefix)
    return "KTT.DAT is not a version-6 census file";
  if (std::string refusal = open_refusal(dos, *s); !refusal.empty()) return "KTT.DAT: " + refusal;
  return "";
}

int adopt(const std::string& dir_arg, std::ostream& out, std::ostream& err) {
  const std::string dir = absolute_path(dir_arg);
  // The comma operator prints the reason and then yields the exit status. The closing words hold
  // only before the first CREATE or after the removal further down, so call it nowhere else.
  auto fail = [&](const std::string& why) {
    return err << "ktfile adopt: " << why << "; nothing was written\n", exit_fault;
  };
  if (!is_directory(dir)) return fail(dir_arg + ": not a directory");
  // Declared before the session and so destroyed after it: the lock is still held while the
  // session closes.
  converters::InstallationLock lock;
  if (!lock_for_writing(lock, dir, "ktfile adopt", err)) return exit_fault;
  std::unique_ptr<WritingSession> ws;
  try {
    ws = std::make_unique<WritingSession>(dir);
  } catch (const std::runtime_error& e) {
    return fail(e.what());
  }
  if (!host_name(ws->dos(), "DATAPRO.DAT").empty())
    return fail(dir + " has a DATAPRO.DAT already: it is not a single-file installation");
  // The refusal texts all begin with KTT.DAT, so putting the directory in front gives a full path.
  if (std::string refusal = census_refusal(ws->dos()); !refusal.empty()) return fail(dir + "/" + refusal);
  // Settled before the first write, because the removal after a failure depends on it too: a
  // PROFILE.DAT that was already there is neither created anew nor deleted.
  const bool make_profile = host_name(ws->dos(), "PROFILE.DAT").empty();

  Program& program = ws->program();
  files::FileVar datapro(converters::PRS());
  datapro.set_name("DATAPRO.DAT");
  files::FileVar profile(converters::PFS());
  profile.set_name("PROFILE.DAT");
  // Both files are one step: a failure at either comes back as a value, and one undo covers them.
  auto failure = ws->guarded([&] {
    program.engine.CREATE(datapro);
    put_text(datapro, "DATA_FILE", census_name);
    put_text(datapro, "DESC", census_description);
    program.engine.ADD(datapro);
    program.engine.CLOSE(datapro);
    if (!make_profile) return;
    program.engine.CREATE(profile);
    put_text(profile, "DATA_PATH", "");
    put_text(profile, "STATE", "");
    program.engine.ADD(profile);
    program.engine.CLOSE(profile);
  });
  // The session ends before the files go, with the lock still held. The results of std::remove are
  // ignored, since the failure may have come before some of the names existed.
  if (failure) {
    // What was written is taken away again: the installation stays as it was.
    ws.reset();
    for (const char* name : {"DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02"}) std::remove((dir + "/" + name).c_str());
    if (make_profile) std::remove((dir + "/PROFILE.DAT").c_str());
    return fail(failure->describe());
  }
  out << dir << ": wrote DATAPRO.DAT, DATAPRO.K01 and DATAPRO.K02, listing KTT as \"" << census_description << "\"\n";
  if (make_profile) out << dir << ": wrote PROFILE.DAT (version 6, blank data path and state): there was none\n";
  out << "Now run uplift67 in " << dir << " to convert it to version 7.\n";
  return exit_ok;
}

}  // namespace

int run_adopt(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args args(argv, {}, {});
  if (args.help()) return out << help_text, exit_ok;
  if (!args.ok()) return usage_error(err, "adopt", args.error(), usage);
  if (args.plain().size() > 1) return usage_error(err, "adopt", "name one installation directory", usage);
  return adopt(args.plain().empty() ? "." : args.plain()[0], out, err);
}

}  // namespace kt::ktfile
