#include "engine/worker/captures.hpp"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "destination/resolve.hpp"
#include "engine/budget.hpp"
#include "engine/capture.hpp"
#include "engine/forwarding.hpp"
#include "engine/jobs.hpp"
#include "engine/output.hpp"
#include "engine/worker/engine.hpp"
#include "json/codecs.hpp"
#include "media_forward/config.hpp"
#include "media_forward/records.hpp"
#include "scheduling/time.hpp"

namespace rudivedava::engine {

namespace {

constexpr auto kStatisticsEvery = std::chrono::milliseconds(250);

bool is_scanner(const camera::Camera& camera) { return camera.capabilities().triggered_shots; }

// A source whose shot changes its features (a scanner's) has them read again
// after one; other cameras keep theirs.
history::Features features_after(const camera::Camera* camera) {
  return camera && camera->capabilities().features_after_shot ? history::Features::reread : history::Features::kept;
}

// A recording admitted by deleting older outputs says which, in the log.
void tell_recording_removals(Engine& e, media::Forwarder& forwarder) {
  for (const auto& r : forwarder.take_removed()) {
    push_log(e.handle, "warn", removal_text(r, forwarder.recording_path().value_or(forwarder.config().output)));
  }
}

class CaptureParts final : public Parts {
 public:
  json::Value run(Engine& e, const session::CheckedCommand& op) override {
    using session::on;
    using C = CaptureParts;
    static constexpr auto kHandlers = session::handlers(
        on<session::Capture>([](C& p, Engine& en, const auto&, const session::Capture& c) { return json::value_of(p.capture(en, c)); }),
        on<session::Schedule>([](C& p, Engine& en, const auto&, const session::Schedule& s) {
          return json::value_of(p.schedule(en.camera ? &*en.camera : nullptr, s));
        }),
        on<session::Jobs>([](C& p, Engine&, const auto&, const session::Jobs&) { return json::value_of(p.jobs_->list()); }),
        on<session::CancelJob>([](C& p, Engine&, const auto&, const session::CancelJob& c) { return json::value_of(p.jobs_->cancel(c.id)); }),
        on<session::Forward>([](C& p, Engine& en, const auto&, const session::Forward& f) {
          camera::Camera* camera = en.camera ? &*en.camera : nullptr;
          replies::ForwardReply reply =
              p.forwarding_->forward(camera, en.controller ? &*en.controller : nullptr, forward_request(f));
          refresh_camera(en.handle, camera, history::Features::kept);
          return json::value_of(reply);
        }),
        on<session::StopForward>([](C& p, Engine& en, const auto&, const session::StopForward&) {
          return json::value_of(p.forwarding_->stop_forward(en.controller ? &*en.controller : nullptr));
        }),
        on<session::StopForwardIf>([](C& p, Engine& en, const auto&, const session::StopForwardIf& s) {
          return json::value_of(p.forwarding_->stop_forward_if(s.forwarding_id, en.controller ? &*en.controller : nullptr));
        }));
    static_assert(session::covers<CaptureOps>(kHandlers), "the capture units handle each of their operations once");
    bind(e);
    return session::dispatch(
        kHandlers, op, [](C& p, Engine& en, const session::CheckedCommand& c, const auto&) { return p.Parts::run(en, c); },
        *this, e);
  }

  types::NetworkTuning fit_network_budget(Engine& e, std::uint64_t bytes_per_second) override {
    return engine::fit_network_budget(require_camera(e), bytes_per_second);
  }

  bool forwarding() const override { return forwarding_ && forwarding_->active(); }
  std::optional<double> forwarding_fps() const override {
    return forwarding() ? std::optional<double>(forwarding_->fps()) : std::nullopt;
  }
  bool jobs_active() const override { return jobs_ && jobs_->any_active(); }
  bool shot_triggered() const override { return jobs_ && jobs_->any_triggered(); }

  std::optional<Clock::time_point> next_wake(Engine& e) override {
    bind(e);
    auto now = Clock::now();
    std::optional<Clock::time_point> wake;
    if (auto wait = jobs_->next_attention()) wake = now + *wait;
    if (auto left = forwarding_left(e)) {
      auto at = now + std::chrono::milliseconds(*left);
      wake = wake ? std::min(*wake, at) : at;
    }
    return wake;
  }

