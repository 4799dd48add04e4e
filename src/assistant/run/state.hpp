#pragma once
// The state one running task shares with other threads: the stop, pause and
// ended flags, the person's queued messages, the status and live summary,
// the attached action log; the handle that stops a task, reads its status
// or ends it when the program quits; and the events a task sends.

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/approval/approval.hpp"
#include "assistant/conversation/records.hpp"
#include "assistant/limits/limiter.hpp"
#include "assistant/log/log.hpp"
#include "assistant/provider/settings.hpp"
#include "assistant/run/restore.hpp"
#include "assistant/usage/usage.hpp"
#include "json/json.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::assistant::run {

// A mutex that remembers that a holder failed: a scope that leaves by an
// exception while holding it sets the mark, which is never cleared.
class MarkedMutex {
 public:
  class Lock {
   public:
    explicit Lock(MarkedMutex& m) : m_(m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) m_.broken_ = true;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    MarkedMutex& m_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };
  bool broken() const { return broken_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_ = false;
};

enum class RunPhase : std::uint8_t {
  starting, working, waiting, awaiting_approval, paused, stopping, finished, needs_user, stopped, limit_reached, failed,
};
inline bool final_phase(RunPhase p) { return p >= RunPhase::finished; }

// The counters of a run, as the limiter keeps them.
using RunTotals = limits::TaskUsage;

struct RunStatus {
  RunTotals totals;
  std::string run_id;
  std::string actor_id;
  std::string message;  // redacted for output
  std::uint64_t elapsed_ms = 0;
  std::uint32_t rounds = 0;
  RunPhase phase = RunPhase::starting;
  bool operator==(const RunStatus&) const = default;
};

// An effect that outlives the task.
struct Leftover {
  std::string kind;  // "recording", "schedule", "auto", "settings"
  std::string camera;
  std::string summary;
  std::optional<std::uint64_t> job_id;
  std::optional<std::uint64_t> until_ms;
  json::Value to_json() const;
  bool operator==(const Leftover&) const = default;
};
json::Value leftovers_json(const std::vector<Leftover>& leftovers);

// One call of the model's other than a look at the session, and what
// became of it: the model's summary says what it meant to do, this says
// what happened.
struct StepAccount {
  std::string tool;
  std::string summary;              // redacted for output
  std::string outcome;              // "ran", "failed", "refused", "denied", "unanswered", "not_run"
  std::optional<std::string> note;  // why it did not run or failed, redacted for output
  json::Value to_json() const;
  bool operator==(const StepAccount&) const = default;
};
// What became of a step, as people read it ("approval denied" …).
std::string_view step_outcome_text(std::string_view outcome);

// The calls past the account's list that came to the same end.
struct UnlistedSteps {
  std::string outcome;
  std::uint64_t count = 0;
  bool operator==(const UnlistedSteps&) const = default;
};

// What a task did, counted by the task and the session rather than told by
// its model. A model may ask for hundreds of calls in one reply: the first
// kListedSteps are listed, the others only counted by what became of them.
struct TaskAccount {
  static constexpr std::size_t kListedSteps = 100;
  std::vector<StepAccount> steps;
  std::vector<UnlistedSteps> unlisted;  // in the order their outcomes first came
  std::uint64_t observations = 0;       // looks at the session that ran
  std::uint64_t files_saved = 0;
  std::vector<std::string> files;  // the paths the session lists for them, redacted for output
  // Lists the step, or counts it once the list is full; whether it was listed.
  bool add(StepAccount step);
  // The calls, listed or not, that did not simply run.
  std::uint64_t not_run_as_asked() const;
  // {"steps":[…],"unlisted_steps":[{"outcome","count"}…],"observations":n,"files_saved":n,"files":[…]}
  json::Value to_json() const;
  // The files the task's actor saved, from the session's activity records.
  void count_files(const session::SessionSnapshot& snapshot, std::string_view actor_id);
};
// "… and 412 more calls: 404 not run, 8 ran", or nothing when every call
// is listed.
std::optional<std::string> unlisted_text(const std::vector<UnlistedSteps>& unlisted);

// Text for people as one line: every line break, with the blanks around
// it, becomes one space, and the text ends in "…" after `max_chars`
// characters. Whatever a model or a peer writes then stays inside its own
// row and cannot begin a line that reads as the program's.
std::string one_line(std::string_view text, std::size_t max_chars);
// How many characters of the model's words the faces show.
inline constexpr std::size_t kShownWords = 4'096;

enum class OutcomeKind : std::uint8_t { finished, needs_user, stopped, limit, failed, app_quit };
std::string_view outcome_name(OutcomeKind kind);
RunPhase outcome_phase(OutcomeKind kind);

struct FinalReport {
  OutcomeKind outcome = OutcomeKind::failed;
  std::string summary;
  // The summary is the model's words (its finish, its question, its
  // refusal) rather than the program's own message.
  bool summary_by_model = false;
  RunTotals totals;
  std::vector<Leftover> leftovers;
  std::string run_id;
  std::filesystem::path log_path;
  json::Value description = json::Value::object();
  RunEffects effects;  // what a restore puts back
  // The recordings the task started and still owned at its end: camera id
  // → forwarding id, what a review of a recording left running checks.
  std::map<std::string, std::string> recordings;
  TaskAccount account;
};

// Progress of a task's rounds, calls, observations and rollovers.
struct ProgressEvent {
  struct Text {
    std::string text;
  };
  struct UsageReport {
    Usage usage;
  };
  struct Notice {
    std::string text;
  };
  struct Image {
    conversation::ImagePart image;
  };
  struct ToolResult {
    conversation::CallRecord call;
    std::vector<conversation::ImagePart> images;
    json::Value content;
  };
  // A call that did not run as asked (refused, denied, unanswered, not run,
  // failed), when it is accounted for.
  struct Step {
    StepAccount step;
  };
  std::variant<Text, UsageReport, Notice, Image, ToolResult, Step> v;
};

struct TaskEvent {
  struct Finished {
    FinalReport report;
  };
  struct SettingChanges {
    std::vector<SettingChange> changes;
  };
  std::variant<RunStatus, ProgressEvent, approval::ApprovalRequest, SettingChanges, Finished> v;
};

// The action log and its own mutex.
struct LockedLog {
  explicit LockedLog(log::ActionLog opened) : log(std::move(opened)) {}
  MarkedMutex mutex;
  log::ActionLog log;
};

inline constexpr const char* kLogUnavailable = "The assistant action log is unavailable.";
inline constexpr const char* kStopped = "The assistant task was stopped.";
inline constexpr const char* kAppQuit = "The assistant stopped because Rudivedava quit.";

struct Shared {
  std::atomic<bool> stop = false;
  std::atomic<bool> pause = false;
  std::atomic<bool> ended = false;
  std::atomic<std::uint64_t> stop_count = 0;

