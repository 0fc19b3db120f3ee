// libFuzzer target: ExpandPath and NormalizeSearchSpec on any bytes. The first byte picks the
// current drive and the current directory of C:; the rest is the path, cut to 79 characters as
// a search specification is. Checked: every result starts with one character, ":" and "\",
// holds no lower-case letter and keeps to its length; an expanded path has no "." or ".."
// component left and expanding it again changes nothing; a completed specification is the expanded
// path followed by one of the endings
// "*.*", "\*.*" or ".*" (or nothing), cut to 79 characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos_types.h"
#include "platform/testing/fake_platform.h"
#include "support/search_spec.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool HasLowerCase(std::string_view text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

bool IsFullPath(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\' && !HasLowerCase(path);
}

// Drives A: (a file at its root), C: (a small tree) and D: (one long directory name); B: and
// the rest absent. The first byte of the input picks the current drive and C:'s current
// directory. Built anew for each input, so that nothing outlives it (the in-memory drives log
// every listing).
struct Machine {
  fresh::FakePlatform fake;

  explicit Machine(uint8_t choice) {
    fake.AddDrive('A').AddFile("\\FILE.TXT", 0);
    fresh::MemoryDrive& c = fake.AddDrive('C');
    c.AddDirectory("\\WORK\\SUB", 0);
    c.AddDirectory("\\WORK\\RO", 0, fresh::kDirectory | fresh::kReadOnly);
    c.AddFile("\\WORK\\FOO", 0);
    c.AddFile("\\WORK\\NOTES.TXT", 0);
    c.AddDirectory("\\MY.DIR", 0);
    fake.AddDrive('D').AddDirectory("\\" + std::string(13 * 9 - 1, 'X'), 0);

    fresh::Platform& platform = fake.platform;
    platform.set_current_drive((choice & 1) ? 0 : 2);
    switch ((choice >> 1) % 4) {
      case 0:
        break;
      case 1:
        platform.set_current_directory(2, {"WORK"});
        break;
      case 2:
        platform.set_current_directory(2, {"MY.DIR"});
        break;
      // The longest current directory a drive keeps: 119 characters with "C:\".
      default:
        platform.set_current_directory(2, fresh::DirPath(13, "ABCDEFGH"));
        break;
    }
  }
};

// Whether a component after the drive ("X:") is "." or "..": what the fold takes away.
bool HasDotComponent(std::string_view path) {
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") return true;
    start = end + 1;
  }
  return false;
}

bool IsCutEnding(std::string_view ending) {
  for (std::string_view full : {"", "*.*", "\\*.*", ".*"}) {
    if (full.substr(0, ending.size()) == ending) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Machine machine(data[0]);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // ExpandPath on the whole input (its own limit is 255).
  const fresh::BoundedString<> path(input);
  const fresh::BoundedString<> expanded = fresh::ExpandPath(path);
  Require(IsFullPath(expanded));
  Require(fresh::ExpandPath(fresh::UpperCased(path)).view() == expanded.view());
  if (expanded.size() < fresh::BoundedString<>::kMaxLength) {
    Require(!HasDotComponent(expanded));
    Require(fresh::ExpandPath(expanded).view() == expanded.view());
  }

  // NormalizeSearchSpec on the argument as FRESHDIR holds it.
  fresh::SearchSpec spec(input);
  const fresh::SearchSpec argument = spec;
  fresh::NormalizeSearchSpec(spec);
  Require(spec.size() <= fresh::kSearchSpecLength);
  Require(IsFullPath(spec));
  const fresh::SearchSpec base = fresh::ExpandPath(argument.empty() ? "*.*" : argument);
  Require(spec.view().substr(0, base.size()) == base.view());
  Require(IsCutEnding(spec.view().substr(base.size())));
  return 0;
}
