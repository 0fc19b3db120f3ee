// The one temporary folder of tests and benchmarks: made fresh under the system's temporary
// folder, removed with everything in it (unreadable corners included) when it goes.
#ifndef FRESH_PLATFORM_TESTING_TEMP_FOLDER_H_
#define FRESH_PLATFORM_TESTING_TEMP_FOLDER_H_

#include <string>
#include <string_view>

namespace fresh::testing {

class TempFolder {
 public:
  // Makes <temporary folder>/<prefix>-XXXXXX; throws std::system_error when it cannot.
  explicit TempFolder(std::string_view prefix = "fresh-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace fresh::testing

#endif  // FRESH_PLATFORM_TESTING_TEMP_FOLDER_H_
