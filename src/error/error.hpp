#pragma once
// The one error type of the program: a chain of messages, outermost first,
// each link optionally carrying a category word or a kind that code tests for.

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava {

// Category words that survive process boundaries and decide exit statuses.
enum class Category : std::uint8_t {
  usage,
  operation_failed,
  unavailable,
  timeout,
  unsupported,
  storage_full,
  auth_required,
  auth_rejected,
};

std::string_view category_word(Category c);
std::optional<Category> category_from_word(std::string_view word);

// Kinds of failure that callers recognise anywhere in a chain.
enum class ErrorKind : std::uint8_t {
  plain,
  usage,          // caller's input is wrong; category usage
  categorized,    // carries one of the six transport categories
  frame_wait,     // "frame timeout": no frame within the wait
  output_exists,  // an output name is taken
  unsupported,    // a hardware encoder declines this frame
  io,             // an operating-system failure; os_error holds errno
  stream_ended,   // a media decoder's stream came to its end
  media_lost,     // a media stream was lost and is being reconnected
  media_finished, // a video file played to its end
  media_abandoned,  // reconnection to a media stream was given up
};

class Error : public std::exception {
 public:
  struct Link {
    std::string message;
    std::optional<Category> category;
    ErrorKind kind = ErrorKind::plain;
    int os_error = 0;
  };

  explicit Error(std::string message);
  Error(Category category, std::string message);
  Error(ErrorKind kind, std::string message, std::optional<Category> category = std::nullopt);

  static Error usage(std::string message);
  static Error categorized(Category category, std::string message);
  // An operating-system failure: the message is the system's text for err.
  static Error os(int err);
  // The same with context placed outside: "context: system text".
  static Error os(int err, std::string context);
  // An operating-system failure told in the caller's own words; the errno
  // stays testable (a full disk remains a full disk).
  static Error os_message(int err, std::string message);
  static Error frame_wait();

  // Wrap: a new outermost link; this error becomes its cause.
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;
  Error context(Category category, std::string outer) &&;

  // Causes from the outermost inwards; never empty.
  std::span<const Link> chain() const { return chain_; }
  const std::string& message() const { return chain_.front().message; }
  // "outer: cause: cause".
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // The first category along the chain, outermost first.
  std::optional<Category> category() const;
  bool has_kind(ErrorKind kind) const;
  // errno of the first operating-system link, or 0.
  int os_error() const;
  // The error without its outermost link, or nothing when it has no cause.
  std::optional<Error> cause() const;

 private:
  Error() = default;
  void refresh_text();
  std::vector<Link> chain_;
  std::string text_;
};

#if defined(__cpp_lib_expected)
template <class T>
using Result = std::expected<T, Error>;
#endif

// The text of an error with its causes, for any exception.
std::string error_text(const std::exception& e);

}  // namespace rudivedava
