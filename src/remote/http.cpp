/*
 * Builds and sends HTTP responses, and checks the pieces of a request before they are used: hosts,
 * queries, escaped paths and socket reads. head_of is the one place where a response head is put
 * together, so write_response and wire_form agree byte for byte. Request helpers report a refusal
 * as a value, mostly a Failure holding the status to answer with, while socket write errors and a
 * bad web root are thrown. asset_path relies on percent_decode running first, so its path rules
 * see the decoded characters. No state is kept between calls.
 */
#include "remote/http.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "error/error.hpp"
#include "sys/fd.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::remote {

namespace fs = std::filesystem;

namespace {

// Each header ends in CRLF because head_of appends this block as it is. The content policy spans
// three literals but is a single header line, so no CRLF may come between them. 'wasm-unsafe-eval'
// lets the page compile WebAssembly without permitting eval of script text.
constexpr std::string_view kFixedHeaders =
    "Connection: close\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' "
    "'unsafe-inline'; img-src 'self' blob: data:; connect-src 'self'; object-src 'none'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'\r\n";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed is_hex. Digits sort before letters in ASCII, so the first test
// separates them; setting bit 0x20 folds upper case, so 'F' becomes 'f' and gives 5 + 10 = 15.
int hex_value(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
// Compares ASCII ranges directly, so the result does not depend on the locale and bytes of
// multi-byte characters are not accepted.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool valid_port(std::string_view port) {
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
  // test, which then refuses 70000. Leading zeros are accepted within the five digits.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// Nothing, or ":" and a port.
bool valid_port_suffix(std::string_view rest) { return rest.empty() || (rest[0] == ':' && valid_port(rest.substr(1))); }

}  // namespace

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Serves 500 and also any status not listed above, whose number is still sent as given; add a
    // case when a new status comes into use.
    default: return "Internal Server Error";
  }
}

namespace {

std::string head_of(const Response& response) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", response.status,
                                reason_phrase(response.status), response.content_type);
  // These two statuses carry no body. A 304 from frame_response has an empty one, and announcing
  // length 0 would misstate the size of the image it stands for.
  if (response.status != 204 && response.status != 304) {
    out += fmt::format("Content-Length: {}\r\n", response.body.size());
  }
  out += kFixedHeaders;
  // Names and values are written without escaping, so callers must not pass text containing line
  // breaks.
  for (const auto& [name, value] : response.headers) out += fmt::format("{}: {}\r\n", name, value);
  out += "\r\n";
  return out;
}

}  // namespace

std::string wire_form(const Response& response, Body body) {
  std::string out = head_of(response);
  if (body == Body::sent) out += response.body;
  return out;
}

void write_response(int socket, const Response& response, Body body) {
  // Head and body leave in one gather write: a large image is not copied
  // behind its head first.
  const std::string head = head_of(response);
  // iovec has no const form, hence the casts; sendmsg only reads the bytes. An omitted body
  // becomes a part of length zero, while the head has already taken its length from the full body.
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(response.body.data()), body == Body::omitted ? 0 : response.body.size()}};
  msghdr message{};
  // The message points at parts, so the adjustments made in the loop take effect at the next send
  // without rebuilding it.
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  while (parts[0].iov_len + parts[1].iov_len > 0) {
    // MSG_NOSIGNAL makes a connection closed by the peer an ordinary error here instead of a
    // SIGPIPE, which would end the process by default.
    const ssize_t n = sys::restart_interrupted([&] { return ::sendmsg(socket, &message, MSG_NOSIGNAL); });
    if (n < 0) throw Error::os(errno);
    if (n == 0) throw Error("failed to write whole buffer");
    std::size_t sent = static_cast<std::size_t>(n);
    // Moves past what was sent, across both parts. With a head of 300 bytes, a body of 1000 and
    // 500 sent, the head drops to 0 and the remaining 200 come off the body, leaving 800.
    for (iovec& part : parts) {
      const std::size_t step = std::min(sent, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + step;
      part.iov_len -= step;
      sent -= step;
    }
  }
}

