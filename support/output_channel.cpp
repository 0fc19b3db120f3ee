#include "support/output_channel.h"

#include <string>

#include "platform/break.h"
#include "platform/platform.h"
#include "support/termination.h"

namespace fresh {
namespace {

struct Channel {
  OutputStream* stream = nullptr;
  bool open = false;
  bool device = true;
  char buffer[kChannelBufferSize];
  std::size_t count = 0;
};

Channel channel;

void SetPendingError(uint16_t code) {
  Platform& platform = InstalledPlatform();
  if (platform.pending_io_error() != 0) return;
  platform.set_pending_io_error(code);
  std::string failure = "cannot write to the standard output";
  if (!platform.standard_output_name().empty()) {
    failure += " (" + platform.standard_output_name() + ")";
  }
  platform.set_failure(std::move(failure));
}

// Hands the buffer to the stream in one write; the buffer is empty afterwards either way. A
// write that a break cut short ends the run as the break, not as a full disk; while the run is
// closing its channel, the break has already been acted on or no longer matters.
void PassOn(bool closing = false) {
  const std::size_t count = channel.count;
  channel.count = 0;
  if (count == 0 || channel.stream == nullptr) return;
  const OutputStream::WriteResult result =
      channel.stream->Write(std::string_view(channel.buffer, count));
  if (result.written < count && !closing && BreakRequested()) {
    InstalledPlatform().PollBreak();
  }
  if (result.error != 0) {
    SetPendingError(result.error);
  } else if (result.written < count && !channel.device) {
    SetPendingError(kDiskFull);
  }
}

void Put(char c) {
  channel.buffer[channel.count++] = c;
  if (channel.count == kChannelBufferSize) PassOn();
}

bool Writable() { return channel.open && PendingIoError() == 0; }

void Pad(int16_t width, std::size_t length) {
  for (int64_t i = static_cast<int64_t>(length); i < width; ++i) Put(' ');
}

void PutText(std::string_view text, int16_t width) {
  Pad(width, text.size());
  for (char c : text) {
    // A failed pass-on in the middle of the text ends the write there.
    if (PendingIoError() != 0) return;
    Put(c);
  }
}

}  // namespace

uint16_t PendingIoError() { return InstalledPlatform().pending_io_error(); }

void WriteText(const BoundedString<>& text, int16_t width) {
  if (Writable()) PutText(text.view(), width);
}

void WriteLongText(std::string_view text) {
  if (Writable()) PutText(text, 0);
}

void WriteChar(char c, int16_t width) {
  if (Writable()) PutText(std::string_view(&c, 1), width);
}

void WriteNumber(int64_t value, int16_t width) {
  if (!Writable()) return;
  // Digits from the magnitude as unsigned, so that the most negative value needs no special case.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[21];
  std::size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  PutText(std::string_view(digits + start, sizeof digits - start), width);
}

void WriteLineEnd() {
  if (!Writable()) return;
  Put('\r');
  if (PendingIoError() == 0) Put('\n');
}

void EndStatement() {
  if (channel.open && channel.device && PendingIoError() == 0) PassOn();
}

void CheckIoError(std::source_location where) {
  const uint16_t code = PendingIoError();
  if (code != 0) StopWithRunError(code, where);
}

void CloseStatement(std::source_location where) {
  EndStatement();
  CheckIoError(where);
}

void BindStandardOutput() {
  Platform& platform = InstalledPlatform();
  channel.stream = &platform.standard_output();
  channel.count = 0;
  channel.open = true;
  channel.device = channel.stream->IsCharacterDevice();
  CheckIoError();
}

void WriteTwoDigits(uint16_t value) {
  if (value < 10) WriteChar('0', 0);
  WriteNumber(value, 0);
  EndStatement();
  CheckIoError();
}

void OpenChannelOnScreen() {
  Platform& platform = InstalledPlatform();
  channel.stream = &platform.screen();
  channel.count = 0;
  channel.open = true;
  channel.device = true;
}

void CloseChannel() {
  if (!channel.open) return;
  const uint16_t pending = PendingIoError();
  PassOn(/*closing=*/true);
  // A failure of this last write is ignored: the exit status stays as recorded.
  InstalledPlatform().set_pending_io_error(pending);
  channel.open = false;
  channel.stream = nullptr;
}

}  // namespace fresh
