#pragma once
// Sign-in keys, the canonical address form under which a sign-in is saved
// and matched, and the short credential-free form shown to people.

#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::logins {

// rtsp://HOST:PORT/PATH, rtsps://HOST:PORT/PATH or the ONVIF endpoint key;
// throws a usage error for any other address or one with credentials.
std::string key(std::string_view address);
// The same, or none for an address that has no sign-in key.
std::optional<std::string> try_key(std::string_view address);

// The address without scheme, credentials, default port or default path.
std::string short_form(std::string_view address);

}  // namespace rudivedava::logins