  void after_receive(Engine& e) override {
    bind(e);
    camera::Camera* camera = e.camera ? &*e.camera : nullptr;
    if (jobs_->collect()) refresh_camera(e.handle, camera, features_after(camera));
    Jobs::Turn turn =
        jobs_->due(camera, e.controller ? &*e.controller : nullptr, forwarding(), e.stream_started_for_jobs);
    if (turn.changed) refresh_camera(e.handle, camera, features_after(camera));
    if (forwarding()) {
      if (auto left = forwarding_left(e); left && *left == 0) end_forwarding(e);
    }
  }

  void forwarding_statistics(Engine& e) override {
    bind(e);
    std::optional<std::string> id = host_->forwarding_fields().forwarding_id;
    if (!forwarding() || !id) {
      stats_id_.reset();
      return;
    }
    auto now = Clock::now();
    if (stats_id_ == id && now - stats_at_ < kStatisticsEvery) return;
    media::ForwardStats stats = forwarding_->forwarder()->stats();
    {
      std::unique_lock lock(e.handle->snapshot_lock);
      auto& c = e.handle->snapshot;
      if (c.forwarding_id == id) c.forwarding_progress = media::ForwardingProgress::from_stats(*id, stats);
    }
    stats_id_ = id;
    stats_at_ = now;
  }

  void frame(Engine& e, const types::SharedFrame& frame) override {
    bind(e);
    if (!e.camera) return;
    if (forwarding()) {
      try {
        media::Forwarder& forwarder = *forwarding_->forwarder();
        try {
          (void)forwarder.push(*frame);
        } catch (...) {
          tell_recording_removals(e, forwarder);
          throw;
        }
        tell_recording_removals(e, forwarder);
      } catch (const std::exception& err) {
        try {
          (void)forwarding_->stop(e.controller ? &*e.controller : nullptr,
                                  ForwardEnding{.cause = "Forwarding stopped: " + error_text(err)});
        } catch (const std::exception&) {
          // the push failure is what the log reports
        }
      }
    }
    jobs_->frame(frame, *e.camera, e.controller ? &*e.controller : nullptr);
  }

  void scanner_failed(Engine& e, const Error& error) override {
    bind(e);
    jobs_->scanner_stream_failed(error);
  }

  void cancel_jobs(Engine& e) override {
    bind(e);
    jobs_->cancel_all();
  }

  void stop_forwarding(Engine& e) override {
    bind(e);
    (void)forwarding_->stop(e.controller ? &*e.controller : nullptr);
  }

  void before_disconnect(Engine& e) override {
    bind(e);
    jobs_->replace_saver();
  }

  void shutdown(Engine& e) override {
    bind(e);
    (void)jobs_->saver().finish();  // queued saves are stored; jobs end without reports
  }

 private:
  void bind(Engine& e) {
    if (host_) return;
    host_ = e.host;
    jobs_ = std::make_unique<Jobs>(host_);
    forwarding_ = std::make_unique<Forwarding>(host_, e.handle->settings, e.handle->programs);
  }