  MarkedMutex messages_mutex;
  std::deque<std::string> messages;

  MarkedMutex status_mutex;
  RunStatus status;

  MarkedMutex summary_mutex;
  json::Value summary = nullptr;

  MarkedMutex log_mutex;  // guards the attachment
  std::shared_ptr<LockedLog> log;

  // What the person queued, all at once.
  std::vector<std::string> take_messages();
  void push_message(std::string message);
  void attach(std::shared_ptr<LockedLog> log);
};

// A cheap handle on a running task, for any thread.
class RunControl {
 public:
  RunControl() : shared_(std::make_shared<Shared>()) {}
  explicit RunControl(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // Ends the run: the stop flag, one "stop" record, the phase at least
  // Stopping. Nothing once the run has ended.
  void stop() const;
  RunStatus status() const;
  // Writes the run's "end" record with outcome "app_quit" from the live
  // summary, unless the run has ended already, and stops it.
  void finish_app_quit() const;

  Shared& shared() const { return *shared_; }
  const std::shared_ptr<Shared>& shared_ptr() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

// The start record's values.
json::Value effort_value(const std::optional<provider::Effort>& effort);
json::Value mode_value(bool autonomous);
json::Value actor_value(const session::SessionActor& actor);
// The task's session actor; the validation error when it is invalid.
Result<session::SessionActor> task_actor(std::string id, std::string name, session::ActorKind kind);
// "assistant:{pid}:{first 8 hex digits of SHA-256 of the run id}".
std::string task_actor_id(std::uint32_t pid, std::string_view run_id);
// (camera id, worker pid) of each snapshot camera among the task's cameras.
std::vector<std::pair<std::string, std::uint32_t>> scope_worker_pids(const std::vector<session::CameraSnapshot>& cameras,
                                                                     const std::set<std::string>& task_cameras);

}  // namespace rudivedava::assistant::run
