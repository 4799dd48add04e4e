/*
 * Splits a byte stream into RTSP messages, edits request heads, and works out which sign-in
 * challenge of a 401 can be answered. Bytes gather in a Queue, and take_message either takes one
 * whole message off its front or leaves the queue as it was, to be called again when more has
 * arrived. The head readers and the rewriter share the same line splitting and name matching, so
 * they agree on folded lines and on letter case. Challenges pass through two stages: a lenient
 * parse that records faults instead of stopping, then a strict check of each candidate. The Queue
 * holds the only state kept between calls.
 */
#include "media/rtsp_message.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "media/url.hpp"
#include "sys/secret.hpp"
#include "sys/text.hpp"

namespace rudivedava::media::rtsp {

namespace {

constexpr std::size_t kChunk = 65536;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The lines of a head, each without its line end: views into `head`, which
// the caller keeps.
std::vector<std::string_view> lines_of(std::string_view head) {
  // A final line end adds no empty line: "A\r\nB\r\n" gives "A" and "B". A last line without a
  // line end is still returned.
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < head.size();) {
    std::size_t eol = head.find('\n', at);
    if (eol == std::string_view::npos) eol = head.size();
    std::string_view line = head.substr(at, eol - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    at = eol + 1;
  }
  return out;
}

// A line that begins with a blank continues the header line before it.
bool continues(std::string_view line) { return !line.empty() && blank(line.front()); }

// A folded line may hold a colon of its own, as in a quoted value, so it must not be taken for a
// header. Blanks before the colon are tolerated: "CSeq : 3" matches "cseq".
bool named(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  return !continues(line) && colon != std::string_view::npos &&
         sys::iequals_ascii(sys::trim(line.substr(0, colon)), name);
}

// Every header called `name`, each with its folded lines joined by one space.
std::vector<std::string> values_of(std::string_view head, std::string_view name) {
  std::vector<std::string> out;
  const auto lines = lines_of(head);
  bool in = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (continues(line)) {
      if (in) {
        const std::string_view more = sys::trim(line);
        if (!more.empty()) out.back().append(out.back().empty() ? "" : " ").append(more);
      }
      continue;
    }
    in = named(line, name);
    if (in) out.emplace_back(sys::trim(line.substr(line.find(':') + 1)));
  }
  return out;
}

}  // namespace

// ---- messages -------------------------------------------------------------------

Queue::~Queue() { sys::zero(bytes_.data(), bytes_.capacity()); }

// `n` must not exceed size(), or the next view() would start past the end. Views obtained earlier
// must not be used afterwards, since the bytes may be wiped or moved.
void Queue::consume(std::size_t n) {
  start_ += n;
  if (start_ == bytes_.size()) {
    clear();
  } else if (start_ > kChunk && start_ * 2 > bytes_.size()) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
}

// The wipe comes before the string is emptied, because emptying only sets the length and would
// leave the old bytes in the buffer.
void Queue::clear() {
  sys::zero(bytes_.data(), bytes_.size());
  bytes_.clear();
  start_ = 0;
}

