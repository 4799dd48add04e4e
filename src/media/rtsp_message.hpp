#pragma once
// What the loopback RTSP relay reads of the two connections it carries: one
// message at a time off a byte queue, the header values of a head, and the
// sign-in a camera's 401 asks for. Everything these readers give back is a
// copy of its own, so none of it points into bytes that have moved on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::media::rtsp {

inline constexpr std::size_t kMaxHead = 65536;
inline constexpr std::size_t kMaxBody = std::size_t{1} << 20;

// One message: an interleaved frame ("$", channel, 16-bit length, data) or
// a head and its body. Lines end in CR LF, or in LF alone as some cameras
// write them (FFmpeg reads both).
struct Message {
  bool interleaved = false;
  std::string head;   // the start line and header lines, each with its line end
  std::string blank;  // the empty line that ends the head, as it came
  std::string body;
  std::string frame;  // an interleaved frame, whole
};

// Bytes read and not yet taken. Requests may carry a sign-in: nothing of
// them stays behind in memory once consumed or released.
class Queue {
 public:
  Queue() = default;
  Queue(Queue&&) = default;
  Queue& operator=(Queue&&) = default;
  ~Queue();
  void append(const char* data, std::size_t size) { bytes_.append(data, size); }
  void append(std::string_view data) { bytes_.append(data); }
  std::string_view view() const { return std::string_view(bytes_).substr(start_); }
  std::size_t size() const { return bytes_.size() - start_; }
  bool empty() const { return size() == 0; }
  void consume(std::size_t n);
  void clear();

 private:
  std::string bytes_;
  std::size_t start_ = 0;
};

enum class Taken : std::uint8_t { none, message, malformed };

// The next whole message off the front of `in`, into `out`; none while it
// is incomplete; malformed for a head beyond kMaxHead or a Content-Length
// that is no number or beyond kMaxBody.
Taken take_message(Queue& in, Message& out);

// The first line of a head, without its line end.
std::string start_line(std::string_view head);
// The value of the first header line called `name` (any case), trimmed; a
// line folded onto the next ones reads as one, joined by spaces.
std::optional<std::string> header(std::string_view head, std::string_view name);
std::optional<unsigned long> cseq_of(std::string_view head);

// The head with `first` as its start line, its CSeq set to `cseq`, any
// sign-in line (and the `dropped` header) left out and `authorization` (a
// whole line, CR LF included) put where FFmpeg puts its own: after the
// other headers, before Content-Length. Line ends come out as CR LF.
std::string rewritten(std::string_view head, std::string_view first, unsigned long cseq,
                      std::string_view authorization, std::string_view dropped = {});

// ---- the sign-in a 401 asks for ------------------------------------------------

enum class Scheme : std::uint8_t { none, basic, digest };

struct Challenge {
  Scheme scheme = Scheme::none;
  bool stale = false;
  // algorithm as the camera wrote it ("" for none: MD5); qop "auth" or "".
  std::string realm, nonce, opaque, algorithm, qop;
};

// Of every challenge in the WWW-Authenticate lines of a 401 (several on a
// line, several lines, folded lines), the first Digest one the relay can
// answer as FFmpeg's client would (MD5 or MD5-sess, with qop "auth" or
// none), else the first Basic one. When there is none, why, as words that
// follow the camera's name ("sent a Digest challenge without a realm; …").
Result<Challenge, std::string> read_challenges(std::string_view head);

}  // namespace rudivedava::media::rtsp
