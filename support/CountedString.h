// The counted string: every text of the system. It holds at most 255 bytes of
// the ANSI code page and cuts on every build, so the system's limits (log
// lines, messages, profile values) fall out of the type.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kld {

class CountedString {
 public:
  static constexpr size_t kMax = 255;
  static constexpr size_t npos = std::string_view::npos;

  CountedString() { buf_[0] = '\0'; }
  CountedString(const char* text)  // NOLINT: implicit on purpose
      : CountedString(text ? std::string_view(text) : std::string_view()) {}
  CountedString(std::string_view text) {  // NOLINT
    len_ = text.size() > kMax ? kMax : text.size();
    if (len_) std::memcpy(buf_, text.data(), len_);
    buf_[len_] = '\0';
  }
  CountedString(const std::string& text)  // NOLINT
      : CountedString(std::string_view(text)) {}

  size_t size() const { return len_; }
  size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_; }
  // NUL-terminated; a text never holds more than its length.
  const char* c_str() const { return buf_; }
  std::string_view view() const { return std::string_view(buf_, len_); }
  std::string str() const { return std::string(buf_, len_); }
  char operator[](size_t i) const { return buf_[i]; }
  char back() const { return len_ ? buf_[len_ - 1] : '\0'; }

  // Appends, cutting at 255.
  CountedString& operator+=(std::string_view more) {
    size_t room = kMax - len_;
    size_t n = more.size() < room ? more.size() : room;
    if (n) std::memcpy(buf_ + len_, more.data(), n);
    len_ += n;
    buf_[len_] = '\0';
    return *this;
  }
  CountedString& operator+=(const CountedString& more) {
    return *this += more.view();
  }
  CountedString& operator+=(const char* more) {
    return *this += std::string_view(more);
  }
  CountedString& operator+=(char c) { return *this += std::string_view(&c, 1); }

  friend CountedString operator+(CountedString a, const CountedString& b) {
    a += b;
    return a;
  }
  friend CountedString operator+(CountedString a, const char* b) {
    a += b;
    return a;
  }
  friend CountedString operator+(const char* a, const CountedString& b) {
    CountedString r(a);
    r += b;
    return r;
  }

  friend bool operator==(const CountedString& a, const CountedString& b) {
    return a.view() == b.view();
  }
  friend bool operator!=(const CountedString& a, const CountedString& b) {
    return !(a == b);
  }
  friend bool operator<(const CountedString& a, const CountedString& b) {
    return a.view() < b.view();
  }

  // The first max characters (a caller's smaller limit).
  CountedString Cut(size_t max) const {
    return CountedString(view().substr(0, max < len_ ? max : len_));
  }
  CountedString Sub(size_t pos, size_t count = npos) const {
    if (pos >= len_) return CountedString();
    return CountedString(view().substr(pos, count));
  }
  size_t Find(std::string_view what, size_t from = 0) const {
    return view().find(what, from);
  }

 private:
  size_t len_ = 0;
  char buf_[kMax + 1];
};

}  // namespace kld