// Both `none` and `malformed` leave the queue and `out` untouched. Each `none` makes the next call
// scan again from the front, so a message may arrive in pieces of any size. The fields of `out`
// are copied before consume(), which ends the life of `v` and `head`.
Taken take_message(Queue& in, Message& out) {
  const std::string_view v = in.view();
  if (v.empty()) return Taken::none;
  if (v.front() == '$') {
    if (v.size() < 4) return Taken::none;
    // The length is big-endian and counts the data only. Length bytes 0x01 0x02 mean 258, so the
    // whole frame takes 262 bytes. The casts to unsigned keep a byte above 0x7f from turning
    // negative.
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(v[2])) << 8) |
                               static_cast<unsigned char>(v[3]);
    if (v.size() < 4 + length) return Taken::none;
    out = Message{};
    out.interleaved = true;
    out.frame.assign(v.substr(0, 4 + length));
    in.consume(4 + length);
    return Taken::message;
  }
  // The head ends at the first empty line.
  std::size_t head_end = std::string_view::npos, blank_size = 0;
  // Looks at what follows each line end. If only the CR of the empty line has arrived, neither
  // test matches and the caller gets `none` until the LF comes. The bound on `nl` stops the search
  // in a head that never ends.
  for (std::size_t nl = v.find('\n'); nl != std::string_view::npos && nl <= kMaxHead; nl = v.find('\n', nl + 1)) {
    if (v.substr(nl + 1).starts_with("\r\n")) {
      head_end = nl + 1;
      blank_size = 2;
      break;
    }
    if (v.substr(nl + 1).starts_with("\n")) {
      head_end = nl + 1;
      blank_size = 1;
      break;
    }
  }
  if (head_end == std::string_view::npos) return v.size() > kMaxHead ? Taken::malformed : Taken::none;
  const std::string_view head = v.substr(0, head_end);
  // Without a Content-Length the body is taken as empty, and whatever follows the head belongs to
  // the next message.
  std::size_t length = 0;
  if (auto given = header(head, "content-length")) {
    auto n = try_parse_u32(*given);
    if (!n || *n > kMaxBody) return Taken::malformed;
    length = *n;
  }
  if (v.size() < head_end + blank_size + length) return Taken::none;
  out = Message{};
  out.head.assign(head);
  out.blank.assign(v.substr(head_end, blank_size));
  out.body.assign(v.substr(head_end + blank_size, length));
  in.consume(head_end + blank_size + length);
  return Taken::message;
}

std::string start_line(std::string_view head) {
  const auto lines = lines_of(head);
  return lines.empty() ? std::string() : std::string(lines.front());
}

std::optional<std::string> header(std::string_view head, std::string_view name) {
  auto values = values_of(head, name);
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

// An absent CSeq and one that does not parse look the same to the caller: no value.
std::optional<unsigned long> cseq_of(std::string_view head) {
  auto v = header(head, "cseq");
  if (!v) return std::nullopt;
  auto n = try_parse_u32(*v);
  if (!n) return std::nullopt;
  return *n;
}

// `head` must come without its closing empty line, as Message::head holds it, because this
// function adds that line itself. A head with no CSeq gets none, so `cseq` then goes unused.
std::string rewritten(std::string_view head, std::string_view first, unsigned long cseq,
                      std::string_view authorization, std::string_view dropped) {
  std::string out(first);
  out += "\r\n";
  // With nothing to insert, the line counts as already placed, which switches off both insertion
  // points below.
  bool placed = authorization.empty();
  const auto lines = lines_of(head);
  // What happens to a header happens to its folded lines too.
  bool skipping = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (continues(line)) {
      if (!skipping) {
        out += line;
        out += "\r\n";
      }
      continue;
    }
    skipping = named(line, "authorization") || (!dropped.empty() && named(line, dropped));
    if (skipping) continue;
    if (!placed && named(line, "content-length")) {
      out += authorization;
      placed = true;
    }
    if (named(line, "cseq")) {
      // The header's name keeps its original spelling and only the number changes: "CSeq: 4" with
      // `cseq` 7 becomes "CSeq: 7".
      out += line.substr(0, line.find(':'));
      out += ": " + std::to_string(cseq) + "\r\n";
      skipping = true;  // its folded rest, if any, is replaced too
    } else {
      out += line;
      out += "\r\n";
    }
  }
  // No Content-Length was met, so the sign-in goes last, just before the empty line.
  if (!placed) out += authorization;
  out += "\r\n";
  return out;
}

// ---- challenges -------------------------------------------------------------------

