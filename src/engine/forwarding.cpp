/*
 * Starts and stops the single forwarding that may be active, either a stream or a recording to a
 * file. forward builds the forwarder, reserving a free file name first where the name can vary,
 * then starts the camera and publishes the forwarding under a random id. stop takes the same state
 * down again: it clears the controller's rate, ends the forwarder, reports a finished recording
 * and publishes empty fields. The members and the host's forwarding fields describe one forwarding
 * together and have to change together. The id lets stop_forward_if refuse a request meant for an
 * earlier forwarding.
 */
#include "engine/forwarding.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <limits>

#include "engine/jobs.hpp"
#include "engine/metadata.hpp"
#include "engine/output.hpp"
#include "media_forward/records.hpp"
#include "sys/random.hpp"
#include "sys/text.hpp"
#include "media/program.hpp"
#include "media/url.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "storage/admission.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::engine {

namespace {

constexpr int kNameAttempts = 64;

}  // namespace

// With a base of 1000 and 500 ms elapsed the monotonic time is 1500. A wall clock at 1400 is
// ignored and 1500 returned; one at 1800 is returned and becomes the new base, so 200 ms later the
// answer is at least 2000. As long as `now` does not go back, neither does the result.
std::uint64_t ForwardClock::now_ms(std::uint64_t wall_now_ms, std::chrono::steady_clock::time_point now) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  // A `now` before the start counts as zero elapsed; cast to unsigned, the negative value would
  // become an enormous time.
  std::uint64_t monotonic = started_ms + static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed);
  if (wall_now_ms > monotonic) {
    started = now;
    started_ms = wall_now_ms;
    return wall_now_ms;
  }
  return monotonic;
}

Error forward_changed() {
  return Error(forward_changed_code,
               "the recording changed before it could be stopped; the current recording was preserved");
}

// Throws when no random bytes can be had, because the zeroed buffer would give each forwarding the
// same id and stop_forward_if could not tell them apart.
std::string recording_identity() {
  std::array<unsigned char, 16> bytes{};
  if (!sys::fill_random(bytes.data(), bytes.size())) throw Error("could not allocate a recording identity");
  return sys::hex(bytes.data(), bytes.size());
}

// Returns the path together with an open writer on it, so the name is already claimed when the
// forwarder is built.
ReservedRecording reserve_recording(storage::Ledgers& ledgers, SharedNamer& namer, const media::ForwardSettings& config,
                                    const std::string& camera_label, bool on_exists_number,
                                    const context::Context& context) {
  destination::Resolved resolved = destination::resolve(config.destination, config.output);
  std::string local = media::local_file_path(resolved.path);
  if (!utf8::is_valid(local)) throw Error("recording path must be valid UTF-8");
  naming::Plan plan = naming::Plan::numbered_template(local);
  naming::Values values{camera_label, naming::NamingTime::now(), context, 0};
  const auto on_exists = on_exists_number ? naming::OnExists::number : naming::OnExists::fail;
  std::filesystem::path candidate = namer.candidate(plan, values, on_exists);
  for (int tried = 1;; ++tried) {
    // These two checks stand outside the try block: a path refused here ends the reservation at
    // once and is not taken for a name collision.
    resolved.contain(candidate);
    check_output_parent(candidate);
    try {
      // Creating the writer is the real test of the name, since a proposal may be taken by someone
      // else before this point.
      auto writer = std::make_unique<storage::StorageWriter>(
          storage::create_writer(ledgers, candidate, config.storage, config.max_file_bytes));
      return {std::move(candidate), std::move(writer), std::move(resolved)};
    } catch (const Error& e) {
      // Retrying helps only when the name is taken and the next proposal can differ; otherwise the
      // error goes on unchanged.
      if (!naming::is_exists(e) || !(plan.has_seq() || on_exists_number)) throw;
    }
    // `tried` counts the names tested so far, so the 64th collision ends the search and no further
    // name is proposed.
    if (tried == kNameAttempts) {
      throw Error(fmt::format("no free file name for {} after {} attempts; choose another output", plan.describe(),
                              kNameAttempts));
    }
    candidate = namer.candidate(plan, values, on_exists);
  }
}

