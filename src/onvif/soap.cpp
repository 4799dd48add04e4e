/*
 * Signs, sends and reads SOAP requests to a camera. call checks the time left, has envelope wrap
 * the body, posts it, and turns the reply into a parsed document or an Error. With a login,
 * envelope takes its digest from password_digest and its timestamp from utc_text. Replies go
 * through parse before find, child and text read them by local name, so the namespace prefixes a
 * camera picks do not matter.
 */
#include "onvif/soap.hpp"

#include <ctime>

#include <fmt/format.h>

#include "http/http.hpp"
#include "onvif/onvif.hpp"
#include "sys/random.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::onvif {

using sys::base64;

// The result is base64 of SHA-1 over nonce, created and password, in that order. The nonce goes in
// as raw bytes, not in its base64 form. The joined input holds the password in clear, so it is
// wiped on the normal and the throwing path alike.
std::string password_digest(std::string_view nonce, std::string_view created, std::string_view password) {
  std::string input;
  input.reserve(nonce.size() + created.size() + password.size());
  input.append(nonce).append(created).append(password);
  std::optional<std::string> d;
  try {
    d = sys::digest(sys::DigestKind::sha1, input);
  } catch (...) {
    logins::wipe(input);
    throw;
  }
  logins::wipe(input);
  if (!d) throw Error("cannot make a WS-Security password digest: SHA-1 failed in the crypto library");
  return base64(*d);
}

std::string utc_text(std::time_t s) {
  std::tm tm{};
  gmtime_r(&s, &tm);
  // tm counts years from 1900 and months from 0, so both are shifted: 90061 seconds gives
  // 1970-01-02T01:01:01Z.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace soap {

std::string envelope(std::string_view body, const std::optional<logins::Login>& login,
                     std::time_t created) {
  std::string header;
  if (login) {
    // A fresh nonce for every message: a camera refuses one it has seen.
    unsigned char nonce[16];
    if (!sys::fill_random(nonce, sizeof nonce)) throw Error("cannot make a WS-Security nonce");
    std::string_view raw(reinterpret_cast<const char*>(nonce), sizeof nonce);
    // One string serves both the digest and the Created element. The camera recomputes the digest
    // from what it receives, so a difference of one character would fail the sign-in.
    std::string when = utc_text(created);
    header = fmt::format(
        "<s:Header><wsse:Security s:mustUnderstand=\"1\" "
        "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
        "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
        "<wsse:UsernameToken><wsse:Username>{}</wsse:Username>"
        "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">{}</wsse:Password>"
        "<wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">{}</wsse:Nonce>"
        "<wsu:Created>{}</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>",
        escape_xml(login->user), password_digest(raw, when, login->password), base64(raw), when);
  }
  // Without a login the header is empty. The body is inserted as it stands, so callers must escape
  // the values they put in it.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
      "xmlns:tt=\"http://www.onvif.org/ver10/schema\">{}<s:Body>{}</s:Body></s:Envelope>",
      header, body);
}

pugi::xml_document parse(std::string_view text, std::string_view what) {
  if (text.size() > kMaxDocument) throw Error(fmt::format("{} is larger than {} bytes", what, kMaxDocument));
  // Entity declarations are how XML bombs and external lookups get in.
  if (text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos) {
    throw Error(fmt::format("{} carries a document type declaration, which is refused", what));
  }
  pugi::xml_document doc;
  // load_buffer parses a copy of its own, so the document does not need text to stay alive.
  auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!r) throw Error(fmt::format("{} is not well-formed XML: {} at byte {}", what, r.description(), r.offset));
  return doc;
}

// Turns tt:Uri into Uri. The view points into the document's memory and must not outlive it.
std::string_view local_name(pugi::xml_node node) {
  std::string_view n = node.name();
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
  for (auto c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c) == local) return c;
  }
  // A null node, on which pugixml calls still work and find nothing, so lookups can be chained
  // without a check after each.
  return {};
}

