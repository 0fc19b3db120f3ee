// Turns the bytes a terminal sends for key presses into DOS key codes. Pure: no clock and no
// system calls, so that every byte sequence can be tested and fuzzed. The caller owns time: when
// the decoder holds an incomplete sequence and no byte arrives within kEscapeTimeoutMs, it calls
// Timeout().
//
// Ordinary bytes are keys as themselves, except: CR and LF are Enter (13), DEL (127) and BS (8)
// are Backspace (8), NUL is the extended key 0 + 3 as the BIOS gives Ctrl-@. Escape sequences in
// CSI (ESC [) and SS3 (ESC O) form, and the Linux console's ESC [ [ A..E, become extended keys:
// Up 0x48, Down 0x50, Left 0x4B, Right 0x4D, Home 0x47, End 0x4F, PgUp 0x49, PgDn 0x51,
// Ins 0x52, Del 0x53, F1-F10 0x3B-0x44, F11 0x85, F12 0x86, Shift-Tab 0x0F. Modifier parameters
// (ESC [ 1 ; 5 A) are dropped: Ctrl-Up is Up. The application keypad (ESC O p..y and the like)
// gives the characters printed on its keys. A sequence that names no key is swallowed whole; a
// sequence cut short by a byte that cannot continue it is swallowed and that byte read afresh.
//
// Esc: an ESC followed at once by a letter or digit is that key with Alt, as terminals send it:
// the extended key 0 + the BIOS Alt scan code (ESC x is Alt-X, 0 + 0x2D); ESC O followed by
// nothing within the timeout is Alt-O. An ESC followed by anything else but "[" or "O" is the Esc
// key (27), and the next byte is read afresh (so ESC ESC [ A is Esc, Up). An ESC followed by
// nothing within the timeout is the Esc key; so is ESC [ followed by nothing, which gives Esc and
// then "[". A lone Esc is never lost.
#ifndef FRESH_PLATFORM_KEY_DECODER_H_
#define FRESH_PLATFORM_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/devices.h"

namespace fresh {

class KeyDecoder {
 public:
  // How long an incomplete sequence waits for its next byte before Timeout() is due.
  static constexpr int kEscapeTimeoutMs = 30;

  void Feed(uint8_t byte);
  void Feed(std::string_view bytes);

  // True when held bytes may still grow into a sequence: the caller waits for more bytes, at
  // most kEscapeTimeoutMs after the last one, and calls Timeout() when none come.
  bool Incomplete() const { return state_ != State::kGround; }

  // No byte came in time: a held Esc becomes the Esc key (see above); any other incomplete
  // sequence is swallowed. Afterwards Incomplete() is false.
  void Timeout();

  bool HasKey() const { return !keys_.empty(); }
  // Takes the oldest complete key into *key; false when there is none.
  bool TakeKey(KeyPress* key);

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction };

  void Ground(uint8_t byte);
  void Sequence(uint8_t byte);
  void Finish(uint8_t final_byte);
  void Extended(uint8_t scan);
  void Plain(uint8_t code);

  State state_ = State::kGround;
  // Parameter and intermediate bytes of the sequence under way, up to kMaxParameters; a longer
  // sequence is still read to its end but names no key.
  std::string parameters_;
  bool overlong_ = false;
  std::deque<KeyPress> keys_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_KEY_DECODER_H_
