#pragma once
// The record every admitted operation leaves: who asked (the actor),
// through which door, what it was (its operation's row, written as the
// operation's word) and how it ended, with the capture job it started.
// Plain values; the store that keeps them belongs to the session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/op.hpp"

namespace rudivedava::session::activity {

using session::ActorKind;
using session::SessionActor;

enum class ActivityOrigin : std::uint8_t { client, gui };
json::WordSet words_of(ActivityOrigin);
enum class ActivityState : std::uint8_t { queued, running, succeeded, failed };
json::WordSet words_of(ActivityState);

struct ActivityJob {
  std::uint64_t id = 0;
  std::uint32_t worker_pid = 0;
  scheduling::JobStatus status = scheduling::JobStatus::pending;  // the worker's, or cancelled
  std::uint32_t count = 0;
  std::uint32_t captured = 0;
  std::optional<std::string> last_file;
  std::optional<std::string> error;

  bool active() const { return scheduling::is_active(status); }
  bool operator==(const ActivityJob&) const = default;
};

struct SessionActivity {
  std::uint64_t id = 0;
  ActivityOrigin origin = ActivityOrigin::client;
  SessionActor actor;
  Op operation{};
  std::optional<std::string> camera;
  std::optional<std::string> feature;
  std::string label;
  ActivityState state = ActivityState::queued;
  std::uint64_t submitted_at_ms = 0;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::uint64_t> finished_at_ms;
  std::optional<std::string> detail;
  std::uint64_t file_count = 0;
  std::vector<std::string> files;
  std::optional<ActivityJob> job;  // left out of the written record when absent

  // From a document value or a value of a text being read; the array form
  // holds exactly the 15 members. Reading neither cleans nor cuts texts.
  static SessionActivity read(const json::In& in);
  static SessionActivity from_value(const json::Value& v);
  static SessionActivity from_text(std::string_view text);
  // Compact text in declaration order (a worker's reply line).
  void write(json::Writer& w) const;
  json::Value value() const;
  // The records as a document array, in list order.
  static json::Value to_value(const std::vector<SessionActivity>& records);
  bool operator==(const SessionActivity&) const = default;
};

const json::Record<ActivityJob>& record_of(const ActivityJob*);
const json::Record<SessionActivity>& record_of(const SessionActivity*);

}  // namespace rudivedava::session::activity