namespace {

bool tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// `cut` means a value that is missing or a quote that never closes; `unreadable` means a stray
// character or a control character in a value.
enum class Fault : std::uint8_t { none, cut, unreadable };

// One challenge as written: its scheme and parameters, names lower-cased.
struct Written {
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> parameters;
  Fault fault = Fault::none;
};

bool known(std::string_view scheme) {
  return sys::iequals_ascii(scheme, "Basic") || sys::iequals_ascii(scheme, "Digest");
}

// The challenges of one WWW-Authenticate value: a word not followed by "="
// begins a challenge, the key=value and key="quoted value" pairs after it
// are its parameters. Commas separate them; blanks alone are taken as
// commas too, as some cameras write them.
std::vector<Written> challenges_in(std::string_view v) {
  std::vector<Written> out;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < v.size() && blank(v[i])) ++i;
  };
  // Marks the latest challenge and keeps its first fault. Parsing can then go on, so one broken
  // challenge does not hide a good one after it.
  auto fail = [&](Fault f) {
    if (!out.empty() && out.back().fault == Fault::none) out.back().fault = f;
  };
  while (true) {
    while (i < v.size() && (blank(v[i]) || v[i] == ',')) ++i;
    if (i >= v.size()) break;
    const std::size_t start = i;
    while (i < v.size() && tchar(v[i])) ++i;
    if (i == start) {
      // Neither a scheme nor a parameter: the challenge cannot be read up
      // to the next comma.
      fail(Fault::unreadable);
      while (i < v.size() && v[i] != ',') ++i;
      continue;
    }
    const std::string_view word = v.substr(start, i - start);
    skip_blanks();
    // In `Digest realm="a"` the word Digest is followed by "r", so it opens a challenge; realm is
    // followed by "=", so it is a parameter.
    if (i >= v.size() || v[i] != '=') {
      out.push_back(Written{std::string(word), {}, Fault::none});
      continue;
    }
    ++i;  // '='
    skip_blanks();
    std::string value;
    if (i < v.size() && v[i] == '"') {
      bool closed = false;
      for (++i; i < v.size(); ++i) {
        if (v[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        // A backslash is dropped and the next character kept as it is, so an escaped quote does
        // not end the value.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        value.push_back(v[i]);
      }
      if (!closed) {
        fail(Fault::cut);
        break;  // the rest of the line is inside the quotes
      }
    } else {
      while (i < v.size() && v[i] != ',' && !blank(v[i])) value.push_back(v[i++]);
      // A key with no value: the challenge ends where it should go on, or
      // (for other schemes) the "=" padding of a token68.
      if (value.empty() || value.find_first_not_of('=') == std::string::npos) {
        // A bare `nonce=` in a Digest challenge marks it cut. A quoted empty value such as
        // `realm=""` does not come here and is kept as empty.
        if (!out.empty() && known(out.back().scheme)) fail(Fault::cut);
        continue;
      }
    }
    if (out.empty()) continue;  // a parameter before any scheme
    // Values go back to the camera inside a header line.
    for (char c : value) {
      // A control character would be carried into the request's header line; a tab is allowed
      // there.
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) fail(Fault::unreadable);
    }
    out.back().parameters.emplace_back(sys::ascii_lower(word), std::move(value));
  }
  return out;
}

// A word of the camera's in a message: short, printable, or not at all.
std::string shown_word(std::string_view word) {
  if (word.empty() || word.size() > 32) return {};
  for (char c : word) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return {};
  }
  return std::string(word);
}