pugi::xml_node find(pugi::xml_node node, std::string_view local) {
  if (node.type() == pugi::node_element && local_name(node) == local) return node;
  // find_node looks at descendants only, which is why the node itself is tested first.
  return node.find_node([&](pugi::xml_node n) { return n.type() == pugi::node_element && local_name(n) == local; });
}

std::string text(pugi::xml_node node, std::size_t cap) {
  std::string_view t = sys::trim(node.child_value());
  // The cap counts bytes and comes before decoding, so a cut through a multi-byte character is
  // left for utf8::lossy to deal with.
  if (t.size() > cap) t = t.substr(0, cap);
  std::string out;
  for (char c : utf8::lossy(t)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  }
  return out;
}

pugi::xml_document call(const Target& target, std::string_view operation, std::string_view action,
                        std::string_view body, Auth auth) {
  using namespace std::chrono;
  const bool sign = auth == Auth::with_login;
  auto left = duration_cast<milliseconds>(target.deadline - steady_clock::now());
  // The cast drops fractions, so less than one millisecond left also counts as out of time.
  if (left <= milliseconds::zero()) {
    throw Error(Category::timeout, fmt::format("ONVIF {} to {} ran out of time", operation, target.display));
  }
  // target.login must point to an optional even for an anonymous call; the optional itself may be
  // empty.
  const std::optional<logins::Login>& login = *target.login;
  http::Request request;
  request.method = "POST";
  request.url = target.url;
  request.timeout = left;
  request.max_response_bytes = kMaxDocument;
  request.headers = {{"Content-Type", fmt::format("application/soap+xml; charset=utf-8; action=\"{}\"", action)}};
  // The offset moves our time onto the camera's clock: for a camera 90 seconds behind, it is -90.
  request.body = envelope(body, sign ? login : std::nullopt, std::time(nullptr) + target.clock_offset.count());
  if (sign && login) request.credentials = http::Credentials{login->user, login->password};
  http::Response response;
  try {
    response = http::send(request);
  } catch (Error& e) {
    logins::wipe(request.body);
    throw std::move(e).context(fmt::format("ONVIF {} to {}", operation, target.display));
  }
  logins::wipe(request.body);
  if (request.credentials) logins::wipe(request.credentials->password);
  const bool given = sign && login.has_value();
  if (response.status == 401) throw logins::auth_error(target.display, given);
  // A fault's own reason says more than the status, so the body is tried first. If it does not
  // parse or holds no Fault, the HTTP status is reported instead.
  if (response.status < 200 || response.status >= 300) {
    std::optional<pugi::xml_document> doc;
    try {
      doc.emplace(parse(response.body, "ONVIF fault"));
    } catch (const Error&) {
    }
    if (doc) {
      if (auto fault = find(*doc, "Fault")) {
        std::string code;
        // Subcodes nest, and the telling one may sit deep, so the values are joined on the way
        // down: s:Sender over ter:NotAuthorized gives "s:Sender ter:NotAuthorized ". Searching for
        // a part of that string ignores the prefixes.
        for (pugi::xml_node v = child(fault, "Code"); v; v = child(v, "Subcode")) code += text(child(v, "Value")) + " ";
        if (code.find("NotAuthorized") != std::string::npos || code.find("FailedAuthentication") != std::string::npos) {
          throw logins::auth_error(target.display, given);
        }
        std::string reason = text(find(fault, "Text"), 300);
        throw Error(fmt::format("ONVIF {} at {} failed: the camera answered with a fault{}{}", operation,
                                target.display, reason.empty() ? "" : ": ", reason));
      }
    }
    throw Error(fmt::format("ONVIF {} at {} failed: HTTP status {}", operation, target.display, response.status));
  }
  return parse(response.body, fmt::format("the ONVIF {} answer from {}", operation, target.display));
}

}  // namespace soap
}  // namespace rudivedava::onvif
