#include "hubs/multipart/multipart.hpp"

#include <algorithm>
#include <cstring>

namespace rudivedava::hubs::multipart {

Reader::Reader(Fill fill, std::size_t buffer) : fill_(std::move(fill)), buffer_(std::max<std::size_t>(buffer, 2048)) {}

bool Reader::refill() {
  if (ended_) return false;
  if (pos_ == len_) pos_ = len_ = 0;
  if (len_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  const std::size_t n = fill_(std::span<char>(buffer_.data() + len_, buffer_.size() - len_));
  if (n == 0) {
    ended_ = true;
    return false;
  }
  len_ += n;
  return true;
}

void Reader::unread(std::string_view bytes) {
  if (bytes.size() <= pos_) {
    pos_ -= bytes.size();
  } else {
    const std::size_t held = len_ - pos_;
    if (held + bytes.size() > buffer_.size()) buffer_.resize(held + bytes.size());
    std::memmove(buffer_.data() + bytes.size(), buffer_.data() + pos_, held);
    pos_ = 0;
    len_ = held + bytes.size();
  }
  std::memcpy(buffer_.data() + pos_, bytes.data(), bytes.size());
}

bool Reader::ensure(std::size_t n) {
  n = std::min(n, buffer_.size());
  while (len_ - pos_ < n) {
    if (pos_ > 0 && buffer_.size() - pos_ < n) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    if (!refill()) break;
  }
  return len_ - pos_ >= n;
}

std::string_view Reader::peek() {
  if (pos_ == len_) refill();
  return {buffer_.data() + pos_, len_ - pos_};
}

void Reader::consume(std::size_t n) { pos_ += std::min(n, len_ - pos_); }

bool Reader::read_exact(std::size_t n, std::string& out) {
  const std::size_t held = std::min(n, len_ - pos_);
  out.append(buffer_.data() + pos_, held);
  pos_ += held;
  n -= held;
  if (n == 0) return true;
  // Large remainders go straight into the picture, not through the buffer.
  std::size_t at = out.size();
  out.resize(at + n);
  while (n > 0) {
    if (ended_) {
      out.resize(at);
      return false;
    }
    const std::size_t got = fill_(std::span<char>(out.data() + at, n));
    if (got == 0) {
      ended_ = true;
      out.resize(at);
      return false;
    }
    at += got;
    n -= got;
  }
  return true;
}

Line read_line(Reader& reader) {
  Line out;
  bool any = false, skipping = false;
  std::uint64_t count = 0;
  auto too_long = [&] {
    Line l;
    l.kind = Line::Kind::too_long;
    l.skipped = count;
    return l;
  };
  for (;;) {
    const std::string_view v = reader.peek();
    if (v.empty()) {
      if (!any) return {};
      if (skipping) return too_long();
      out.kind = Line::Kind::line;
      return out;
    }
    any = true;
    const auto* lf = static_cast<const char*>(std::memchr(v.data(), '\n', v.size()));
    std::size_t take = lf ? static_cast<std::size_t>(lf - v.data()) + 1 : v.size();
    if (!skipping && out.bytes.size() + take > kLineKept) {
      skipping = true;
      count = out.bytes.size();
      out.bytes.clear();
    }
    if (skipping) {
      if (count + take > kLineSkipped) {
        take = static_cast<std::size_t>(kLineSkipped + 1 - count);
        reader.consume(take);
        count += take;
        return too_long();
      }
      reader.consume(take);
      count += take;
      if (lf) return too_long();
      continue;
    }
    out.bytes.append(v.data(), take);
    reader.consume(take);
    if (lf) {
      out.bytes.pop_back();
      if (!out.bytes.empty() && out.bytes.back() == '\r') out.bytes.pop_back();
      out.kind = Line::Kind::line;
      return out;
    }
  }
}

std::string_view trim_trailing_blanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool is_delimiter_candidate(std::string_view line) {
  const std::string_view t = trim_trailing_blanks(line);
  return t.size() >= 3 && t[0] == '-' && t[1] == '-';
}

namespace {

// Removes one line ending (CR LF or a lone LF) from the end of the part.
void drop_line_end(std::string& part) {
  if (!part.empty() && part.back() == '\n') {
    part.pop_back();
    if (!part.empty() && part.back() == '\r') part.pop_back();
  }
}

// A line at the reader's position that is a delimiter: its length without
// the line end, and whether a line feed ends it.
std::optional<std::pair<std::size_t, bool>> delimiter_here(Reader& reader) {
  reader.ensure(kLineKept + 1);
  const std::string_view v = reader.peek();
  if (v.size() < 2 || v[0] != '-' || v[1] != '-') return std::nullopt;
  const std::size_t window = std::min(v.size(), kLineKept + 1);
  const auto* lf = static_cast<const char*>(std::memchr(v.data(), '\n', window));
  if (!lf && v.size() > kLineKept) return std::nullopt;  // far too long to be one
  std::size_t length = lf ? static_cast<std::size_t>(lf - v.data()) : v.size();
  std::string_view line = v.substr(0, length);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t trimmed = trim_trailing_blanks(line).size();
  if (trimmed < 3 || trimmed > 1024) return std::nullopt;
  return std::pair{length, lf != nullptr};
}

}  // namespace

Delimited read_to_delimiter(Reader& reader, std::string& part) {
  for (;;) {
    if (auto d = delimiter_here(reader)) {
      std::string_view v = reader.peek().substr(0, d->first);
      if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
      reader.pending = std::string(v);
      reader.consume(d->first + (d->second ? 1 : 0));
      drop_line_end(part);
      return {};
    }
    // One whole line of the part, line end kept.
    bool line_done = false;
    while (!line_done) {
      const std::string_view v = reader.peek();
      if (v.empty()) {
        drop_line_end(part);
        return {Delimited::Kind::ended};
      }
      const auto* lf = static_cast<const char*>(std::memchr(v.data(), '\n', v.size()));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - v.data()) + 1 : v.size();
      if (part.size() + take > kMaxPart) return {Delimited::Kind::too_large};
      part.append(v.data(), take);
      reader.consume(take);
      line_done = lf != nullptr;
    }
  }
}

Jpeg read_jpeg(Reader& reader, std::string& picture) {
  auto damaged = [](const char* reason) { return Jpeg{Jpeg::Kind::damaged, reason}; };
  constexpr const char* kEarly = "JPEG ended early";
  if (picture.size() < 2 || static_cast<unsigned char>(picture[0]) != 0xFF ||
      static_cast<unsigned char>(picture[1]) != 0xD8)
    return damaged("not a JPEG");
  bool too_large = false;
  // The next byte, appended to the picture; -1 at the end of the body.
  auto next = [&]() -> int {
    const std::string_view v = reader.peek();
    if (v.empty()) return -1;
    if (picture.size() + 1 > kMaxPart) {
      too_large = true;
      return -1;
    }
    const char c = v[0];
    reader.consume(1);
    picture.push_back(c);
    return static_cast<unsigned char>(c);
  };
  auto failed = [&](const char* reason) { return too_large ? Jpeg{Jpeg::Kind::too_large, ""} : damaged(reason); };
  int b = next();
  if (b < 0) return failed(kEarly);
  if (b != 0xFF) return damaged("JPEG marker expected");
  int marker = next();
  while (marker == 0xFF) marker = next();
  for (;;) {
    if (marker < 0) return failed(kEarly);
    if (marker == 0x00 || marker == 0xD8) return damaged("bad JPEG marker");
    if (marker == 0xD9) return {};
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      b = next();
      if (b < 0) return failed(kEarly);
      if (b != 0xFF) return damaged("JPEG marker expected");
      marker = next();
      while (marker == 0xFF) marker = next();
      continue;
    }
    const int hi = next();
    const int lo = hi < 0 ? -1 : next();
    if (lo < 0) return failed(kEarly);
    const std::size_t length = static_cast<std::size_t>(hi) << 8 | static_cast<std::size_t>(lo);
    if (length < 2) return damaged("bad JPEG segment length");
    if (picture.size() + length - 2 > kMaxPart) return {Jpeg::Kind::too_large, ""};
    if (!reader.read_exact(length - 2, picture)) return damaged(kEarly);
    if (marker != 0xDA) {
      b = next();
      if (b < 0) return failed(kEarly);
      if (b != 0xFF) return damaged("JPEG marker expected");
      marker = next();
      while (marker == 0xFF) marker = next();
      continue;
    }
    // Entropy-coded data: runs up to each 0xFF, then what follows it.
    for (;;) {
      const std::string_view v = reader.peek();
      if (v.empty()) return damaged(kEarly);
      const auto* ff = static_cast<const char*>(std::memchr(v.data(), 0xFF, v.size()));
      const std::size_t run = ff ? static_cast<std::size_t>(ff - v.data()) : v.size();
      if (picture.size() + run > kMaxPart) return {Jpeg::Kind::too_large, ""};
      picture.append(v.data(), run);
      reader.consume(run);
      if (!ff) continue;
      next();  // the 0xFF itself
      int after = next();
      while (after == 0xFF) after = next();
      if (after < 0) return failed(kEarly);
      if (after == 0x00 || (after >= 0xD0 && after <= 0xD7)) continue;
      marker = after;
      break;
    }
  }
}

}  // namespace rudivedava::hubs::multipart
