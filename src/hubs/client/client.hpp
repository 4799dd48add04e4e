#pragma once
// What every hub kind's client shares: sending one request and judging its
// status into the kind's sentences, whole-body reads under a cap, the
// Retry-After reader, the cleaning of server-supplied texts, the go2rtc
// RTSP reachability test, the restream-name rule, and a JSON reader whose
// refusal of repeated members follows each record's own fields.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"
#include "hubs/http/connection.hpp"
#include "hubs/http/request.hpp"
#include "hubs/pump/failure.hpp"
#include "hubs/registry/hub.hpp"

namespace rudivedava::hubs::client {

// What a request is about: a collection named by `what`, or one camera.
struct Item {
  std::string what;
  std::optional<std::string> camera;
};

// A failure with the marks of a refusal built by a client itself: permanent,
// tried next, no retry delay or rejection.
pump::Failure refusal(std::string message, Category category = Category::operation_failed);

// The failure of a request that could not be made or read.
pump::Failure failure_of(const Error& error);

// One request through the request core; transport failures converted.
Result<http::Response, pump::Failure> exchange(const Connection& connection, const http::Request& request,
                                               const http::Auth& auth,
                                               std::shared_ptr<http::CancelState> cancel = nullptr);
// The whole body under a cap.
Result<std::string, pump::Failure> read_body(http::Response& response, std::uint64_t cap);

// The failure for a status outside 200..299, in the hub kind's words.
pump::Failure status_failure(const registry::Hub& hub, const http::Response& response, const Item& item);

// exchange, then status_failure for a status outside 200..299.
Result<http::Response, pump::Failure> send(const registry::Hub& hub, const Connection& connection,
                                           const http::Request& request, const http::Auth& auth,
                                           std::shared_ptr<http::CancelState> cancel, const Item& item);

// The first Retry-After header as whole seconds, or none.
std::optional<std::uint64_t> retry_after(const http::Headers& headers);

// Registered secrets removed, control characters dropped, at most `most`
// characters kept, white space trimmed.
std::string clean_text(std::string_view text, std::size_t most);

// go2rtc's RTSP listen setting as seen from here: reachable, and its port.
std::pair<bool, std::uint16_t> rtsp_reachable(const std::optional<std::string>& listen, std::string_view hub_host);

// A restream name that may be used: 1..256 bytes, no control character, no
// "://", no registered secret.
bool restream_name_ok(std::string_view name);

// "{}, cannot be checked against a TLS certificate" with the name.
std::string certificate_text(std::string_view host);

// The limit of a request: the caller's time-out raised to the floor.
std::chrono::milliseconds at_least(std::chrono::milliseconds t, std::chrono::milliseconds floor);

// A GET for JSON under a body cap, its answer and idle limits the caller's
// time-out raised to `floor` and its whole-body limit to `total_floor`.
http::Request json_get(std::string path, std::string what, std::uint64_t cap, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds floor, std::chrono::milliseconds total_floor);

// JSON for hub records: leading and trailing white space only, members in
// document order; a member repeated in one object is refused when
// `refused(path, key)` says so (path: the keys leading to that object,
// "[]" for array elements), else the later value replaces it. A document
// nested deeper than `kDeepestJson` containers is refused as unreadable.
inline constexpr std::size_t kDeepestJson = 512;
using Json = nlohmann::ordered_json;
using DuplicatePolicy = std::function<bool(const std::vector<std::string>& path, std::string_view key)>;
std::optional<Json> parse_json(std::string_view text, const DuplicatePolicy& refused);

// Record helpers: a member of an object (or the array form's element at
// `index`), absent when missing.
const Json* member(const Json& record, std::string_view key, std::size_t index);
// A text member; null or absent gives none; another type throws.
std::optional<std::string> text_member(const Json& record, std::string_view key, std::size_t index);

// A JSON array whose every element reads as a record, or none.
template <class Read>
auto read_list(const std::optional<Json>& doc, Read&& read) -> std::optional<std::vector<typename decltype(read(std::declval<const Json&>()))::value_type>> {
  using T = typename decltype(read(std::declval<const Json&>()))::value_type;
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<T> out;
  for (const auto& e : *doc) {
    auto one = read(e);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace rudivedava::hubs::client
