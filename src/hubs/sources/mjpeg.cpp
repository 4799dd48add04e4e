/*
 * Turns a multipart MJPEG response into decoded pictures, one part per call. MjpegSource::open
 * checks the content type, takes the boundary from it and gives the response to a session whose
 * reader pulls body bytes from it. In the session, next() runs one step(): find a delimiter, read
 * the part headers, read the body, drop a repeat, decode. A part that gives no picture comes back
 * as a skip, with a limit on damaged ones, while a stream that ends or breaks comes back as a
 * Failure. Byte and pixel buffers are reused between calls.
 */
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hubs/image/image.hpp"
#include "hubs/sources/hub_sources.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::sources {

using pump::Failure;
using pump::Next;
using pump::Skip;

namespace {

Failure session_failure(std::string message) { return Failure::next_source(std::move(message)); }

// A part the session skips, with the reason it was damaged.
struct Damaged {
  const char* reason;
};

class MjpegSession final : public pump::FrameSession {
 public:
  MjpegSession(multipart::Reader::Fill fill, std::optional<std::string> boundary, std::string camera, bool idle)
      : reader_(std::move(fill)), boundary_(std::move(boundary)), camera_(std::move(camera)), reconnect_when_idle_(idle) {}

  bool continuous() const override { return true; }
  void recycle(std::vector<std::uint8_t> pixels) override { spare_pixels_ = std::move(pixels); }

  Result<Next, Failure> next(pump::Signals&) override {
    try {
      auto r = step();
      if (auto* d = std::get_if<Damaged>(&r)) {
        // Two damaged parts in a row are skipped and the third fails the session; step() resets
        // the count once it has a whole body.
        if (++damaged_ <= 2) return Next{Skip{"a damaged MJPEG part"}};
        return unexpected(session_failure(fmt::format("{} sent a damaged MJPEG stream ({})", camera_, d->reason)));
      }
      if (auto* f = std::get_if<Failure>(&r)) return unexpected(std::move(*f));
      return std::get<Next>(std::move(r));
    } catch (const Error& e) {
      Failure f;
      const auto* h = e.record<http::HttpError>();
      if (h) {
        f = Failure::from(*h);
      } else {
        f = session_failure(fmt::format("{} failed", camera_));
      }
      // With the flag set, an idle timeout asks for an immediate reconnect; other errors leave
      // reconnect_now as it was.
      if (reconnect_when_idle_ && h && h->problem.kind == http::ProblemKind::timeout &&
          h->problem.phase == http::Phase::idle)
        f.reconnect_now = true;
      return unexpected(std::move(f));
    }
  }

  // Kept for a closed response to read from.
  std::unique_ptr<http::Response> response;

 private:
  using Step = std::variant<Next, Failure, Damaged>;

  Failure ended() const { return session_failure(fmt::format("{} ended its MJPEG stream", camera_)); }
  Failure over() const { return session_failure(fmt::format("{} sent an MJPEG part over 32 MiB", camera_)); }
  Failure early() const { return session_failure(fmt::format("{} failed", camera_)); }

