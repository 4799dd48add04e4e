#pragma once
// Hub camera selectors, hub:NAME/CAMERA[?stream=MODE&fps=F]: NAME a saved
// hub, CAMERA the hub's own camera identifier percent-encoded, the query
// how frames are fetched. Parsing and the canonical text touch nothing;
// resolution reads the saved hubs but contacts no hub.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hubs/registry/hub.hpp"

namespace rudivedava::hubs {

struct Selector {
  std::string name;    // as written, 1-64 bytes
  std::string camera;  // decoded, 1-256 bytes of UTF-8
  StreamMode stream = StreamMode::automatic;
  std::optional<double> fps;  // 0.01..30

  static Selector parse(std::string_view text);
  // "hub:{name}/{encode(camera)}" with stream before fps, stream=auto left out.
  std::string address() const;
  bool operator==(const Selector&) const = default;
};
const json::Record<Selector>& record_of(const Selector*);

// How many selectors this process has parsed: what tests count to see
// that one connect parses its selector once.
std::uint64_t parsed_count();

// The selector names a hub camera: its first four bytes are "hub:" in any
// ASCII letter case and a character begins after them.
bool is_source(std::string_view selector);

// The saved hub of the selector, from the state directory of
// RUDIVEDAVA_SESSION_DIR (else the default one), with the camera in its
// canonical form and the options checked against the hub's kind.
std::pair<registry::Hub, Selector> resolve(std::string_view selector);
// The same, of a selector parsed already.
std::pair<registry::Hub, Selector> resolve(Selector parsed);
void validate(std::string_view selector);

// A resolved selector as a value, for opening it in another of our
// processes (a session's camera worker) without reading the saved hubs
// again: {"hub": the record, "selector": its parts}. The record holds no
// secret: the hub's token stays in the credential store or its variable.
json::Value resolved_value(const registry::Hub& hub, const Selector& selector);
// Throws Error naming the field for a value of another shape.
std::pair<registry::Hub, Selector> read_resolved(const json::Value& value);

}  // namespace rudivedava::hubs
