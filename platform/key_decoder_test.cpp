/*
 * Checks KeyDecoder against a table of inputs and the keys each must give, fed once whole and once
 * byte by byte with a timeout after every piece, then checks held sequences, idle timeouts and
 * taking keys while a sequence is still held. Expected keys are built with K and X and compared as
 * text made by Show, so a failure prints both key lists readably.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace fresh {
namespace {

// A plain key with the code 0 in scan, matching what KeyDecoder::Plain queues.
KeyPress K(uint8_t code) { return {code, 0, false}; }
// An extended key with code 0, matching what KeyDecoder::Extended queues.
KeyPress X(uint8_t scan) { return {0, scan, true}; }

std::string Show(const std::vector<KeyPress>& keys) {
  std::string text;
  for (const KeyPress& key : keys) {
    char item[16];
    // Extended keys print as "[0 48]" with the scan in hex and plain keys as "[13]" in decimal, so
    // Up and Enter can never print alike.
    std::snprintf(item, sizeof item, key.extended ? "[0 %02X]" : "[%u]",
                  key.extended ? key.scan : key.code);
    text += item;
  }
  return text;
}

// Takes keys until TakeKey returns false, oldest first, leaving the queue empty.
std::vector<KeyPress> Drain(KeyDecoder& decoder) {
  std::vector<KeyPress> keys;
  KeyPress key;
  while (decoder.TakeKey(&key)) keys.push_back(key);
  return keys;
}

// Feeds the pieces with the timeout running out after each of them (the last included).
std::vector<KeyPress> Decode(const std::vector<std::string>& pieces, bool byte_by_byte) {
  // In byte-by-byte mode keys are drained after each byte as well, so a key finished before a
  // piece ends must already be queued, in order, ahead of anything the timeout adds.
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  for (const std::string& piece : pieces) {
    if (byte_by_byte) {
      for (char c : piece) {
        decoder.Feed(static_cast<uint8_t>(c));
        for (const KeyPress& key : Drain(decoder)) keys.push_back(key);
      }
    } else {
      decoder.Feed(piece);
    }
    // The timeout after each piece settles what is held: pieces {"\x1b", "a"} give Esc at the
    // first timeout and then 'a', while {"\x1b[1", "A"} swallow the unfinished CSI so that 'A' is
    // read afresh as a plain key.
    decoder.Timeout();
    // Timeout must always leave the decoder in its ground state, whatever it held.
    EXPECT_FALSE(decoder.Incomplete());
    for (const KeyPress& key : Drain(decoder)) keys.push_back(key);
  }
  return keys;
}

struct Case {
  const char* what;
  std::vector<std::string> pieces;  // the timeout runs out after each piece
  std::vector<KeyPress> keys;
};

// Lets gtest print a case by its description rather than its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class KeyDecoderTableTest : public testing::TestWithParam<Case> {};

// Both ways of feeding must give the same keys: splitting the bytes across Feed calls may not
// change the result.
TEST_P(KeyDecoderTableTest, DecodesWholeAndByteByByte) {
  const Case& c = GetParam();
  EXPECT_EQ(Show(Decode(c.pieces, false)), Show(c.keys)) << c.what;
  EXPECT_EQ(Show(Decode(c.pieces, true)), Show(c.keys)) << c.what << ", byte by byte";
}

// In "modifiers are dropped" only the first parameter counts: "\x1b[1;5A" has first 1 and is Up,
// while "\x1b[2A" in "unknown final letters" has first 2, above 1, and names no key.
const Case kCases[] = {
    {"ordinary characters", {"aZ9 ~"}, {K('a'), K('Z'), K('9'), K(' '), K('~')}},
    {"Enter as CR and as LF", {"\r\n"}, {K(13), K(13)}},
    {"Backspace as DEL and as BS", {"\x7f\x08"}, {K(8), K(8)}},
    {"Tab and control keys", {"\t\x01\x1a"}, {K(9), K(1), K(26)}},
    {"NUL is Ctrl-@", {std::string(1, '\0')}, {X(0x03)}},
    {"bytes from 128 up", {"\xc3\xa9\xff"}, {K(0xC3), K(0xA9), K(0xFF)}},
    {"CSI cursor keys", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
    {"SS3 cursor keys", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
    {"Home and End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, {X(0x47), X(0x4F), X(0x47), X(0x4F)}},
    {"tilde keys 1 to 8",
     {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~"},
     {X(0x47), X(0x52), X(0x53), X(0x4F), X(0x49), X(0x51), X(0x47), X(0x4F)}},
    {"F1 to F4 in SS3 form", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {X(0x3B), X(0x3C), X(0x3D), X(0x3E)}},
    {"F1 to F12 in tilde form",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"
      "\x1b[23~\x1b[24~"},
     {X(0x3B), X(0x3C), X(0x3D), X(0x3E), X(0x3F), X(0x40), X(0x41), X(0x42), X(0x43), X(0x44),
      X(0x85), X(0x86)}},
    {"Linux console F1 to F5",
     {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {X(0x3B), X(0x3C), X(0x3D), X(0x3E), X(0x3F)}},
    {"modifiers are dropped",
     {"\x1b[1;5A\x1b[5;2~\x1b[1;2P\x1bO2Q"},
     {X(0x48), X(0x49), X(0x3B), X(0x3C)}},
    {"Shift-Tab", {"\x1b[Z"}, {X(0x0F)}},
    {"application keypad", {"\x1bOp\x1bOy\x1bOM\x1bOk"}, {K('0'), K('9'), K(13), K('+')}},
    {"keys between sequences", {"a\x1b[Ab\x1b[3~c"}, {K('a'), X(0x48), K('b'), X(0x53), K('c')}},
    {"lone Esc", {"\x1b"}, {K(27)}},
    {"two lone Escs", {"\x1b", "\x1b"}, {K(27), K(27)}},
    {"Esc, then a key after the timeout", {"\x1b", "a"}, {K(27), K('a')}},
    {"Esc, then a sequence after the timeout", {"\x1b", "\x1b[A"}, {K(27), X(0x48)}},
    {"Esc, then [ after the timeout", {"\x1b", "["}, {K(27), K('[')}},
    {"Esc and [ before the timeout", {"\x1b["}, {K(27), K('[')}},
    {"Esc and O before the timeout is Alt-O", {"\x1bO"}, {X(0x18)}},
    {"Alt with letters",
     {"\x1bx\x1bX\x1bq\x1b"
      "a\x1bz\x1bm"},
     {X(0x2D), X(0x2D), X(0x10), X(0x1E), X(0x2C), X(0x32)}},
    {"Alt with digits",
     {"\x1b"
      "1\x1b"
      "9\x1b"
      "0"},
     {X(0x78), X(0x80), X(0x81)}},
    {"Alt-x then a key", {"\x1bxy"}, {X(0x2D), K('y')}},
    {"Esc followed at once by punctuation", {"\x1b-\x1b "}, {K(27), K('-'), K(27), K(' ')}},
    {"Esc followed at once by Enter", {"\x1b\r"}, {K(27), K(13)}},
    {"Esc Esc then a sequence", {"\x1b\x1b[B"}, {K(27), X(0x50)}},
    {"unknown final letters", {"\x1b[E\x1b[G\x1bOZ\x1b[2A"}, {}},
    {"unknown tilde numbers", {"\x1b[0~\x1b[9~\x1b[16~\x1b[22~\x1b[25~\x1b[200~x"}, {K('x')}},
    {"private and mouse sequences", {"\x1b[?1;2c\x1b[<0;12;7M\x1b[I"}, {}},
    {"intermediates and sub-parameters", {"\x1b[2 q\x1b[1:2A"}, {}},
    {"huge parameter", {"\x1b[99999999999999999999~z"}, {K('z')}},
    {"overlong sequence is read to its end", {"\x1b[" + std::string(40, '1') + "~z"}, {K('z')}},
    {"Linux console form with an unknown letter", {"\x1b[[Z"}, {}},
    {"incomplete sequence at the timeout", {"\x1b[1", "A"}, {K('A')}},
    {"incomplete Linux form at the timeout", {"\x1b[[", "A"}, {K('A')}},
    {"control byte cuts a sequence short", {"\x1b[1\rx"}, {K(13), K('x')}},
    {"Esc cuts a sequence short", {"\x1b[1\x1b[A"}, {X(0x48)}},
    {"Esc cuts the Linux form short", {"\x1b[[\x1b"}, {K(27)}},
    {"high byte cuts a sequence short", {"\x1bO\xe9"}, {K(0xE9)}},
};

// Test names keep letters and digits and turn spaces into underscores, dropping the rest: "Esc,
// then [ after the timeout" becomes Esc_then__after_the_timeout.
INSTANTIATE_TEST_SUITE_P(Cases, KeyDecoderTableTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)))
                               name += *c;
                             else if (*c == ' ')
                               name += '_';
                           }
                           return name;
                         });

// "\x1b[15~" arrives in three reads; nothing comes out until the final "~", and 15 gives F1 + 4,
// 0x3F, for F5.
TEST(KeyDecoderTest, SequenceSplitAcrossReadsWaitsForItsEnd) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.Incomplete());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("[1");
  EXPECT_TRUE(decoder.Incomplete());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("5~");
  EXPECT_FALSE(decoder.Incomplete());
  EXPECT_EQ(Show(Drain(decoder)), Show({X(0x3F)}));
}

// With nothing held, Timeout queues no key and leaves the keys already queued as they were.
TEST(KeyDecoderTest, TimeoutWithNothingHeldChangesNothing) {
  KeyDecoder decoder;
  decoder.Feed("ab");
  decoder.Timeout();
  decoder.Timeout();
  EXPECT_EQ(Show(Drain(decoder)), Show({K('a'), K('b')}));
}

// The 'q' before the held ESC can be taken at once; the ESC stays held and gives no key yet.
TEST(KeyDecoderTest, KeysBeforeAnIncompleteSequenceCanBeTaken) {
  KeyDecoder decoder;
  decoder.Feed("q\x1b");
  KeyPress key;
  ASSERT_TRUE(decoder.TakeKey(&key));
  EXPECT_EQ(key.code, 'q');
  EXPECT_FALSE(decoder.TakeKey(&key));
  EXPECT_TRUE(decoder.Incomplete());
}

}  // namespace
}  // namespace fresh
