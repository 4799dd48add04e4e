/*
 * Turns a request and a set of credentials into an Authorization value and the x-amz-* headers
 * that go with it. sign drives the rest: it builds the sorted header list, folds it with method,
 * path and query into the canonical request, hashes that into the string to sign, and signs the
 * result with a derived key. One header list serves the canonical request, the SignedHeaders names
 * and the returned headers, so the three agree. Nothing is kept between calls.
 */
#include "aws/sign.hpp"

#include <algorithm>

#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::aws {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Drops the blanks at both ends, then writes one space for each inner run, tabs included: "a",
// space, tab, "b" gives "a b". A value of blanks only ends with b == e and yields an empty string.
std::string canonical_value(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  std::size_t b = 0, e = v.size();
  while (b < e && blank(v[b])) ++b;
  while (e > b && blank(v[e - 1])) --e;
  for (std::size_t i = b; i < e; ++i) {
    if (blank(v[i])) {
      if (!out.empty() && out.back() == ' ') continue;
      out.push_back(' ');
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

std::string hmac(std::string_view key, std::string_view data) { return sys::hmac_sha256(key, data); }

}  // namespace

std::string uri_encode(std::string_view bytes, bool encode_slash) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Unsigned, so that bytes from 0x80 up index the digit table correctly: 0xC3 gives %C3, while
    // a negative char would shift to a negative index.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || (c == '/' && !encode_slash)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

Pairs canonical_headers(const SignRequest& request, std::string_view amz_date, std::optional<std::string_view> token) {
  Pairs headers;
  headers.reserve(request.headers.size() + 4);
  for (const auto& [name, value] : request.headers) headers.emplace_back(sys::ascii_lower(name), canonical_value(value));
  headers.emplace_back("host", std::string(request.host));
  headers.emplace_back("x-amz-content-sha256", std::string(request.payload_hash));
  headers.emplace_back("x-amz-date", std::string(amz_date));
  if (token) headers.emplace_back("x-amz-security-token", std::string(*token));
  std::sort(headers.begin(), headers.end());
  return headers;
}

std::string canonical_query(const SignRequest& request) {
  Pairs encoded;
  encoded.reserve(request.query.size());
  for (const auto& [name, value] : request.query) encoded.emplace_back(uri_encode(name, true), uri_encode(value, true));
  // Sorting has to follow the encoding, because the order is that of the encoded bytes: "{" sorts
  // after "a" raw, but as %7B it sorts before it.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name;
    // Written for an empty value too, so a bare name such as "acl" becomes "acl=".
    out += '=';
    out += value;
  }
  return out;
}

std::string canonical_path(std::string_view path, bool encode_path) {
  if (!encode_path) return std::string(path);
  if (path.empty()) return "/";
  std::string out;
  out.reserve(path.size() + 16);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // The path arrives percent-encoded, so its "%" is encoded a second time, while the slashes
    // stay separators: /model/a%3A0 becomes /model/a%253A0. Empty segments and a trailing slash
    // survive.
    out += uri_encode(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start), true);
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string canonical_request(const SignRequest& request, const Pairs& headers, bool encode_path) {
  std::string out;
  out.reserve(256);
  out += request.method;
  out += '\n';
  out += canonical_path(request.path, encode_path);
  out += '\n';
  out += canonical_query(request);
  out += '\n';
  for (const auto& [name, value] : headers) {
    out += name;
    out += ':';
    out += value;
    out += '\n';
  }
  // Every header line has already ended itself; this extra newline is the empty line that closes
  // the header block.
  out += '\n';
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ';';
    out += headers[i].first;
  }
  out += '\n';
  out += request.payload_hash;
  return out;
}

std::string string_to_sign(std::string_view amz_date, std::string_view scope, std::string_view canonical_request) {
  std::string out = "AWS4-HMAC-SHA256\n";
  out += amz_date;
  out += '\n';
  out += scope;
  out += '\n';
  out += sys::sha256_hex(canonical_request);
  return out;
}

sys::SecretBuffer signing_key(std::string_view secret, std::string_view date, std::string_view region,
                              std::string_view service) {
  sys::SecretBuffer key("AWS4");
  key.append(secret);
  // Each HMAC result is the key of the next, so the order date, region, service is fixed and the
  // final key holds for that combination only.
  sys::SecretBuffer k(hmac(key.view(), date));
  k = sys::SecretBuffer(hmac(k.view(), region));
  k = sys::SecretBuffer(hmac(k.view(), service));
  return sys::SecretBuffer(hmac(k.view(), "aws4_request"));
}

Signed sign(const Credentials& credentials, std::string_view region, std::string_view service, bool encode_path,
            std::string_view amz_date, const SignRequest& request) {
  // The same date goes into the scope and into the key; the signature would not verify if they
  // differed.
  const std::string_view date = amz_date.substr(0, 8);
  std::optional<std::string_view> token;
  if (credentials.session_token) token = credentials.session_token->view();
  const Pairs headers = canonical_headers(request, amz_date, token);
  std::string scope(date);
  scope += '/';
  scope += region;
  scope += '/';
  scope += service;
  scope += "/aws4_request";
  const std::string to_sign = string_to_sign(amz_date, scope, canonical_request(request, headers, encode_path));
  const sys::SecretBuffer key = signing_key(credentials.secret_access_key.view(), date, region, service);
  const std::string raw = hmac(key.view(), to_sign);
  const std::string signature = sys::hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());

  Signed out;
  out.authorization = "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" + scope + ", SignedHeaders=";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out.authorization += ';';
    out.authorization += headers[i].first;
  }
  out.authorization += ", Signature=" + signature;
  for (const auto& h : headers) {
    // Host and the other request headers are signed but not handed back. A request header that
    // itself starts with x-amz- is returned as well, in its canonical form.
    if (h.first.starts_with("x-amz-")) out.headers.push_back(h);
  }
  return out;
}

}  // namespace rudivedava::aws
