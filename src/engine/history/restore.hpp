#pragma once
// Puts the values of one side of a camera change back, each in its bank:
// a first pass in dependency order (stream-locked geometry first,
// selectors last), then further passes over whatever did not settle, until
// every value reads back exactly as recorded or the pass limit is reached.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "engine/history/journal.hpp"
#include "json/json.hpp"

namespace rudivedava::engine::history {

// Same JSON type and value: a float 5 never equals the integer 5;
// non-negative integers match whatever their stored signedness.
bool exactly_equal(const json::Value& a, const json::Value& b);

// Recorded nulls and addresses the checkpoint lacks are never written.
bool restorable(const Checkpoint& checkpoint, const Address& address);

// n values allow passes 0..L with L = n clamped to 2..31.
std::size_t pass_limit(std::size_t n);

struct Unsettled {
  std::vector<Address> pending;   // in the order of the addresses given
  std::vector<std::string> texts;  // one check text per pending address
};

// The restorable addresses that still do not read their recorded value.
Unsettled unsettled(const std::vector<Address>& addresses, const Checkpoint& checkpoint, camera::Camera& camera,
                    const std::map<Address, std::string>& pass_failures);

// Writes the checkpoint's values at `addresses` back. On success the auto
// slot becomes the checkpoint's controller (replanning and taking over
// again); on failure it is left as it was and the camera keeps what the
// passes wrote. With `hold_auto` the camera's own automatics are switched
// off first.
void restore_values(camera::Camera& camera, std::optional<auto_::AutoController>& auto_slot,
                    const Checkpoint& checkpoint, const std::vector<Address>& addresses, bool hold_auto);

}  // namespace rudivedava::engine::history