// The challenge ready for signing in, or why it cannot be answered.
Result<Challenge, std::string> usable(const Written& w, Scheme scheme) {
  const char* name = scheme == Scheme::digest ? "Digest" : "Basic";
  if (w.fault == Fault::cut) return unexpected(fmt::format("sent a {} challenge that is cut short", name));
  if (w.fault == Fault::unreadable) return unexpected(fmt::format("sent a {} challenge that cannot be read", name));
  for (std::size_t a = 0; a < w.parameters.size(); ++a) {
    // Names are already lower-cased, so plain equality finds repeats. A repeated parameter is
    // refused because nothing tells which value the camera means.
    for (std::size_t b = a + 1; b < w.parameters.size(); ++b) {
      if (w.parameters[a].first == w.parameters[b].first) {
        const std::string key = shown_word(w.parameters[a].first);
        return unexpected(fmt::format("sent a {} challenge that gives {} twice", name,
                                      key.empty() ? std::string("a parameter") : key));
      }
    }
  }
  auto get = [&](std::string_view key) -> const std::string* {
    for (const auto& [k, v] : w.parameters) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  Challenge c;
  c.scheme = scheme;
  if (const auto* realm = get("realm")) c.realm = *realm;
  // Basic needs nothing more, and even its realm may be absent. Digest must have a realm, which
  // may be empty, and a nonce that is not.
  if (scheme == Scheme::basic) return c;
  const auto* realm = get("realm");
  const auto* nonce = get("nonce");
  if (!realm) return unexpected(std::string("sent a Digest challenge without a realm"));
  if (!nonce || nonce->empty()) return unexpected(std::string("sent a Digest challenge without a nonce"));
  c.nonce = *nonce;
  if (const auto* opaque = get("opaque")) c.opaque = *opaque;
  if (const auto* algorithm = get("algorithm")) {
    if (!sys::iequals_ascii(*algorithm, "MD5") && !sys::iequals_ascii(*algorithm, "MD5-sess")) {
      const std::string word = shown_word(*algorithm);
      return unexpected(fmt::format("asks for Digest with {}; only MD5 and MD5-sess can be answered",
                                    word.empty() ? std::string("an algorithm it does not name clearly")
                                                 : "the algorithm " + word));
    }
    c.algorithm = *algorithm;
  }
  if (const auto* offered = get("qop")) {
    // Of the protections offered only "auth" is given.
    bool auth = false;
    // Walks the comma-separated list. For "auth-int, auth" the first item does not match, the
    // second does once trimmed, and the clamped remove_prefix then empties `rest`. A qop that is
    // present but empty offers nothing and is refused, unlike one that is absent.
    for (std::string_view rest = *offered; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (sys::iequals_ascii(sys::trim(rest.substr(0, comma)), "auth")) auth = true;
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (!auth) {
      const std::string word = shown_word(*offered);
      return unexpected(fmt::format("offers Digest only with {}; only qop auth can be answered",
                                    word.empty() ? std::string("protections it does not name clearly")
                                                 : "qop " + word));
    }
    c.qop = "auth";
  }
  if (const auto* stale = get("stale")) c.stale = sys::iequals_ascii(*stale, "true");
  return c;
}

}  // namespace

Result<Challenge, std::string> read_challenges(std::string_view head) {
  std::vector<Written> all;
  for (const std::string& value : values_of(head, "www-authenticate")) {
    for (Written& w : challenges_in(value)) all.push_back(std::move(w));
  }
  std::optional<std::string> digest_refusal, basic_refusal, other;
  // Digest is tried over all the challenges before Basic, whatever order the camera sent them in.
  // If a Digest challenge asks for SHA-256 and a Basic one stands beside it, the Basic one is
  // returned and the Digest refusal is dropped.
  for (Scheme scheme : {Scheme::digest, Scheme::basic}) {
    for (const Written& w : all) {
      if (!sys::iequals_ascii(w.scheme, scheme == Scheme::digest ? "Digest" : "Basic")) continue;
      auto c = usable(w, scheme);
      if (c) return c;
      auto& refusal = scheme == Scheme::digest ? digest_refusal : basic_refusal;
      if (!refusal) refusal = std::move(c).error();
    }
  }
  // When nothing is usable, the first Digest refusal is reported ahead of the first Basic one.
  if (digest_refusal) return unexpected(std::move(*digest_refusal));
  if (basic_refusal) return unexpected(std::move(*basic_refusal));
  for (const Written& w : all) {
    if (known(w.scheme)) continue;
    const std::string word = shown_word(w.scheme);
    return unexpected(fmt::format("asks for {} sign-in; only Basic and Digest can be answered",
                                  word.empty() ? std::string("another kind of") : "a " + word));
  }
  return unexpected(std::string("asks for a sign-in without saying how (it sent no challenge)"));
}

}  // namespace rudivedava::media::rtsp
