// A text of 8-bit characters with a declared maximum length. Whatever is assigned or appended
// beyond the maximum is dropped silently, as the programs' fixed-size strings expect.
#ifndef FRESH_SUPPORT_BOUNDED_STRING_H_
#define FRESH_SUPPORT_BOUNDED_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace fresh {

template <std::size_t Max = 255>
class BoundedString {
  static_assert(Max <= 255, "a bounded string holds at most 255 characters");

 public:
  static constexpr std::size_t kMaxLength = Max;

  BoundedString() = default;
  BoundedString(std::string_view text) : text_(text.substr(0, Max)) {}
  BoundedString(const char* text) : BoundedString(std::string_view(text)) {}
  BoundedString(const std::string& text) : BoundedString(std::string_view(text)) {}
  template <std::size_t Other>
  BoundedString(const BoundedString<Other>& other) : BoundedString(other.view()) {}

  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }

  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t i) const { return text_[i]; }
  char back() const { return text_.back(); }

  BoundedString& operator+=(std::string_view more) {
    text_.append(more.substr(0, Max - text_.size()));
    return *this;
  }
  BoundedString& operator+=(char c) {
    if (text_.size() < Max) text_ += c;
    return *this;
  }
  // Removes the character at `index`.
  void Erase(std::size_t index) { text_.erase(index, 1); }

  friend bool operator==(const BoundedString& a, std::string_view b) { return a.view() == b; }

 private:
  std::string text_;
};

}  // namespace fresh

#endif  // FRESH_SUPPORT_BOUNDED_STRING_H_