// Stopping with no forwarder active yields no statistics, and the recording part is filled only
// when the forwarder reports one.
std::optional<replies::ForwardingStats> stop_statistics(const std::optional<media::ForwardStats>& stats) {
  if (!stats) return std::nullopt;
  replies::ForwardingStats out{.accepted = stats->accepted,
                               .written = stats->written,
                               .dropped = stats->dropped,
                               .late = stats->late,
                               .stalled = stats->stalled,
                               .encoder = stats->encoder,
                               .error = stats->error};
  if (const auto& r = stats->recording) {
    out.recording = replies::RecordedFileStats{.path = r->path,
                                               .bytes = r->bytes,
                                               .sha256 = r->sha256,
                                               .started_ms = r->started_ms,
                                               .ended_ms = r->ended_ms,
                                               .codec = r->codec,
                                               .encoder = r->encoder,
                                               .fps = r->fps,
                                               .destination = r->destination};
  }
  return out;
}

Forwarding::Forwarding(std::shared_ptr<CaptureHost> host, runtime::Settings& settings,
                       std::shared_ptr<media::Programs> programs)
    : host_(std::move(host)), settings_(settings), programs_(std::move(programs)) {}

// Neither the members nor the published fields change until the camera has started, so an error up
// to that point leaves no forwarding active.
replies::ForwardReply Forwarding::forward(camera::Camera* camera, auto_::AutoController* controller,
                                          const ForwardRequest& request) {
  if (camera == nullptr) throw Error(std::string(kNoCamera));
  if (camera->capabilities().triggered_shots) {
    throw Error("scanner forwarding is unsupported; use capture for document scans");
  }
  if (forwarder_) throw Error("forwarding is already active; stop-forward first");
  const std::string id = recording_identity();

  media::ForwardConfig config(media::work_of(settings_, programs_));
  config.output = request.output;
  config.codec = request.codec;
  config.encoder = request.encoder;
  config.fps = request.fps;
  config.bitrate = request.bitrate;
  config.max_file_bytes = request.max_file_bytes;
  config.storage = request.storage;
  config.destination = request.destination;
  config.allow_visible_secret = request.allow_visible_secret;

  const bool number = request.on_exists == naming::OnExists::number;
  std::unique_ptr<media::Forwarder> started;
  // Only a recording with a placeholder in its name, or one that may be numbered, needs the search
  // for a free name; streams and fixed paths take the other branch.
  if (media::is_recording(request.output) && (naming::has_placeholder(request.output) || number)) {
    // Comes before the reservation, so that settings which are refused do not claim a file name
    // first.
    config.validate();
    ReservedRecording reserved =
        reserve_recording(host_->ledgers(), host_->namer(), config, naming::camera_label(camera->info()), number, request.context);
    // From here the config holds the finished path, so the destination it was resolved from is
    // dropped; the resolved form is handed over separately.
    config.output = utf8::lossy(reserved.path.native());
    config.destination.reset();
    started = media::Forwarder::with_resolved(host_->ledgers(), std::move(config), std::move(reserved.resolved),
                                              std::move(reserved.writer));
  } else {
    // Called for its checks alone: the forwarder is created from the output as requested.
    resolve_output(request.output, request.destination, number);
    started = media::Forwarder::create(host_->ledgers(), std::move(config));
  }

  std::optional<std::string> recording_path;
  if (auto p = started->recording_path()) recording_path = absolute_text(*p);
  camera->start();  // on failure the new forwarder is released unused

  forwarder_ = std::move(started);
  fps_ = request.fps;
  if (controller) controller->set_forward_fps(request.fps);

  const std::uint64_t since = scheduling::now_ms();
  std::optional<std::uint64_t> until;
  if (request.duration_ms) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping: max - since is the most that can still be added, and a longer
    // duration would otherwise overflow to an end in the past.
    until = *request.duration_ms > max - since ? max : since + *request.duration_ms;
    clock_ = ForwardClock{id, std::chrono::steady_clock::now(), since};
  } else {
    clock_.reset();
  }

  ForwardingFields fields;
  // The reply takes its target from this field too, so both show the redacted text and not the
  // output as given.
  fields.forwarding = media::redact_url(request.output);
  fields.forwarding_id = id;
  fields.since_ms = since;
  fields.until_ms = until;
  fields.recording_path = recording_path;
  media::ForwardingProgress progress;
  progress.id = id;
  host_->publish_forwarding(fields, progress, std::nullopt);

  replies::ForwardReply reply{*fields.forwarding, id, since, until, recording_path};
  // Kept until stop, which copies the context into the record of the saved file.
  if (recording_path) recording_ = scheduling::RecordingMeta{*recording_path, request.destination, since, request.context};
  return reply;
}

