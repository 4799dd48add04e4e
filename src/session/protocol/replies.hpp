#pragma once
// Pieces of the frame-inspection reply with a fixed JSON form. Each adds
// its key to the document object the caller is building; none can fail.

#include <array>
#include <cstdint>
#include <optional>

#include <vector>

#include "json/json.hpp"
#include "session/protocol/activity.hpp"

namespace rudivedava::session {

// What `activity` returns: {"activity": the records in recorded order,
// "revision": the log's revision when they were copied}.
json::Value activity_reply(std::uint64_t revision, const std::vector<activity::SessionActivity>& records);

// x / width, y / height, width / width, height / height of the frame.
void write_normalized(json::Value& region, const std::array<double, 4>& fractions);
// Sixteen brightness bands, darkest first.
void write_histogram16(json::Value& exposure, const std::array<std::uint32_t, 16>& counts);
struct ChannelMeans {
  double red = 0, green = 0, blue = 0;
};
// null for a frame without colour channels.
void write_channels(json::Value& exposure, const std::optional<ChannelMeans>& means);

}  // namespace rudivedava::session
