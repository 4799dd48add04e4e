#pragma once
// SOAP 1.2 calls to an ONVIF service: the envelope with a WS-Security
// UsernameToken, the exchange over the HTTP client, and the checked parse
// of the answer.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "login_address/address.hpp"

namespace rudivedava::onvif::soap {

inline constexpr std::size_t kMaxDocument = 1 << 20;

struct Target {
  std::string url;      // the service address, without credentials
  std::string display;  // how messages name the device
  const std::optional<logins::Login>* login = nullptr;
  std::chrono::seconds clock_offset{0};  // camera clock minus ours
  std::chrono::steady_clock::time_point deadline;
};

// The envelope around a body; with a login, its UsernameToken created at
// `created` (seconds since 1970 on the camera's clock).
std::string envelope(std::string_view body, const std::optional<logins::Login>& login, std::time_t created);

// Parses a document from outside: no DTD, size-capped; throws naming what.
pugi::xml_document parse(std::string_view text, std::string_view what);

// The first descendant element (or the node itself) with that local name.
pugi::xml_node find(pugi::xml_node node, std::string_view local);
// The first child element with that local name.
pugi::xml_node child(pugi::xml_node node, std::string_view local);
std::string_view local_name(pugi::xml_node node);
// Element text, trimmed, capped, with control characters removed.
std::string text(pugi::xml_node node, std::size_t cap = 1024);

// Whether an operation carries the target's sign-in (WS-Security and HTTP
// Digest) or goes without it.
enum class Auth : std::uint8_t { anonymous, with_login };

// Sends one operation and returns the document; throws the camera's fault,
// an authentication error, or the transport's failure.
pugi::xml_document call(const Target& target, std::string_view operation, std::string_view action,
                        std::string_view body, Auth auth);

}  // namespace rudivedava::onvif::soap
