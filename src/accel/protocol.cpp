#include "accel/protocol.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::accel {
namespace {

constexpr auto kDefault = json::Presence::defaulted;
constexpr auto kOmit = json::Omit::when_empty;

// Members of later versions are skipped.
constexpr json::Field<Request> kRequestFields[] = {
    json::field<&Request::width>("width"),
    json::field<&Request::height>("height"),
    json::field<&Request::channels>("channels"),
    json::field<&Request::buffer>("buffer"),
    json::field<&Request::capacity>("capacity"),
};
constexpr json::Record<Request> kRequest{"struct Request", kRequestFields, json::Unknown::skip,
                                         json::Positional::counted};

constexpr json::Field<Reply> kReplyFields[] = {
    json::field<&Reply::ok>("ok"),
    json::field<&Reply::bytes>("bytes", kDefault),
    json::field<&Reply::unsupported>("unsupported", kDefault, kOmit),
    json::field<&Reply::error>("error", kDefault, kOmit),
    json::field<&Reply::version>("version", kDefault, kOmit),
};
constexpr json::Record<Reply> kReply{"struct Reply", kReplyFields, json::Unknown::skip, json::Positional::counted};

template <class R>
std::string line(const R& r, const json::Record<R>& record) {
  std::string out = json::record_text(r, record);
  out.push_back('\n');
  return out;
}

}  // namespace

Request Request::deserialize(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kRequest); });
}

std::string Request::serialize() const {
  if (!utf8::is_valid(buffer)) throw Error("path contains invalid UTF-8 characters");
  return line(*this, kRequest);
}

Reply Reply::deserialize(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kReply); });
}

std::string Reply::serialize() const { return line(*this, kReply); }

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
    const int n = sys::poll_until(&p, 1, *deadline_);
    if (n < 0) throw Error::os(errno);
    if (n == 0) throw Error(reply_deadline_code, "no answer before the deadline", Category::timeout);
  }
  char chunk[8192];
  std::size_t n = sys::read_some(fd_, chunk, sizeof chunk);
  buf_.append(chunk, n);
  return n > 0;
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
