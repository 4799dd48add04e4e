#pragma once
// The JPEG helper wire: one compact JSON object per line on the helper's
// standard input (Request) and output (Reply), each line at most 4096 bytes
// with its line feed. Pixels and JPEG bytes never travel here: they lie in
// the shared file that a request names.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::accel {

// Longest message line, its line feed included.
inline constexpr std::size_t kMaxLine = 4096;

struct Request {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t channels = 0;  // 1 gray, 3 RGB
  std::string buffer;          // path of the shared file
  std::uint64_t capacity = 0;  // size of that file in bytes

  // All five members required; a member given twice is refused, unknown
  // members are skipped; the array form in member order is accepted too.
  static Request deserialize(std::string_view text);
  // One line with its line feed, members in declaration order. Fails with
  // "path contains invalid UTF-8 characters" for a path JSON cannot carry.
  std::string serialize() const;

  bool operator==(const Request&) const = default;
};

struct Reply {
  bool ok = false;
  std::uint64_t bytes = 0;
  bool unsupported = false;
  std::optional<std::string> error;
  std::optional<std::string> version;

  // `ok` required, the rest defaulted; otherwise as Request::deserialize.
  static Reply deserialize(std::string_view text);
  // `ok` and `bytes` always, `unsupported` only when true, `error` and
  // `version` only when present; one line with its line feed.
  std::string serialize() const;

  bool operator==(const Reply&) const = default;
};

// The reason given for a failed reply that carries no error text.
std::string_view encode_failed_text();

// Failures of a hardware encoder that only mean "this hardware cannot take
// this image": the helper stays in service and the parent falls back for
// this frame only.
inline constexpr ErrorCode unsupported_code{"accel.unsupported"};
// A LineReader whose deadline passed before a whole line came.
inline constexpr ErrorCode reply_deadline_code{"accel.reply_deadline"};
Error unsupported(std::string text);
bool is_unsupported(const Error& e);

// Buffered line reading from a descriptor (8 KiB buffer). Bytes after a
// line stay buffered for the next call, so the reader moves with the pipe.
class LineReader {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LineReader(int fd) : fd_(fd) {}

  // Reads stop waiting at this time with a `timeout` error (none: wait).
  void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  int fd() const { return fd_; }

  // One line with its line feed; nothing at the end of the stream before
  // any byte; "invalid JPEG helper message" for a line longer than kMaxLine
  // or one cut off by the end of the stream; read errors unchanged.
  std::optional<std::string> read_line();

 private:
  bool fill();  // false at the end of the stream
  int fd_;
  std::optional<Clock::time_point> deadline_;
  std::string buf_;
  std::size_t start_ = 0;
};

// The parent reads replies from the helper's output, a helper reads
// requests from its standard input; the rules are the same.
inline std::optional<std::string> read_reply(LineReader& in) { return in.read_line(); }
inline std::optional<std::string> read_request(LineReader& in) { return in.read_line(); }

// Writes one reply line and flushes; an I/O failure is thrown.
void write_reply(std::FILE* out, const Reply& reply);

// The helpers' checks before they touch the shared file: width and height
// at most 65535, 1 ..= 2^26 pixels, 1 or 3 channels, and the image smaller
// than the file. Fails with "invalid JPEG helper request".
void check_request(const Request& request);

// Elapsed time as a number and its unit, "3.5ms", "12µs", "1.25s".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace rudivedava::accel
