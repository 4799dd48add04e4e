/*
 * Turns typed results into JSON: one function returns a whole reply object, while the others
 * assign one key in an object the caller passes, replacing an earlier value under that key.
 * Doubles go through one shared helper before they are stored.
 */
#include "session/protocol/replies.hpp"

#include <cmath>

namespace rudivedava::session {

namespace {
// JSON cannot spell NaN or infinity, so those become null: 0.5 stays 0.5, and the NaN from 0.0 /
// 0.0 reaches the reader as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }
}  // namespace

json::Value activity_reply(std::uint64_t revision, const std::vector<activity::SessionActivity>& records) {
  json::Value out = json::Value::object();
  out["revision"] = revision;
  out["activity"] = activity::SessionActivity::to_value(records);
  return out;
}

void write_normalized(json::Value& region, const std::array<double, 4>& fractions) {
  json::Value list = json::Value::array();
  for (double f : fractions) list.push_back(number_or_null(f));
  region["normalized"] = std::move(list);
}

void write_histogram16(json::Value& exposure, const std::array<std::uint32_t, 16>& counts) {
  json::Value list = json::Value::array();
  for (std::uint32_t c : counts) list.push_back(static_cast<std::uint64_t>(c));
  exposure["histogram16"] = std::move(list);
}

void write_channels(json::Value& exposure, const std::optional<ChannelMeans>& means) {
  if (!means) {
    exposure["channels"] = nullptr;
    return;
  }
  exposure["channels"] = json::Value{{"red", number_or_null(means->red)},
                                     {"green", number_or_null(means->green)},
                                     {"blue", number_or_null(means->blue)}};
}

}  // namespace rudivedava::session