// Keys and values are views into query and are not percent-decoded, so the caller's text must
// outlive them. A trailing "&" yields a final pair with an empty key and no value.
std::vector<QueryPair> query_pairs(std::string_view query) {
  std::vector<QueryPair> pairs;
  if (query.empty()) return pairs;
  for (std::size_t start = 0;;) {
    const std::size_t amp = query.find('&', start);
    const std::string_view pair = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      pairs.push_back({pair, std::nullopt});
    } else {
      // Only the first "=" separates, so "camera=a=b" gives the value "a=b". "camera=" gives an
      // empty value, which differs from having none.
      pairs.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
    }
    if (amp == std::string_view::npos) return pairs;
    start = amp + 1;
  }
}

Response json_response(std::uint16_t status, const json::Value& value) {
  return Response{status, "application/json; charset=utf-8", {}, json::dump(value)};
}

// The tag in lower-case hex plus the format, inside the quotes that HTTP requires: 255 as JPEG
// gives "ff-jpeg". Including the format keeps the JPEG and PNG of one frame from matching each
// other.
std::string entity_tag(std::uint64_t tag, PreviewFormat format) {
  return fmt::format("\"{:x}-{}\"", tag, format == PreviewFormat::jpeg ? "jpeg" : "png");
}

Response frame_response(std::uint64_t tag, PreviewFormat format, const FrameMeta& meta,
                        std::optional<std::string> image) {
  Response r;
  // A missing image is what selects 304. The frame headers are sent in both cases, so a client
  // that keeps its old image still receives the metadata.
  r.status = image ? 200 : 304;
  r.content_type = format == PreviewFormat::jpeg ? "image/jpeg" : "image/png";
  r.headers = {{"ETag", entity_tag(tag, format)},
               {"X-Frame-Id", std::to_string(meta.frame_id)},
               {"X-Frame-Timestamp-Ns", std::to_string(meta.timestamp_ns)},
               {"X-Frame-Width", std::to_string(meta.width)},
               {"X-Frame-Height", std::to_string(meta.height)}};
  if (image) r.body = std::move(*image);
  return r;
}

bool etag_matches(std::string_view if_none_match, std::string_view current) {
  constexpr std::string_view space = " \t\r\n";
  // Takes one comma-separated item per round, trims it and drops weak markers, so W/"ff-jpeg"
  // matches "ff-jpeg". Splitting at plain commas works because tags from entity_tag contain none.
  while (true) {
    const std::size_t comma = if_none_match.find(',');
    std::string_view item = if_none_match.substr(0, comma);
    const std::size_t first = item.find_first_not_of(space);
    item = first == std::string_view::npos ? std::string_view{} : item.substr(first, item.find_last_not_of(space) - first + 1);
    if (item == "*") return true;
    while (item.starts_with("W/")) item.remove_prefix(2);
    if (item == current) return true;
    if (comma == std::string_view::npos) return false;
    if_none_match.remove_prefix(comma + 1);
  }
}

const char* content_type_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name that only begins with a dot, such as ".json", has no extension. "app.min.js" uses its
  // last dot and counts as "js". The comparisons below are case-sensitive, so "A.PNG" gets the
  // general type.
  if (name == "." || name == ".." || dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string_view ext = name.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  return "application/octet-stream";
}

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end is refused. A "+" is not an escape
    // here and stays a plus sign.
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) {
      return std::unexpected("invalid percent encoding");
    }
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  // The checks run over the finished text because one character may span several escapes: "%C3%A9"
  // is valid only as a pair. They also catch escaped control characters such as "%00" and "%0A".
  std::size_t i = 0;
  while (i < out.size()) {
    const auto cp = utf8::next_code_point(out, i);
    if (!cp) return std::unexpected("URL must contain valid UTF-8");
    if (*cp < 32 || (*cp >= 127 && *cp <= 159)) return std::unexpected("URL must not contain control characters");
  }
  return out;
}

