#pragma once
// The small HTTP/1.1 subset of the browser server: the response record and
// its wire form with the fixed security headers, JSON and preview answers,
// entity tags, content types, request paths to web assets, reading within
// one deadline and the Host check. Everything here is a pure function or
// works on one connection's socket.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::remote {

struct Response {
  std::uint16_t status = 200;
  const char* content_type = "application/octet-stream";
  std::vector<std::pair<const char*, std::string>> headers;  // written in list order
  std::string body;
};

// A refused request: the status and message of its error answer.
struct Failure {
  std::uint16_t status;
  std::string message;
  bool operator==(const Failure&) const = default;
};

enum class PreviewFormat { jpeg, png };

struct FrameMeta {
  std::uint64_t frame_id = 0;
  std::uint64_t timestamp_ns = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Asset {
  std::string_view name;
  std::string_view contents;
};

// The built browser client compiled into the program.
std::span<const Asset> embedded_assets();

std::string_view reason_phrase(std::uint16_t status);

// A HEAD request gets the head alone, its length still the body's.
enum class Body : std::uint8_t { sent, omitted };

// The head and the body unless omitted. Throws the socket's error; a write
// that accepts nothing fails with "failed to write whole buffer".
void write_response(int socket, const Response& response, Body body);
// The bytes write_response sends.
std::string wire_form(const Response& response, Body body);

Response json_response(std::uint16_t status, const json::Value& value);
// 200 with the image, or 304 without one (the client holds that frame).
Response frame_response(std::uint64_t tag, PreviewFormat format, const FrameMeta& meta,
                        std::optional<std::string> image);
std::string entity_tag(std::uint64_t tag, PreviewFormat format);
bool etag_matches(std::string_view if_none_match, std::string_view current);

const char* content_type_for(std::string_view path);
std::expected<std::string, Failure> asset_path(std::string_view request_path);
std::expected<std::string, std::string> percent_decode(std::string_view text);

// The pairs of a query split at every "&", each at its first "="; a pair
// without "=" has no value. An empty query has no pairs.
struct QueryPair {
  std::string_view key;
  std::optional<std::string_view> value;
};
std::vector<QueryPair> query_pairs(std::string_view query);

using Clock = std::chrono::steady_clock;
// One read of at most buffer.size() bytes before the deadline: at least one
// byte, or 408 / 400 with the reason.
std::expected<std::size_t, Failure> read_with_deadline(int socket, std::span<char> buffer, Clock::time_point deadline);

bool valid_host(std::string_view host);

// The canonical web root holding a built client; throws with the reason.
std::filesystem::path validate_web_root(const std::filesystem::path& directory);

}  // namespace rudivedava::remote
