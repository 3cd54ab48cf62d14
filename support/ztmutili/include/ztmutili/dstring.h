// DString: the library's text object. It holds bytes, not Unicode: terminal and file texts
// are byte texts (CP437 and the national sets). It may hold zero bytes; read as a
// NUL-terminated text it ends at the first of them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

class DString {
 public:
  DString() = default;
  DString(const char* text) : s_(text ? text : "") {}  // null is the empty text
  DString(const char* bytes, size_t length) : s_(bytes ? std::string(bytes, length) : std::string()) {}
  DString(std::string_view text) : s_(text) {}
  DString(const std::string& text) : s_(text) {}
  explicit DString(char c, size_t count = 1) : s_(count, c) {}

  DString& operator=(const char* text) {
    s_ = text ? text : "";
    return *this;
  }
  DString& operator=(std::string_view text) {
    s_ = text;
    return *this;
  }
  DString& operator=(char c) {
    s_.assign(1, c);
    return *this;
  }
  DString& Assign(const char* bytes, size_t length) {
    if (bytes) s_.assign(bytes, length); else s_.clear();
    return *this;
  }

  DString& operator+=(const char* text) {
    if (text) s_ += text;
    return *this;
  }
  DString& operator+=(std::string_view text) {
    s_ += text;
    return *this;
  }
  DString& operator+=(const DString& other) {
    s_ += other.s_;
    return *this;
  }
  DString& operator+=(char c) {
    s_ += c;
    return *this;
  }
  DString& Append(const char* bytes, size_t length) {
    if (bytes) s_.append(bytes, length);
    return *this;
  }

  // Index: out of range reads as 0 (as the byte behind the text would) and SetAt ignores it.
  char operator[](size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  char GetAt(size_t i) const { return (*this)[i]; }
  void SetAt(size_t i, char c) {
    if (i < s_.size()) s_[i] = c;
  }

  size_t GetLength() const { return s_.size(); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }

  // Read as a NUL-terminated text; valid until the object changes.
  const char* c_str() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }

  // Buffer access: GetBuffer makes room for at least minLength bytes (plus a zero behind
  // them) and answers the bytes; ReleaseBuffer ends the text at length, or at the first
  // zero byte when length is -1.
  char* GetBuffer(size_t minLength) {
    if (s_.size() < minLength) s_.resize(minLength, '\0');
    return s_.data();
  }
  void ReleaseBuffer(long length = -1) {
    if (length < 0) s_.resize(std::char_traits<char>::length(s_.c_str()));
    else if (static_cast<size_t>(length) < s_.size()) s_.resize(static_cast<size_t>(length));
  }

  friend bool operator==(const DString& a, const DString& b) { return a.s_ == b.s_; }
  friend bool operator==(const DString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend DString operator+(DString a, const DString& b) { return a += b; }
  friend DString operator+(DString a, const char* b) { return a += b; }
  friend DString operator+(DString a, char c) { return a += c; }

 private:
  std::string s_;
};
