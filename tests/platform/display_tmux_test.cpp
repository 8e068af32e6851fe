// The renderer and the keyboard in a real terminal emulator: the test runs
// its own binary in a detached tmux session, then reads the emulator's
// screen and types keys into it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace kt::platform {
namespace {

// Gives what the command wrote to its standard output, or an empty string if it could not be
// started; the exit status is dropped.
std::string shell_output(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls every 20 ms until the text turns up. A file that does not exist yet reads as empty, so
// waiting may begin before the child has made it.
bool wait_for_file_text(const std::string& path, const std::string& text, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Appends, and closes the file on return, so each entry can be seen by the polling process at once
// and earlier ones stay.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << text;
}

// Run inside tmux by the test below: draws a framed window, then logs the
// key words it reads until q.
TEST(DISABLED_TmuxChild, DrawAndLogKeys) {
  const char* log = std::getenv("KT_TMUX_CHILD_LOG");
  ASSERT_NE(log, nullptr);
  auto p = Platform::terminal();
  Display& d = p->display;
  d.fill(0, 0, 24, 79, Cell{' ', 0x17});
  d.put_char(2, 10, 0xC9, 0x1E);
  for (int col = 11; col < 16; ++col) d.put_char(2, col, 0xCD, 0x1E);
  d.put_char(2, 16, 0xBB, 0x1E);
  d.put_char(3, 10, 0xBA, 0x1E);
  d.write_text(3, 11, "HELLO", 0x1E);
  d.put_char(3, 16, 0xBA, 0x1E);
  d.write_text(23, 0, "\xB0\xB1\xB2\xDB row 24", 0x70);
  p->renderer->present(d, true);
  write_file(log, "ready\n");
  // A read without a key still uses up a turn, so the child ends after 100 turns even if q never
  // arrives.
  for (int i = 0; i < 100; ++i) {
    auto k = p->keys->read_key(100);
    if (!k) continue;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X ", *k);
    write_file(log, buf);
    // The low byte 0x71 is the letter q and the high byte 0x10 its scan code.
    if (*k == 0x1071) break;
  }
  // The platform is taken down before "done" is logged, so that word also tells that its
  // destructor has returned.
  p.reset();
  write_file(log, "done\n");
}

class TmuxSession {
 public:
  explicit TmuxSession(std::string dir) : dir_(std::move(dir)), sock_(dir_ + "/tmux.sock") {}
  // Runs even when a failed ASSERT leaves the test early, so no server is left behind.
  ~TmuxSession() { run("kill-server"); }
  std::string run(const std::string& args) const {
    // A socket in the test's own directory and an empty configuration keep the user's tmux
    // sessions and settings out of it.
    return shell_output("tmux -u -S '" + sock_ + "' -f /dev/null " + args + " 2>/dev/null");
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string sock_;
};

TEST(TerminalInTmux, ShowsTheDisplayAndReadsKeys) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  char tmpl[] = "/tmp/kt_tmux_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  TmuxSession tmux(tmpl);
  const std::string log = tmux.dir() + "/log";
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string child = "env LC_ALL=C.UTF-8 KT_TMUX_CHILD_LOG='" + log + "' '" + self +
                            "' --gtest_also_run_disabled_tests --gtest_filter=DISABLED_TmuxChild.*; sleep 30";
  tmux.run("new-session -d -s t -x 80 -y 25 \"" + child + "\"");
  ASSERT_TRUE(wait_for_file_text(log, "ready", 10000)) << "the child did not start";

  // The child has written its frame; the screen once the emulator shows it.
  std::vector<std::string> screen;
  const auto shown_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    screen.clear();
    std::stringstream lines(tmux.run("capture-pane -p -t t"));
    for (std::string line; std::getline(lines, line);) screen.push_back(line);
    if (screen.size() >= 24 && screen[23].find("row 24") != std::string::npos) break;
    if (std::chrono::steady_clock::now() >= shown_by) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(screen.size(), 24u);
  EXPECT_EQ(screen[2].substr(0, 10 + 7 * 3), std::string(10, ' ') + "╔═════╗");
  EXPECT_EQ(screen[3].substr(0, 10 + 7 + 2 * 2), std::string(10, ' ') + "║HELLO║");
  EXPECT_EQ(screen[23].substr(0, 4 * 3 + 7), "░▒▓█ row 24");

  // Each key once the one before it is logged: a lone Esc is a key of its
  // own only when nothing follows it at once.
  struct Sent {
    const char* key;
    const char* word;
  };
  std::string logged = "ready\n";
  for (const Sent& k : {Sent{"Up", "48E0 "}, Sent{"F5", "3F00 "}, Sent{"C-Left", "73E0 "}, Sent{"Escape", "011B "},
                        Sent{"Enter", "1C0D "}, Sent{"q", "1071 "}}) {
    tmux.run(std::string("send-keys -t t ") + k.key);
    logged += k.word;
    ASSERT_TRUE(wait_for_file_text(log, logged, 10000)) << k.key << ": " << read_file(log);
  }
  ASSERT_TRUE(wait_for_file_text(log, "done", 10000));
  EXPECT_EQ(read_file(log), "ready\n48E0 3F00 73E0 011B 1C0D 1071 done\n");
}

}  // namespace
}  // namespace kt::platform
