/*
 * Checks that bytes from a terminal turn into BIOS key words with the right shift flags, and that
 * the result does not depend on how reads split the bytes. Bytes go into a KeyDecoder through
 * feed(), keys come out one at a time through next() or next_press(), and flush_pending() stands
 * for the pause that settles an unfinished sequence. A table of byte strings covers whole inputs,
 * and separate tests cover split input, the terminal's replies, and the scripted source that wraps
 * the same decoding behind read_key().
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace kt::platform {

// Key words read best in hexadecimal in a failure message.
void PrintTo(const KeyPress& p, std::ostream* os) {
  char buf[32];
  // Zero padding keeps both bytes of the word visible, so a word with no scan code prints as
  // 0x0082 and not 0x82.
  std::snprintf(buf, sizeof buf, "{0x%04X, 0x%02X}", p.word, p.shifts);
  *os << buf;
}

namespace {

namespace sh = bios::shift;

// Every key in `bytes`, the pending tail flushed as after a pause.
std::vector<KeyPress> decode_all(const std::string& bytes) {
  // The flush has to come before the keys are drained. Without it a final ESC would stay held and
  // "\x1b" would give no key at all; with it, "\x1b[" ends as Alt+[ and the unfinished tail of
  // "a\x1b[1;5" is dropped, leaving just the a.
  KeyDecoder d;
  d.feed(bytes);
  d.flush_pending();
  std::vector<KeyPress> out;
  while (auto p = d.next_press()) out.push_back(*p);
  return out;
}

// One row of the table. The keys are the complete expected output in order, so an extra key fails
// the row as surely as a missing one.
struct Case {
  // Also becomes part of the GoogleTest test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // A std::string and not a C string, because one row feeds a NUL byte, which would end a C string
  // at once.
  std::string bytes;
  std::vector<KeyPress> keys;
};

// Lives in the same unnamed namespace as Case so that argument-dependent lookup finds it when
// GoogleTest prints a parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, DecodesToBiosWords) {
  const Case& c = GetParam();
  EXPECT_EQ(decode_all(c.bytes), c.keys) << c.name;
}

// In a word the high byte is the scan code and the low byte the character: 0x1E61 is scan code 1E
// with 'a' (61). The modifier number in a sequence is one more than its bits, with shift 1, alt 2
// and ctrl 4, so "\x1b[1;5H" has 5 - 1 = 4 and is Ctrl+Home. Literals such as "\x1b" "1" are split
// because a hex escape would otherwise swallow the digit or letter a to f after it.
const Case cases[] = {
    // Control bytes, in their order of precedence.
    {"cr_is_enter", "\r", {{bios::enter, 0}}},
    {"lf_is_ctrl_enter", "\n", {{bios::ctrl_enter, sh::ctrl}}},
    {"tab", "\t", {{bios::tab, 0}}},
    {"del_is_backspace", "\x7f", {{bios::backspace, 0}}},
    {"bs_is_backspace", "\b", {{bios::backspace, 0}}},
    {"nul_is_ctrl_space", std::string(1, '\0'), {{bios::space, sh::ctrl}}},
    {"ctrl_letters", "\x01\x11\x1a", {{0x1E01, sh::ctrl}, {0x1011, sh::ctrl}, {0x2C1A, sh::ctrl}}},
    {"ctrl_signs", "\x1c\x1d\x1e\x1f", {{0x2B1C, sh::ctrl}, {0x1B1D, sh::ctrl}, {0x071E, sh::ctrl | sh::left_shift},
                                       {0x0C1F, sh::ctrl | sh::left_shift}}},
    {"printable", "aY5 ?", {{0x1E61, 0}, {0x1559, sh::left_shift}, {0x0635, 0}, {0x3920, 0}, {0x353F, sh::left_shift}}},
    // Esc and Alt.
    {"lone_esc", "\x1b", {{bios::esc, 0}}},
    {"esc_esc_is_two_escs", "\x1b\x1b", {{bios::esc, 0}, {bios::esc, 0}}},
    {"alt_letter", "\x1by\x1bN", {{0x1500, sh::alt}, {0x3100, sh::alt | sh::left_shift}}},
    {"alt_digit_and_signs", "\x1b" "1\x1b-\x1b=", {{0x7800, sh::alt}, {0x8200, sh::alt}, {0x8300, sh::alt}}},
    {"alt_enter_backspace", "\x1b\r\x1b\x7f", {{bios::alt_enter, sh::alt}, {bios::alt_backspace, sh::alt}}},
    {"esc_then_bracket_after_pause_is_alt", "\x1b[", {{0x1A00, sh::alt}}},
    // Cursor keys in CSI and SS3 forms.
    {"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {{bios::up, 0}, {bios::down, 0}, {bios::right, 0}, {bios::left, 0}}},
    {"arrows_ss3", "\x1bOA\x1bOB\x1bOC\x1bOD", {{bios::up, 0}, {bios::down, 0}, {bios::right, 0}, {bios::left, 0}}},
    {"home_end_forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {{bios::home, 0}, {bios::end, 0}, {bios::home, 0}, {bios::end, 0}, {bios::home, 0}, {bios::end, 0},
      {bios::home, 0}, {bios::end, 0}}},
    {"ins_del_pages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{bios::ins, 0}, {bios::del, 0}, {bios::page_up, 0}, {bios::page_down, 0}}},
    {"modified_cursor_keys", "\x1b[1;5H\x1b[1;5A\x1b[1;3B\x1b[1;2D\x1b[5;5~\x1b[3;3~",
     {{bios::ctrl_home, sh::ctrl}, {bios::ctrl_up, sh::ctrl}, {bios::alt_down, sh::alt}, {bios::left, sh::left_shift},
      {bios::ctrl_page_up, sh::ctrl}, {bios::alt_del, sh::alt}}},
    {"old_xterm_modifier_form", "\x1b[5D", {{bios::ctrl_left, sh::ctrl}}},
    // Function keys.
    {"f1_f4_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{0x3B00, 0}, {0x3C00, 0}, {0x3D00, 0}, {0x3E00, 0}}},
    {"f_keys_vt220", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {{0x3B00, 0}, {0x3F00, 0}, {0x4000, 0}, {0x4400, 0}, {0x8500, 0}, {0x8600, 0}}},
    {"f_keys_linux_console", "\x1b[[A\x1b[[E", {{0x3B00, 0}, {0x3F00, 0}}},
    {"f_keys_modified", "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[15;2~\x1b[24;5~\x1b[23;3~\x1bO5S",
     {{0x5400, sh::left_shift}, {0x5F00, sh::ctrl}, {0x6A00, sh::alt}, {0x5800, sh::left_shift},
      {0x8A00, sh::ctrl}, {0x8B00, sh::alt}, {0x6100, sh::ctrl}}},
    {"shift_f_keys_as_f13_up", "\x1b[25~\x1b[34~", {{0x5400, sh::left_shift}, {0x5B00, sh::left_shift}}},
    {"shift_tab", "\x1b[Z", {{bios::shift_tab, sh::left_shift}}},
    // Keypad in application mode.
    {"keypad_enter", "\x1bOM", {{bios::keypad_enter, 0}}},
    {"keypad_operators", "\x1bOj\x1bOk\x1bOm\x1bOo", {{0x372A, 0}, {0x4E2B, 0}, {0x4A2D, 0}, {0xE02F, 0}}},
    {"keypad_digits", "\x1bOp\x1bOy\x1bOn", {{0x5230, 0}, {0x4939, 0}, {0x532E, 0}}},
    // The general modifier forms.
    {"ctrl_enter_csi_u", "\x1b[13;5u", {{bios::ctrl_enter, sh::ctrl}}},
    {"ctrl_enter_modify_other_keys", "\x1b[27;5;13~", {{bios::ctrl_enter, sh::ctrl}}},
    {"shift_enter_and_ctrl_space", "\x1b[13;2u\x1b[32;5u", {{bios::enter, sh::left_shift}, {bios::space, sh::ctrl}}},
    {"csi_u_letters", "\x1b[97;5u\x1b[121;3u\x1b[97;2u\x1b[9;5u",
     {{0x1E01, sh::ctrl}, {0x1500, sh::alt}, {0x1E41, sh::left_shift}, {bios::ctrl_tab, sh::ctrl}}},
    {"csi_u_keypad_enter", "\x1b[57414u", {{bios::keypad_enter, 0}}},
    // UTF-8 characters become code page 437.
    {"utf8_to_cp437", "\xc3\xa9\xc3\x9f", {{0x0082, 0}, {0x00E1, 0}}},
    {"utf8_without_cp437_ignored", "\xe2\x82\xac" "a", {{0x1E61, 0}}},
    // Sequences that are no key are read whole and ignored, never taken as Esc.
    {"unknown_csi_ignored", "\x1b[99~a", {{0x1E61, 0}}},
    {"cursor_position_report_ignored", "\x1b[12;40R\x1b[1;5R", {{0x6000, sh::ctrl}}},
    {"mouse_report_ignored", "\x1b[<0;10;5Ma", {{0x1E61, 0}}},
    {"unknown_ss3_ignored", "\x1bOza", {{0x1E61, 0}}},
    {"intermediate_byte_sequence_ignored", "\x1b[1 qa", {{0x1E61, 0}}},
    {"broken_sequence_then_enter", "\x1b[1;\r", {{bios::enter, 0}}},
    {"incomplete_sequence_at_end_dropped", "a\x1b[1;5", {{0x1E61, 0}}},
    {"overlong_sequence_dropped", "\x1b[" + std::string(100, '1') + "~b", {{0x3062, 0}}},
};

// Names each test after its row, so a failure or a filter shows the case and not an index.
INSTANTIATE_TEST_SUITE_P(Keys, DecoderTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& tp) { return std::string(tp.param.name); });

// A lone ESC may be the Esc key or the start of a sequence, so the decoder reports it as pending
// and gives no key until the flush decides for Esc.
TEST(KeyDecoder, HoldsLoneEscapeUntilFlushed) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.next());
  d.flush_pending();
  EXPECT_EQ(d.next(), bios::esc);
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, SequenceSplitAcrossFeedsIsOneKey) {
  KeyDecoder d;
  d.feed("\x1b");
  d.feed("[");
  d.feed("1;5");
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.pending());
  d.feed("C");
  EXPECT_EQ(d.next(), bios::ctrl_right);
  // The flags belong to the key that next() returned last, so they are read before the next call.
  EXPECT_EQ(d.last_shift_flags(), bios::shift::ctrl);
  EXPECT_FALSE(d.next());
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, ArrowSplitAfterEscapeIsNeverEsc) {
  // The first feed ends in a bare ESC; an arrow whose tail comes in the next
  // read must still be one arrow.
  KeyDecoder d;
  d.feed("x\x1b");
  // The x comes out at once even though the ESC behind it is still held.
  EXPECT_EQ(d.next(), 0x2D78);
  EXPECT_FALSE(d.next());
  d.feed("OB");
  EXPECT_EQ(d.next(), bios::down);
  EXPECT_FALSE(d.next());
}

TEST(KeyDecoder, Utf8SplitAcrossFeeds) {
  KeyDecoder d;
  // C3 announces a two-byte character, so nothing can come out yet. With BC it makes U+00FC, which
  // is 81 in code page 437; the scan code byte stays zero.
  d.feed("\xc3");
  EXPECT_FALSE(d.next());
  d.feed("\xbc");
  EXPECT_EQ(d.next(), 0x0081);  // u with diaeresis
}

// The 140 digits exceed what the decoder keeps. It must go on discarding across feeds up to the
// final ~, or leftover digits would appear as typed keys before the z.
TEST(KeyDecoder, OverlongSequenceSplitAcrossFeedsIsDroppedWhole) {
  KeyDecoder d;
  d.feed("\x1b[" + std::string(70, '2'));
  d.feed(std::string(70, '3'));
  d.feed("~z");
  EXPECT_EQ(d.next(), 0x2C7A);
  EXPECT_FALSE(d.next());
}

// The terminal's answers to the keyboard's questions are no keys; what they
// say is kept, and so is whether a key came in a general modifier form.
TEST(KeyDecoder, AnswersOfTheTerminalAreNoKeys) {
  struct Answer {
    const char* name;
    std::string bytes;
    // 1 means that the sequence gave no key of its own, 2 that it was a real key.
    std::size_t keys;  // with the z after them
    bool protocol;
    // -1 means that no answer about modifyOtherKeys arrived, which differs from 0, an answer that
    // it is off.
    int other_keys;
    bool attributes;
    // Set by the CSI u and "27;" forms only; a cursor key with a modifier, as in the last row,
    // leaves it false.
    bool modified;
  };
  // In the second row "\x1b[?0u" sets the protocol flag although the flags it reports are 0: that
  // the terminal answered is what counts.
  const Answer answers[] = {
      {"device attributes only (tmux)", "\x1b[?1;2c", 1, false, -1, true, false},
      {"the protocol's flags", "\x1b[?0u\x1b[?62;22c", 1, true, -1, true, false},
      {"modifyOtherKeys level 1", "\x1b[>4;1m\x1b[?64c", 1, false, 1, true, false},
      {"modifyOtherKeys off", "\x1b[>4;0m", 1, false, 0, false, false},
      {"a key in the general form", "\x1b[13;5u", 2, false, -1, false, true},
      {"a key in modifyOtherKeys' form", "\x1b[27;5;49~", 2, false, -1, false, true},
      {"a legacy modified key says nothing", "\x1b[1;5A", 2, false, -1, false, false},
  };
  for (const auto& a : answers) {
    KeyDecoder d;
    // The z proves that the answer was consumed exactly: a leftover byte would add a key, and
    // reading too far would lose the z.
    d.feed(a.bytes + "z");
    d.flush_pending();
    std::vector<KeyWord> words;
    while (auto w = d.next()) words.push_back(*w);
    // Fatal on a mismatch, since back() below needs at least one word.
    ASSERT_EQ(words.size(), a.keys) << a.name;
    EXPECT_EQ(words.back(), 0x2C7A) << a.name;
    EXPECT_EQ(d.replies().keyboard_protocol, a.protocol) << a.name;
    EXPECT_EQ(d.replies().other_keys, a.other_keys) << a.name;
    EXPECT_EQ(d.replies().attributes, a.attributes) << a.name;
    EXPECT_EQ(d.replies().modified_keys, a.modified) << a.name;
  }
}

TEST(ScriptedKeys, EndOfInputIsEscOnEveryRead) {
  ScriptedKeys keys("\r\x1b");
  EXPECT_TRUE(keys.key_ready());
  EXPECT_EQ(keys.read_key(-1), bios::enter);
  EXPECT_EQ(keys.read_key(-1), bios::esc);  // the held ESC, at end of input
  // The held ESC was real input, so it does not count as a read at the end; the two reads after it
  // do, whatever their timeout.
  EXPECT_EQ(keys.reads_at_end, 0);
  EXPECT_EQ(keys.read_key(-1), bios::esc);
  EXPECT_EQ(keys.read_key(0), bios::esc);
  EXPECT_EQ(keys.reads_at_end, 2);
  // Stays true at the end of input, because a read there still yields Esc without waiting.
  EXPECT_TRUE(keys.key_ready());
}

// Pushed bytes queue behind those given at construction, and shift_flags() follows the key last
// read. The Esc made up at the end of input clears it to 0, so Ctrl from the key before does not
// linger.
TEST(ScriptedKeys, PushedKeysComeAfterEarlierOnes) {
  ScriptedKeys keys("Y");
  keys.push("\x1b[13;5u");
  EXPECT_EQ(keys.read_key(-1), 0x1559);
  EXPECT_EQ(keys.shift_flags(), bios::shift::left_shift);
  EXPECT_EQ(keys.read_key(-1), bios::ctrl_enter);
  EXPECT_EQ(keys.shift_flags(), bios::shift::ctrl);
  EXPECT_EQ(keys.read_key(-1), bios::esc);
  EXPECT_EQ(keys.shift_flags(), 0);
}

// Shift changes the character byte but not the scan code: 'a' and 'A' are 1E61 and 1E41, and '!'
// carries 02, the scan code of the 1 key.
TEST(BiosWords, PrintableCharactersCarryTheirScanCodes) {
  struct W {
    char ch;
    KeyWord word;
  };
  const W table[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'z', 0x2C7A}, {'0', 0x0B30}, {'!', 0x0221},
                     {'~', 0x297E}, {'/', 0x352F}, {' ', 0x3920}, {'"', 0x2822}};
  for (const W& w : table) EXPECT_EQ(bios::char_word(static_cast<std::uint8_t>(w.ch)), w.word) << w.ch;
}

}  // namespace
}  // namespace kt::platform
