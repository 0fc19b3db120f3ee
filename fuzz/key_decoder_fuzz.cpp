// libFuzzer target: the input is what a terminal sent. It is decoded three times, with the
// escape timeout running out only at the end, after every byte, and at places drawn from the
// input, and each time the decoder's promises are checked: every key is a valid DOS key code,
// nothing is left held after the last timeout, a lone Esc is never lost, and bytes without an
// Esc are keys one for one.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool ValidScan(uint8_t scan) {
  switch (scan) {
    case 0x03:
    case 0x0F:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4B:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x85:
    case 0x86:
      return true;
    default:
      // F1-F10, then the Alt scan codes of letters (three rows) and digits.
      return (scan >= 0x3B && scan <= 0x44) || (scan >= 0x10 && scan <= 0x19) ||
             (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
             (scan >= 0x78 && scan <= 0x81);
  }
}

bool IsAlnum(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

uint8_t PlainKeyOf(uint8_t byte) {
  if (byte == '\n' || byte == '\r') return 13;
  if (byte == 0x7F || byte == 0x08) return 8;
  return byte;
}

// An Esc is lone when the timeout runs out after it, or after the "[" that follows it, or when
// any other byte but a letter or digit follows it (which makes an Alt key). Each lone Esc must
// give exactly one key 27.
std::size_t LoneEscapes(const uint8_t* data, std::size_t size, const std::vector<bool>& timeout) {
  std::size_t lone = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0x1B) continue;
    if (timeout[i] || i + 1 == size) {
      ++lone;
    } else if (data[i + 1] == '[') {
      if (timeout[i + 1] || i + 2 == size) ++lone;
    } else if (!IsAlnum(data[i + 1])) {
      ++lone;
    }
  }
  return lone;
}

void Check(const uint8_t* data, std::size_t size, const std::vector<bool>& timeout,
           bool take_as_it_goes) {
  fresh::KeyDecoder decoder;
  std::vector<fresh::KeyPress> keys;
  auto drain = [&] {
    fresh::KeyPress key;
    while (decoder.TakeKey(&key)) keys.push_back(key);
  };
  for (std::size_t i = 0; i < size; ++i) {
    decoder.Feed(data[i]);
    if (timeout[i]) {
      decoder.Timeout();
      Require(!decoder.Incomplete());
    }
    if (take_as_it_goes) drain();
  }
  decoder.Timeout();
  Require(!decoder.Incomplete());
  drain();
  Require(!decoder.HasKey());

  std::size_t escapes = 0, nuls = 0, esc_keys = 0, extended = 0;
  for (std::size_t i = 0; i < size; ++i) {
    escapes += data[i] == 0x1B;
    nuls += data[i] == 0;
  }
  for (const fresh::KeyPress& key : keys) {
    if (key.extended) {
      Require(key.code == 0 && ValidScan(key.scan));
      ++extended;
    } else {
      Require(key.code != 0 && key.scan == 0);
      esc_keys += key.code == 27;
    }
  }
  Require(keys.size() <= size);
  Require(extended <= escapes + nuls);
  Require(esc_keys == LoneEscapes(data, size, timeout));
  if (escapes == 0) {
    Require(keys.size() == size);
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        Require(keys[i].extended && keys[i].scan == 0x03);
      } else {
        Require(!keys[i].extended && keys[i].code == PlainKeyOf(data[i]));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<bool> timeout(size, false);
  Check(data, size, timeout, false);

  timeout.assign(size, true);
  Check(data, size, timeout, true);

  uint32_t state = static_cast<uint32_t>(size) * 2654435761u;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u + data[i];
    timeout[i] = (state >> 16) % 4 == 0;
  }
  Check(data, size, timeout, true);
  return 0;
}
