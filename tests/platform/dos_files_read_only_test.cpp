// File services that refuse every change: reads work, every request that
// could change a file fails with 5 and leaves the directory as it was.
#include "dos_files_fixture.h"

namespace kt::platform::testing {
namespace {

// One DosFiles object is told to refuse changes before its first request. It then reads through a
// handle, tries to write through that same handle, and runs a table of changes by name. The
// contents and the listing are compared at the end, because an error code alone would not show
// that nothing was touched.
TEST(DosFilesRefusingChanges, ReadsWorkAndEveryChangeIsRefusedWith5) {
  TempDir dir;
  write_file(dir / "CENSUS.DAT", "abc");
  DosFiles dos;
  dos.refuse_changes();
  EXPECT_TRUE(dos.refuses_changes());

  int h = dos.open(dir / "census.dat", mode::read | mode::deny_write);
  ASSERT_GE(h, 0);
  char buf[3];
  EXPECT_EQ(dos.read(h, buf, 3), 3);
  EXPECT_EQ(dos.write(h, "x", 1), -1);
  EXPECT_EQ(dos.last_error(), dos_error::access_denied);
  // The handle stands at the end of the three bytes, so this would change nothing; it is refused
  // for what it asks, not for its effect.
  EXPECT_EQ(dos.write(h, "", 0), -1);  // a truncation
  dos.close(h);

  struct Change {
    const char* what;
    // Held back as a function so that each request runs inside the loop, right before its error is
    // read.
    std::function<int()> request;
  };
  const Change changes[] = {
      {"open read/write", [&] { return dos.open(dir / "CENSUS.DAT", mode::read_write | mode::deny_write); }},
      {"open for writing", [&] { return dos.open(dir / "CENSUS.DAT", mode::write); }},
      {"create over", [&] { return dos.create(dir / "CENSUS.DAT"); }},
      {"create new", [&] { return dos.create(dir / "NEW.DAT"); }},
      {"remove", [&] { return dos.remove(dir / "CENSUS.DAT"); }},
      {"rename", [&] { return dos.rename(dir / "CENSUS.DAT", dir / "OTHER.DAT"); }},
      {"set attributes", [&] { return dos.set_attributes(dir / "CENSUS.DAT", attr::read_only); }},
  };
  for (const auto& c : changes) {
    EXPECT_EQ(c.request(), -1) << c.what;
    EXPECT_EQ(dos.last_error(), dos_error::access_denied) << c.what;
  }
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"CENSUS.DAT"});
  EXPECT_EQ(read_file(dir / "CENSUS.DAT"), "abc");
}

}  // namespace
}  // namespace kt::platform::testing