std::expected<std::string, Failure> asset_path(std::string_view request_path) {
  // Decoding comes before the path rules, so "%2e%2e" is seen as "..". It happens once: "%252e"
  // becomes the literal text "%2e".
  auto decoded = percent_decode(request_path);
  if (!decoded) return std::unexpected(Failure{400, decoded.error()});
  const std::string& path = *decoded;
  if (!path.starts_with('/') || path.starts_with("//") || path.find('\\') != std::string::npos) {
    return std::unexpected(Failure{400, "invalid web asset path"});
  }
  if (path == "/") return std::string("index.html");
  const std::string rest = path.substr(1);
  // Looks at whole segments, so a name like "a..b" passes while "a/../b" is refused. The last
  // segment ends at the end of the text, which moves start past it and ends the loop.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string_view segment(rest.data() + start, end - start);
    if (segment == "." || segment == "..") return std::unexpected(Failure{403, "web assets must stay inside the web root"});
    start = end + 1;
  }
  // The result has no leading slash, which makes it relative to the web root.
  return rest;
}

std::expected<std::size_t, Failure> read_with_deadline(int socket, std::span<char> buffer,
                                                       Clock::time_point deadline) {
  // The deadline is a fixed point in time, so a caller that passes the same one for each read
  // bounds the whole request: bytes arriving slowly do not extend it.
  const auto now = Clock::now();
  if (now >= deadline) return std::unexpected(Failure{408, "request timed out"});
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
  // A receive timeout of zero means waiting without limit, so a remainder under one microsecond is
  // raised to one.
  if (left.count() < 1) left = std::chrono::microseconds(1);
  timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(Failure{400, "could not read request"});
  }
  const ssize_t n = sys::restart_interrupted([&] { return ::recv(socket, buffer.data(), buffer.size(), 0); });
  if (n > 0) return static_cast<std::size_t>(n);
  // Zero bytes into a non-empty buffer means the peer closed its side before the request was
  // complete.
  if (n == 0) return std::unexpected(Failure{400, "incomplete request"});
  // An expired SO_RCVTIMEO is reported as EAGAIN or EWOULDBLOCK, so these mean the deadline passed
  // and not that the socket is non-blocking.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
    return std::unexpected(Failure{408, "request timed out"});
  }
  return std::unexpected(Failure{400, "could not read request"});
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!is_alnum(c) && c != '-' && c != '.' && c != ':' && c != '[' && c != ']') return false;
  }
  // An IPv6 address has to be in brackets so that its colons are not taken for the port separator.
  // "[::1]:8080" splits into "::1" and ":8080". The copy into a string gives inet_pton the
  // terminating null it needs.
  if (host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string address(host.substr(1, close - 1));
    in6_addr a{};
    if (::inet_pton(AF_INET6, address.c_str(), &a) != 1) return false;
    return valid_port_suffix(host.substr(close + 1));
  }
  const std::size_t colon = host.find(':');
  // Without a colon the name is the whole host. A bare "::1" is refused because its name is empty,
  // and "localhost:" because a colon must be followed by a port.
  const std::string_view name = host.substr(0, colon);
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_alnum(c) && c != '-' && c != '.') return false;
  }
  return colon == std::string_view::npos || valid_port(host.substr(colon + 1));
}

fs::path validate_web_root(const fs::path& directory) {
  std::error_code ec;
  // Resolves symbolic links here and for each required file below, so the containment test
  // compares real locations.
  const fs::path root = fs::canonical(directory, ec);
  if (ec) throw Error(fmt::format("remote web root {} is unavailable; build the web-client first", directory.string()));
  if (!fs::is_directory(root, ec)) throw Error("remote web root must be a directory");
  for (const char* name : {"index.html", "rudivedava_web_bg.wasm"}) {
    const fs::path file = fs::canonical(root / name, ec);
    if (ec) throw Error(fmt::format("remote web asset {} is missing; build the web-client first", name));
    // Compares path components, not characters: "/srv/web2/index.html" does not count as inside
    // "/srv/web". Reaching the end of root means that all its components lead the file's path.
    const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (end != root.end() || !fs::is_regular_file(file, ec)) {
      throw Error(fmt::format("remote web asset {} must be a file inside the web root", name));
    }
  }
  return root;
}

}  // namespace rudivedava::remote
