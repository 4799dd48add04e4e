#pragma once
// A text field's text may be a password. Every copy the field keeps of it
// (its value, the editor's text and composition, the accessibility handle's
// record and pending edit) zeroes its bytes when it is replaced, moved from
// or destroyed, so no freed block or moved-from short string still holds
// them. Zeroing spans the whole allocation, not only the current length, so
// bytes left by an earlier, longer text go too.

#include <string>
#include <string_view>
#include <utility>

#include "sys/secret.hpp"

namespace rudivedava::gui::text_input {

// Zeroes the string's whole block (its capacity) and empties it.
inline void wipe(std::string& s) noexcept {
  s.resize(s.capacity());  // within capacity: no new block, the spare bytes become addressable
  sys::zero(s.data(), s.size());
  s.clear();
}

class WipedString {
 public:
  WipedString() = default;
  WipedString(std::string_view text) : text_(text) {}  // NOLINT: a text converts implicitly
  WipedString(const char* text) : text_(text) {}       // NOLINT
  WipedString(const WipedString& o) : text_(o.text_) {}
  WipedString(WipedString&& o) noexcept : text_(std::move(o.text_)) { wipe(o.text_); }
  WipedString& operator=(const WipedString& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  WipedString& operator=(WipedString&& o) noexcept {
    if (this != &o) {
      wipe(text_);
      text_ = std::move(o.text_);
      wipe(o.text_);
    }
    return *this;
  }
  WipedString& operator=(std::string_view text) { return assign(text), *this; }
  WipedString& operator=(const char* text) { return assign(text), *this; }
  ~WipedString() { wipe(text_); }

  // Replaces the text; the old bytes are zeroed before the block is reused
  // or let go for a larger one.
  void assign(std::string_view text) {
    if (!text.empty() && text.data() >= text_.data() && text.data() <= text_.data() + text_.capacity()) {
      // A part of itself: kept apart while the block is zeroed.
      std::string part(text);
      wipe(text_);
      text_.assign(part);
      wipe(part);
      return;
    }
    wipe(text_);
    text_.assign(text);
  }
  void clear() noexcept { wipe(text_); }

  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  operator const std::string&() const { return text_; }  // NOLINT
  operator std::string_view() const { return text_; }    // NOLINT
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  const char* data() const { return text_.data(); }
  char operator[](std::size_t i) const { return text_[i]; }

  friend bool operator==(const WipedString& a, const WipedString& b) { return a.text_ == b.text_; }
  friend bool operator==(const WipedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const WipedString& a, const char* b) { return a.view() == b; }

 private:
  std::string text_;
};

}  // namespace rudivedava::gui::text_input