  replies::CaptureReply capture(Engine& e, const session::Capture& op) {
    // Its fields passed its row's check before it reached the engine (one
    // frame and no destination for standard output among them).
    const bool to_stdout = op.output == "-";
    destination::Resolved resolved =
        destination::resolve(to_stdout ? std::nullopt : op.destination, op.output);
    const bool number = op.on_exists == naming::OnExists::number;
    if (!to_stdout) capture_count(resolved.path, op.count, op.format, number);
    camera::Camera& camera = require_camera(e);
    const bool scanner = is_scanner(camera);
    if (scanner && jobs_->any_triggered()) {
      throw Error("scanner is busy with a scheduled scan; wait for it to finish or cancel the capture job first");
    }
    const bool was_streaming = camera.streaming();
    camera.start();
    CaptureRequest request;
    request.was_streaming = was_streaming;
    request.controller = e.controller ? &*e.controller : nullptr;
    request.timeout = std::chrono::milliseconds(op.timeout_ms);
    request.destination = std::move(resolved);
    request.count = op.count;
    request.format = op.format;
    request.context = op.context;
    request.output = op.output;
    request.on_exists_number = number;
    request.storage = op.storage;
    std::optional<replies::CaptureReply> result;
    std::optional<Error> failure, stop_failure;
    try {
      result = capture_and_save(camera, *host_, request);
    } catch (const Error& err) {
      failure = err;
    } catch (const std::exception& err) {
      failure = Error(err.what());
    }
    if (scanner || !was_streaming) {
      try {
        camera.stop();
      } catch (const Error& err) {
        stop_failure = err;
      }
    }
    refresh_camera(e.handle, &camera, features_after(&camera));
    if (failure) throw *failure;
    if (stop_failure) throw *stop_failure;
    push_log(e.handle, "info", fmt::format("Captured {} frame(s)", op.count));
    return *std::move(result);
  }

  replies::ScheduleReply schedule(const camera::Camera* camera, const session::Schedule& op) {
    ScheduleRequest r;
    r.output = op.output;
    r.count = op.count;
    r.timeout_ms = op.timeout_ms;
    r.format = op.format;
    r.first_at_ms = op.first_at_ms;
    r.interval_ms = op.interval_ms;
    r.destination = op.destination;
    r.context = op.context;
    r.storage = op.storage;
    r.on_exists = op.on_exists;
    return jobs_->schedule(camera, r);
  }

  static ForwardRequest forward_request(const session::Forward& op) {
    ForwardRequest r;
    r.output = op.output;
    r.codec = op.codec;
    r.encoder = op.encoder;
    r.fps = op.fps;
    r.bitrate = op.bitrate;
    r.storage = op.storage;
    r.max_file_bytes = op.max_file_bytes;
    r.destination = op.destination;
    r.on_exists = op.on_exists;
    r.context = op.context;
    r.duration_ms = op.duration_ms;
    r.allow_visible_secret = op.allow_visible_secret;
    return r;
  }

  // Milliseconds left of a timed forwarding on its clock; none without an end.
  std::optional<std::uint64_t> forwarding_left(Engine& e) {
    if (!forwarding()) return std::nullopt;
    ForwardingFields f = host_->forwarding_fields();
    if (!f.until_ms) return std::nullopt;
    std::uint64_t now_ms = scheduling::now_ms();
    auto& clock = forwarding_->clock();
    if (clock && clock->forwarding_id == f.forwarding_id) now_ms = clock->now_ms(now_ms, Clock::now());
    (void)e;
    return *f.until_ms > now_ms ? *f.until_ms - now_ms : 0;
  }

  void end_forwarding(Engine& e) {
    ForwardingFields f = host_->forwarding_fields();
    bool recording = false;
    try {
      recording = media::recording_container(forwarding_->forwarder()->config().output).has_value();
    } catch (const std::exception&) {
    }
    const char* kind = recording ? "Recording" : "Forwarding";
    std::uint64_t span = f.until_ms && f.since_ms && *f.until_ms > *f.since_ms ? *f.until_ms - *f.since_ms : 0;
    std::string duration = scheduling::format_duration(span);
    try {
      (void)forwarding_->stop(e.controller ? &*e.controller : nullptr,
                              ForwardEnding{.finished = fmt::format("{} finished after {}", kind, duration),
                                            .failed = [&](const Error& err) {
                                              return fmt::format("{} stopped after {}: {}", kind, duration,
                                                                 error_text(err));
                                            }});
    } catch (const std::exception&) {
      // told in the log with the end
    }
  }

  std::shared_ptr<WorkerHost> host_;
  std::unique_ptr<Jobs> jobs_;
  std::unique_ptr<Forwarding> forwarding_;
  std::optional<std::string> stats_id_;
  Clock::time_point stats_at_{};
};

}  // namespace

std::unique_ptr<Parts> capture_parts() { return std::make_unique<CaptureParts>(); }

}  // namespace rudivedava::engine