// Also works with nothing active, when it returns no statistics and publishes empty fields. A
// failure to stop is thrown only at the very end, after the state is cleared and the outcome
// published, so a new forwarding can follow.
std::optional<media::ForwardStats> Forwarding::stop(auto_::AutoController* controller, const ForwardEnding& ending) {
  // Asks for a new plan only if a forwarding rate was set, so a stop with nothing active does not
  // disturb the controller.
  if (controller && controller->forward_fps()) {
    controller->set_forward_fps(std::nullopt);
    controller->replan = true;
  }
  std::optional<scheduling::RecordingMeta> meta = std::exchange(recording_, std::nullopt);
  // Read before the publication below empties the fields; the final progress still needs the id.
  std::optional<std::string> id = host_->forwarding_fields().forwarding_id;
  // Ended by a failure: shown ended, with its cause, before the encoder is
  // stopped, which may take seconds.
  if (ending.cause) host_->publish_forwarding(ForwardingFields{}, std::nullopt, LogEntry{LogLevel::error, *ending.cause});
  // Moved out first, so forwarder_ is null whatever happens below and forward no longer sees an
  // active one.
  std::unique_ptr<media::Forwarder> forwarder = std::move(forwarder_);
  std::optional<media::ForwardStats> stats;
  std::optional<Error> failure;
  std::optional<media::ForwardingProgress> progress;
  if (forwarder) {
    try {
      // A failure is held back here, because the statistics and a recording that was written are
      // still to be reported.
      forwarder->stop();
    } catch (const Error& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = Error(e.what());
    }
    stats = forwarder->stats();
    if (id) {
      progress = media::ForwardingProgress::from_stats(*id, *stats);
      if (progress->recording) progress->recording->path = absolute_text(progress->recording->path);
    }
    if (const auto& r = stats->recording) {
      dataset::SavedFile file;
      file.wall_ms = r->ended_ms;
      file.path = absolute_text(r->path);
      file.bytes = r->bytes;
      file.sha256 = r->sha256;
      file.destination = r->destination;
      if (meta) file.context = meta->context;
      file.kind = dataset::SavedRecording{r->started_ms, r->ended_ms, r->codec, r->encoder, r->fps};
      host_->push_saved(std::move(file));
    }
    // Destroyed before the publication below, so unless a cause was shown earlier, the snapshot
    // reports the end only once the forwarder is gone.
    forwarder.reset();
  }
  clock_.reset();
  fps_ = 0;
  std::optional<LogEntry> told;
  // With a cause the entry has already been published above and is not told twice. Otherwise a
  // failed stop or a normal end is logged, each only if the caller supplied its text.
  if (!ending.cause && failure && ending.failed) told = LogEntry{LogLevel::error, ending.failed(*failure)};
  if (!ending.cause && !failure && ending.finished) told = LogEntry{LogLevel::info, *ending.finished};
  host_->publish_forwarding(ForwardingFields{}, progress, std::move(told));
  if (failure) throw *failure;
  return stats;
}

// If stopping fails, stop throws before this reply exists, so the statistics are then found only
// in the published progress.
replies::StopForwardReply Forwarding::stop_forward(auto_::AutoController* controller) {
  auto stats = stop(controller);
  return replies::StopForwardReply{nullptr, stop_statistics(stats)};
}

replies::StopForwardReply Forwarding::stop_forward_if(std::string_view forwarding_id,
                                                      auto_::AutoController* controller) {
  auto current = host_->forwarding_fields().forwarding_id;
  // No id at all counts as a mismatch, so a request that comes after the end stops nothing and
  // gets the error.
  if (!current || *current != forwarding_id) throw forward_changed();
  return stop_forward(controller);
}

std::vector<std::string> Forwarding::running_activities(const Jobs& jobs) const {
  std::vector<std::string> out;
  if (forwarder_) {
    bool recording = false;
    // An output that cannot be judged is listed as forwarding, so the list is still produced.
    try {
      recording = media::recording_container(forwarder_->config().output).has_value();
    } catch (const std::exception&) {
      recording = false;
    }
    out.push_back(recording ? "recording" : "forwarding");
  }
  if (jobs.any_active()) out.push_back("scheduled captures");
  return out;
}

}  // namespace rudivedava::engine
