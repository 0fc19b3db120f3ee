#include "platform/key_decoder.h"

#include <optional>

namespace fresh {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kMaxParameters = 16;

constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPageUp = 0x49, kPageDown = 0x51;
constexpr uint8_t kInsert = 0x52, kDelete = 0x53, kShiftTab = 0x0F, kCtrlAt = 0x03;
constexpr uint8_t kF1 = 0x3B, kF6 = 0x40, kF11 = 0x85, kF12 = 0x86;

bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterOrIntermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

// The numbers of a parameter string made only of digits and ";" (an empty field is 0);
// nullopt for anything else: private markers, sub-parameters, intermediates.
std::optional<uint32_t> FirstParameter(std::string_view parameters) {
  uint32_t first = 0;
  bool in_first = true;
  for (char c : parameters) {
    if (c == ';') {
      in_first = false;
    } else if (c >= '0' && c <= '9') {
      if (in_first && first < 100000) first = first * 10 + static_cast<uint32_t>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  return first;
}

// The scan code of a key named by a final letter, as CSI and SS3 share them.
std::optional<uint8_t> LetterKey(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return std::nullopt;
  }
}

// ESC [ n ~, as xterm, the Linux console, rxvt and VT220 send them.
std::optional<uint8_t> TildeKey(uint32_t n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kF1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(kF6 + (n - 17));
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return std::nullopt;
  }
}

// The BIOS scan code of a letter or digit typed with Alt (a terminal's meta prefix: ESC, then
// the key); nullopt for any other byte. Shift makes no difference, as on the BIOS.
std::optional<uint8_t> AltKey(uint8_t byte) {
  // The letters' scan codes follow the keyboard's rows: QWERTYUIOP, ASDFGHJKL, ZXCVBNM.
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  // Alt-1 to Alt-9 are 0x78 to 0x80, Alt-0 is 0x81.
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(0x78 + (byte - '1'));
  if (byte == '0') return 0x81;
  return std::nullopt;
}

// The application keypad's SS3 keys give the characters on their caps.
std::optional<uint8_t> KeypadCharacter(uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<uint8_t>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'M':
      return 13;
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c));
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      break;
    case State::kEscape:
      parameters_.clear();
      overlong_ = false;
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (std::optional<uint8_t> scan = AltKey(byte)) {
        Extended(*scan);
        state_ = State::kGround;
      } else {
        Plain(27);
        state_ = State::kGround;
        Ground(byte);
      }
      break;
    case State::kCsi:
    case State::kSs3:
      Sequence(byte);
      break;
    case State::kLinuxFunction:
      state_ = State::kGround;
      if (!IsFinal(byte)) {
        Ground(byte);
      } else if (byte >= 'A' && byte <= 'E') {
        Extended(static_cast<uint8_t>(kF1 + (byte - 'A')));
      }
      break;
  }
}

void KeyDecoder::Ground(uint8_t byte) {
  switch (byte) {
    case kEsc:
      state_ = State::kEscape;
      break;
    case 0:
      Extended(kCtrlAt);
      break;
    case '\n':
    case '\r':
      Plain(13);
      break;
    case 0x7F:
    case 0x08:
      Plain(8);
      break;
    default:
      Plain(byte);
      break;
  }
}

void KeyDecoder::Sequence(uint8_t byte) {
  if (IsParameterOrIntermediate(byte)) {
    if (parameters_.size() < kMaxParameters) {
      parameters_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
  } else if (IsFinal(byte)) {
    if (state_ == State::kCsi && byte == '[' && parameters_.empty() && !overlong_) {
      state_ = State::kLinuxFunction;
      return;
    }
    Finish(byte);
    state_ = State::kGround;
  } else {
    // A control byte, DEL or a byte from 128 up cannot continue a sequence: what came before
    // was no key, and the byte is one of its own.
    state_ = State::kGround;
    Ground(byte);
  }
}

void KeyDecoder::Finish(uint8_t final_byte) {
  if (overlong_) return;
  const std::optional<uint32_t> first = FirstParameter(parameters_);
  if (!first) return;
  if (state_ == State::kSs3) {
    if (std::optional<uint8_t> scan = LetterKey(final_byte)) {
      Extended(*scan);
    } else if (std::optional<uint8_t> code = KeypadCharacter(final_byte)) {
      Plain(*code);
    }
    return;
  }
  if (final_byte == '~') {
    if (std::optional<uint8_t> scan = TildeKey(*first)) Extended(*scan);
    return;
  }
  // A letter key carries no number of its own: only an empty first parameter or 1 (followed by
  // a modifier) names it.
  if (*first > 1) return;
  if (final_byte == 'Z') {
    Extended(kShiftTab);
  } else if (std::optional<uint8_t> scan = LetterKey(final_byte)) {
    Extended(*scan);
  }
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      Plain(27);
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC "[" with nothing after it is the Esc key and "["; ESC "O" is Alt-O.
      if (parameters_.empty() && !overlong_) {
        if (state_ == State::kCsi) {
          Plain(27);
          Plain('[');
        } else {
          Extended(*AltKey('O'));
        }
      }
      break;
    case State::kLinuxFunction:
      break;
  }
  state_ = State::kGround;
}

bool KeyDecoder::TakeKey(KeyPress* key) {
  if (keys_.empty()) return false;
  *key = keys_.front();
  keys_.pop_front();
  return true;
}

void KeyDecoder::Extended(uint8_t scan) { keys_.push_back(KeyPress{0, scan, true}); }

void KeyDecoder::Plain(uint8_t code) { keys_.push_back(KeyPress{code, 0, false}); }

}  // namespace fresh
