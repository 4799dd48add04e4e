#pragma once
// The readers of a multipart MJPEG body: part lines with their limits, a
// part body without a declared length up to the next delimiter line, and
// one JPEG picture followed by its marker structure. They read through a
// buffer; a failure of the underlying read (a time-out, a cancel, a closed
// connection) is thrown by the fill function unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::hubs::multipart {

// No part may grow past this.
inline constexpr std::size_t kMaxPart = 33'554'432;  // 32 MiB
// A line kept for header parsing, line feed included.
inline constexpr std::size_t kLineKept = 1026;
// A skipped line is given up after this many bytes.
inline constexpr std::size_t kLineSkipped = 65'536;

// The body bytes behind a buffer. `fill` writes up to the span's size and
// returns how many it wrote, 0 at the end of the body; it throws on failure.
class Reader {
 public:
  using Fill = std::function<std::size_t(std::span<char>)>;
  explicit Reader(Fill fill, std::size_t buffer = 65'536);

  // Bytes the caller already took, given back to be read first.
  void unread(std::string_view bytes);
  // A delimiter line found by a body reader, for the session's next search.
  std::optional<std::string> pending;

  // At most `max` bytes without copying; empty at the end of the body.
  std::string_view peek();
  // At least n buffered bytes (n at most the buffer), unless the body ends first.
  bool ensure(std::size_t n);
  void consume(std::size_t n);
  // Exactly n bytes appended to out; false when the body ended first.
  bool read_exact(std::size_t n, std::string& out);

 private:
  bool refill();
  Fill fill_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

struct Line {
  enum class Kind : std::uint8_t { line, too_long, end } kind = Kind::end;
  std::string bytes;          // a line: without its line feed and one carriage return before it
  std::uint64_t skipped = 0;  // too long: the bytes consumed
};
Line read_line(Reader& reader);

// The line (trailing spaces and tabs removed) is at least 3 bytes and starts "--".
bool is_delimiter_candidate(std::string_view line);
std::string_view trim_trailing_blanks(std::string_view line);

struct Delimited {
  enum class Kind : std::uint8_t { part, too_large, ended } kind = Kind::part;
};
// Appends the part's bytes to `part` up to the next delimiter line of 3 to
// 1024 bytes, which goes to reader.pending; the line end before it is not
// part of the part. `ended` when the body ended without one.
Delimited read_to_delimiter(Reader& reader, std::string& part);

struct Jpeg {
  enum class Kind : std::uint8_t { picture, damaged, too_large } kind = Kind::picture;
  const char* reason = "";  // damaged: a fixed text
};
// `picture` holds the two bytes already read (0xFF 0xD8); appends the rest
// of the picture through its end-of-image marker.
Jpeg read_jpeg(Reader& reader, std::string& picture);

// SipHash-1-3 with zero keys over the length (8 bytes, little-endian) and
// then the bytes: what tells a repeated picture.
std::uint64_t picture_hash(std::string_view bytes);

}  // namespace rudivedava::hubs::multipart
