#include "accel/protocol.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "json/record.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::accel {
namespace {

constexpr std::array<std::string_view, 5> kRequestFields = {"width", "height", "channels", "buffer",
                                                            "capacity"};
constexpr std::array<std::string_view, 5> kReplyFields = {"ok", "bytes", "unsupported", "error",
                                                          "version"};

std::optional<std::string> optional_text(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  return in.string();
}

Request read_request_record(const json::In& in) {
  Request r;
  if (in.is_array()) {
    auto a = in.array("struct Request");
    a.at_most(5);
    constexpr std::string_view expected = "struct Request with 5 elements";
    if (a.size() < 5) a.too_short(a.size(), expected);
    r.width = a.at(0).u32();
    r.height = a.at(1).u32();
    r.channels = a.at(2).u64();
    r.buffer = a.at(3).string();
    r.capacity = a.at(4).u64();
    return r;
  }
  auto obj = in.object("struct Request");
  std::array<bool, 5> seen{};
  obj.each([&](const json::ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, kRequestFields);
    switch (i) {
      case 0: r.width = m.value.u32(); break;
      case 1: r.height = m.value.u32(); break;
      case 2: r.channels = m.value.u64(); break;
      case 3: r.buffer = m.value.string(); break;
      case 4: r.capacity = m.value.u64(); break;
      default: return;  // members of later versions are skipped
    }
    seen[i] = true;
  });
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) obj.missing_field(kRequestFields[i]);
  return r;
}

Reply read_reply_record(const json::In& in) {
  Reply r;
  if (in.is_array()) {
    auto a = in.array("struct Reply");
    a.at_most(5);
    if (a.size() < 1) a.too_short(0, "struct Reply with 5 elements");
    r.ok = a.at(0).boolean();
    if (a.size() > 1) r.bytes = a.at(1).u64();
    if (a.size() > 2) r.unsupported = a.at(2).boolean();
    if (a.size() > 3) r.error = optional_text(a.at(3));
    if (a.size() > 4) r.version = optional_text(a.at(4));
    return r;
  }
  auto obj = in.object("struct Reply");
  bool have_ok = false;
  obj.each([&](const json::ObjectIn::Member& m) {
    switch (json::field_index(m.key, kReplyFields)) {
      case 0: r.ok = m.value.boolean(); have_ok = true; break;
      case 1: r.bytes = m.value.u64(); break;
      case 2: r.unsupported = m.value.boolean(); break;
      case 3: r.error = optional_text(m.value); break;
      case 4: r.version = optional_text(m.value); break;
      default: break;
    }
  });
  if (!have_ok) obj.missing_field("ok");
  return r;
}

}  // namespace

Request Request::deserialize(std::string_view text) { return json::read_text(text, read_request_record); }

std::string Request::serialize() const {
  if (!utf8::is_valid(buffer)) throw Error("path contains invalid UTF-8 characters");
  std::string out;
  json::Writer w(out);
  w.begin_object()
      .field("width", width)
      .field("height", height)
      .field("channels", channels)
      .field("buffer", buffer)
      .field("capacity", capacity)
      .end_object();
  out.push_back('\n');
  return out;
}

Reply Reply::deserialize(std::string_view text) { return json::read_text(text, read_reply_record); }

std::string Reply::serialize() const {
  std::string out;
  json::Writer w(out);
  w.begin_object().field("ok", ok).field("bytes", bytes);
  if (unsupported) w.field("unsupported", true);
  if (error) w.field("error", *error);
  if (version) w.field("version", *version);
  w.end_object();
  out.push_back('\n');
  return out;
}

std::string_view encode_failed_text() { return "encode failed"; }

Error unsupported(std::string text) { return Error(unsupported_code, std::move(text)); }

bool is_unsupported(const Error& e) { return e.has(unsupported_code); }

bool LineReader::fill() {
  if (start_ > 0) {
    buf_.erase(0, start_);
    start_ = 0;
  }
  if (deadline_) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
      if (left <= 0) throw Error(Category::timeout, "no answer before the deadline");
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (n > 0) break;
      if (n < 0 && errno != EINTR) throw Error::os(errno);
    }
  }
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buf_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) throw Error::os(errno);
  }
}

std::optional<std::string> LineReader::read_line() {
  for (;;) {
    std::string_view avail(buf_.data() + start_, buf_.size() - start_);
    std::string_view scan = avail.substr(0, std::min(avail.size(), kMaxLine + 1));
    std::size_t nl = scan.find('\n');
    if (nl != std::string_view::npos) {
      if (nl + 1 > kMaxLine) throw Error("invalid JPEG helper message");
      std::string line(avail.substr(0, nl + 1));
      start_ += nl + 1;
      return line;
    }
    if (avail.size() > kMaxLine) throw Error("invalid JPEG helper message");
    if (!fill()) {
      if (buf_.size() == start_) return std::nullopt;
      throw Error("invalid JPEG helper message");
    }
  }
}

void write_reply(std::FILE* out, const Reply& reply) {
  std::string line = reply.serialize();
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
    throw Error::os(errno != 0 ? errno : EIO);
}

void check_request(const Request& r) {
  const std::uint64_t pixels = std::uint64_t{r.width} * r.height;
  bool ok = r.width <= 65535 && r.height <= 65535 && pixels >= 1 && pixels <= (std::uint64_t{1} << 26) &&
            (r.channels == 1 || r.channels == 3) && pixels * r.channels < r.capacity;
  if (!ok) throw Error("invalid JPEG helper request");
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  std::uint64_t ns = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
  std::uint64_t unit;
  std::string_view suffix;
  int digits;
  if (ns >= 1'000'000'000) { unit = 1'000'000'000; suffix = "s"; digits = 9; }
  else if (ns >= 1'000'000) { unit = 1'000'000; suffix = "ms"; digits = 6; }
  else if (ns >= 1'000) { unit = 1'000; suffix = "µs"; digits = 3; }
  else return fmt::format("{}ns", ns);
  std::string text = fmt::format("{}", ns / unit);
  std::string frac = fmt::format("{:0{}}", ns % unit, digits);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) text += "." + frac;
  text += suffix;
  return text;
}

}  // namespace rudivedava::accel