  // Reads one part. After a Damaged return the reader stays where it stopped, and the next call
  // looks for a delimiter from there.
  Step step() {
    using multipart::Line;
    // 1. The delimiter.
    std::uint64_t skipped = 0;
    for (;;) {
      Line line;
      if (reader_.pending) {
        line.kind = Line::Kind::line;
        line.bytes = std::move(*reader_.pending);
        reader_.pending.reset();
      } else {
        line = multipart::read_line(reader_);
      }
      if (line.kind == Line::Kind::end) return ended();
      if (line.kind == Line::Kind::too_long) {
        skipped += line.skipped;
      } else if (!multipart::is_delimiter_candidate(line.bytes)) {
        skipped += line.bytes.size() + 1;
      } else {
        const std::string_view t = multipart::trim_trailing_blanks(line.bytes);
        if (!boundary_) {
          boundary_ = std::string(t.substr(2));
          break;
        }
        const std::string& b = *boundary_;
        // The boundary serves here only to spot the closing line; another candidate starts a part
        // without being compared. For "frame" the closing line is "--frame--". A boundary declared
        // with its own dashes, "--frame", ends on "----frame--" or on "--frame--".
        if (t == "--" + b + "--" || (b.starts_with("--") && t == b + "--")) return ended();
        break;
      }
      if (skipped > multipart::kLineSkipped) return Damaged{"no part delimiter"};
    }
    // 2. The part headers.
    std::optional<std::string> type;
    std::optional<std::uint64_t> length;
    std::size_t header_bytes = 0;
    for (;;) {
      Line line = multipart::read_line(reader_);
      if (line.kind == Line::Kind::end) return ended();
      if (line.kind == Line::Kind::too_long) return Damaged{"part header too long"};
      if (line.bytes.empty()) break;
      header_bytes += line.bytes.size();
      if (header_bytes > 16'384) return Damaged{"part headers too long"};
      const std::string text = utf8::lossy(line.bytes);
      const auto colon = text.find(':');
      if (colon == std::string::npos) return Damaged{"bad part header"};
      const std::string name = sys::ascii_lower(sys::trim_blanks(std::string_view(text).substr(0, colon)));
      const std::string_view value = sys::trim_blanks(std::string_view(text).substr(colon + 1));
      if (name == "content-type") {
        type = sys::ascii_lower(value);
      } else if (name == "content-length") {
        std::string_view digits = value;
        // from_chars accepts no plus sign, so one is removed: "+120" reads as 120. An empty value,
        // "-1", "12x" or a number beyond 64 bits makes the part damaged.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return Damaged{"bad part length"};
        length = n;
      }
    }
    // 3. The body, into the buffer of the picture before the last one.
    std::string body = std::move(spare_);
    body.clear();
    if (length) {
      // Checked before the cast and the read, so an oversized length is refused without reading
      // the body.
      if (*length > multipart::kMaxPart) return over();
      if (!reader_.read_exact(static_cast<std::size_t>(*length), body)) return early();
    } else {
      // Without a length the first two bytes choose how the body is read: FF D8 opens a JPEG,
      // other data runs to the next delimiter. The casts matter where char is signed, since that
      // byte would otherwise compare as -1.
      if (!reader_.read_exact(2, body)) return early();
      if (static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xD8) {
        const auto j = multipart::read_jpeg(reader_, body);
        if (j.kind == multipart::Jpeg::Kind::damaged) return Damaged{j.reason};
        if (j.kind == multipart::Jpeg::Kind::too_large) return over();
      } else {
        reader_.unread(body);
        body.clear();
        const auto d = multipart::read_to_delimiter(reader_, body);
        if (d.kind == multipart::Delimited::Kind::too_large) return over();
        if (d.kind == multipart::Delimited::Kind::ended) return ended();
      }
    }
    // 4. to 7.
    damaged_ = 0;
    if (type && !type->starts_with("image/")) return Next{Skip{"a part that is not an image"}};
    // Pictures of unequal lengths differ whatever their digests, so a
    // stream whose pictures change is never hashed; the last picture's
    // bytes are kept for when the lengths agree.
    std::optional<std::uint64_t> digest;
    if (last_ && body.size() == last_->bytes.size()) {
      // For pictures of 40,000, 41,000 and 41,000 bytes, the second is not hashed on arrival; the
      // third causes both 41,000-byte pictures to be hashed, and equal digests count as a repeat.
      if (!last_->digest) last_->digest = multipart::picture_hash(last_->bytes);
      digest = multipart::picture_hash(body);
      if (*digest == *last_->digest) {
        spare_ = std::move(body);
        return Next{Skip{"a repeated image"}};
      }
    }
    // Remembered before decoding, so that a picture that fails is too.
    if (!last_) last_.emplace();
    // The new bytes go into last_ and the previous ones into body, whose buffer becomes the spare,
    // so two buffers alternate.
    std::swap(last_->bytes, body);
    // Replaces the previous picture's digest, which no longer fits the bytes; it is empty when the
    // lengths differed.
    last_->digest = digest;
    spare_ = std::move(body);
    auto decoded = image::decode(last_->bytes, std::exchange(spare_pixels_, {}));
    if (!decoded) return Next{Skip{decoded.error()}};
    return Next{*std::move(decoded)};
  }

  struct Picture {
    std::string bytes;
    std::optional<std::uint64_t> digest;  // taken when first needed
  };

  // Declared after response, so it is destroyed first; its fill callback may hold a pointer to
  // that response.
  multipart::Reader reader_;
  std::optional<std::string> boundary_;
  std::string camera_;
  bool reconnect_when_idle_;
  std::uint32_t damaged_ = 0;
  std::optional<Picture> last_;
  std::string spare_;  // a buffer to read the next picture into
  std::vector<std::uint8_t> spare_pixels_;  // one to decode it into
};

}  // namespace

// Goes through the parameters after the first semicolon, comparing names in lower case and
// removing one pair of quotes: multipart/x-mixed-replace; boundary="frame" gives frame. Without a
// usable value the session takes the boundary from the first delimiter line it meets.
std::optional<std::string> boundary_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const std::size_t end = rest.find(';');
    std::string_view param = rest.substr(0, end);
    // The index end counts from at + 1, so this turns it into a position in the whole text. It is
    // set before the continue statements, which would otherwise loop on the same parameter.
    at = end == std::string_view::npos ? end : at + 1 + end;
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (sys::ascii_lower(sys::trim_blanks(param.substr(0, eq))) != "boundary") continue;
    std::string_view value = sys::trim_blanks(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.size() >= 1 && value.size() <= 200) return std::string(value);
  }
  return std::nullopt;
}

std::unique_ptr<pump::FrameSession> mjpeg_session(multipart::Reader::Fill fill, std::optional<std::string> boundary,
                                                  std::string camera, bool reconnect_when_idle) {
  return std::make_unique<MjpegSession>(std::move(fill), std::move(boundary), std::move(camera), reconnect_when_idle);
}

Result<std::unique_ptr<pump::FrameSession>, Failure> MjpegSource::open(pump::Signals& signals) const {
  auto answered = access->media(request, signals.cancel);
  if (!answered) return unexpected(std::move(answered).error());
  // On the heap so that its address stays the same when ownership moves into the session; the
  // reader's callback keeps that address.
  auto response = std::make_unique<http::Response>(*std::move(answered));
  const auto type = response->header("content-type");
  std::string media_type;
  if (type) media_type = sys::ascii_lower(sys::trim_blanks(type->substr(0, type->find(';'))));
  // A missing content type ends up here as well, since media_type is then empty; past this branch
  // type therefore holds a value.
  if (!media_type.starts_with("multipart/")) {
    Failure f;
    f.message = fmt::format("{} answered stream=mjpeg with a single image; use stream=snapshot", camera);
    f.permanent = true;
    f.try_next = true;
    return unexpected(std::move(f));
  }
  auto boundary = boundary_of(*type);
  http::Response* body = response.get();
  auto session = std::make_unique<MjpegSession>(
      [body](std::span<char> out) { return body->read(out); }, std::move(boundary), camera, reconnect_when_idle);
  session->response = std::move(response);
  return std::unique_ptr<pump::FrameSession>(std::move(session));
}

}  // namespace rudivedava::hubs::sources
