#pragma once
// What one assistant task may touch, chosen by a person before it starts:
// cameras, saved destinations, the open dataset and the consents. Checking
// the record needs nothing else; binding it turns the person's texts into
// the live session's camera ids and saved destination names.

#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::tools::context {
struct Context;
}

namespace rudivedava::assistant::run {

struct RunScope {
  std::vector<std::string> cameras;       // at most eight; ids once bound
  std::vector<std::string> destinations;  // saved destination names
  std::optional<std::string> dataset;     // the open dataset's slot id
  bool allow_images = false;
  bool allow_data = false;
  bool allow_recordings = false;
  bool allow_schedules = false;
  bool effects_may_outlive_run = false;

  // The first problem of the record alone, as a sentence for a person.
  Result<std::monostate> validate() const;

  // All eight keys; `dataset` null when absent.
  json::Value to_json() const;

  bool operator==(const RunScope&) const = default;
};

// The scope bound to the live session of `context`: camera texts resolved
// to ids of listed cameras, destination names to their saved spelling, the
// dataset checked to be the one open now; then validated again (two texts
// for one camera fail here). Neither input changes.
Result<RunScope> bind_scope(const RunScope& scope, const tools::context::Context& context);

// Hands the scope's dataset and data consent to the tool context, whose
// data tools obey them.
void apply_scope(tools::context::Context& context, const RunScope& scope);

}  // namespace rudivedava::assistant::run
