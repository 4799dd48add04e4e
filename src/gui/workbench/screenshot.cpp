// The driver of a screenshot run inside the window's update loop: it waits
// for the expected cameras to stream, applies the words left for the live
// phase, issues the widget operations the scene asked for, takes the
// window's picture after a draw, hands it to a writer, paces the frames of a
// sequence and gives up after the run's allowance.

#include <algorithm>
#include <any>
#include <utility>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/notice/results.hpp"
#include "gui/scene/readiness.hpp"
#include "gui/scene/wake.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"
#include "gui/workbench/scrolling.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace {

// Moves the scroll area with the identifier to an offset worked out from
// its start. An area anchored at its end (a sheet's body while it shows
// an approval or a log) takes the offsets it is handed counted from its
// end; the keyboard scrolling around it says whether it is.
class ScrollMove : public Operation {
 public:
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* target = std::any_cast<wrappers::keyboard_scroll::Target*>(&state); target && (*target)->target == id_)
      from_end_ = (*target)->from_end;
  }
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                  const std::function<void(Point)>& to) override {
    if (id != id_) return;
    const Point max{std::max(0.0f, content.width - viewport.width), std::max(0.0f, content.height - viewport.height)};
    Point at = moved(max, offset);
    at = {std::clamp(at.x, 0.0f, max.x), std::clamp(at.y, 0.0f, max.y)};
    if (from_end_) at.y = max.y - at.y;
    to(at);
  }

 protected:
  explicit ScrollMove(WidgetId id) : id_(id) {}
  // Where to, from the start, given the largest offset and the present one.
  virtual Point moved(Point max, Point offset) const = 0;

 private:
  WidgetId id_;
  bool from_end_ = false;
};

// To the area's end.
class SnapToEnd final : public ScrollMove {
 public:
  explicit SnapToEnd(WidgetId id) : ScrollMove(id) {}

 private:
  Point moved(Point max, Point) const override { return max; }
};

// A scene camera's stream start, or switch to auto mode, that failed, as
// its notice words it.
void show_job_failure(Workbench& w, bool automatic, std::string_view failure) {
  const jobs::Job job{automatic ? jobs::JobKind::auto_control : jobs::JobKind::start};
  if (auto n = notice::describe_failure(job, failure))
    Inside::show_notice(w, std::move(n->text), std::move(n->detail), n->level);
}

Task snap_to_end(const std::string& id) {
  const WidgetId widget = ui::named_id(id);
  return Task::operation([widget] { return std::make_unique<SnapToEnd>(widget); });
}

// By a distance from where the area is.
class ScrollBy final : public ScrollMove {
 public:
  ScrollBy(WidgetId id, Point by) : ScrollMove(id), by_(by) {}

 private:
  Point moved(Point, Point offset) const override { return {offset.x + by_.x, offset.y + by_.y}; }
  Point by_;
};

// How far a scene's "sheet-down" moves the sheet's body.
constexpr Point kSheetScroll{0, 150};

// The window's picture as the toolkit holds it after its last paint; an
// empty message when there is none yet, and the driver asks again.
Task grab(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    msg::ScreenshotReady ready;
    if (auto picture = shell.grab(window); picture && !picture->empty()) {
      ready.bytes = picture->pixels;
      ready.value = picture->width;
      ready.extra = picture->height;
    }
    publish(std::move(ready));
  });
}

}  // namespace

Task exit_application() {
  return Task::step([](platform::Shell& shell, const Task::Publish&) {
    // Posted, so that a run ended by the start-up itself leaves a loop that
    // has begun; a dialog left over the window would keep it open.
    shell.post([&shell] {
      for (WindowId id : shell.windows()) shell.close_window(id);
      shell.quit();
    });
  });
}

Task Workbench::finish_screenshot(std::optional<std::string> failure) {
  if (!screenshot_run) return {};
  screenshot_run->outcome->set(std::move(failure));
  // The writers finish the frames in hand and are joined here.
  screenshot_run.reset();
  return exit_application();
}

Task Workbench::screenshot_step() {
  if (!screenshot_run) return {};
  scene::ScreenshotRun& run = *screenshot_run;
  scene::ScreenshotCadence& cadence = run.cadence;
  const auto save_failed = [](const std::string& why) { return "Save renderer screenshot: " + why; };
  Task tasks;

  if (run.sequence) {
    scene::Sequence& s = *run.sequence;
    if (auto failure = s.sink->drain(s.written)) return finish_screenshot(save_failed(*failure));
    if (s.pending_frame) {
      scene::video::Frame frame = std::move(*s.pending_frame);
      s.pending_frame.reset();
      const auto offered = s.sink->offer(frame);
      if (offered.error) return finish_screenshot(save_failed(*offered.error));
      if (!offered.accepted) {
        s.pending_frame = std::move(frame);
      } else if (++cadence.index >= cadence.total) {
        s.finishing = true;
      } else {
        run.armed = run.in_flight = false;
      }
    }
    if (s.finishing && !s.pending_frame && s.written == cadence.total) {
      const auto closed = s.sink->close(s.written);
      if (const auto* failure = std::get_if<std::string>(&closed)) return finish_screenshot(save_failed(*failure));
      const std::uint32_t written = std::get<std::uint32_t>(closed);
      if (written == cadence.total) return finish_screenshot(std::nullopt);
      return finish_screenshot(save_failed(fmt::format("wrote {} of {} frames", written, cadence.total)));
    }
  }

  bool waiting_for_writer = false;
  if (run.single) {
    std::string error;
    switch (run.single->poll(error)) {
      case scene::SingleWriter::State::busy: waiting_for_writer = true; break;
      case scene::SingleWriter::State::stopped: return finish_screenshot("Screenshot writer stopped");
      case scene::SingleWriter::State::failed: return finish_screenshot(save_failed(error));
      case scene::SingleWriter::State::written:
        if (++cadence.index >= cadence.total) return finish_screenshot(std::nullopt);
        run.armed = run.in_flight = false;
        run.single.reset();
        break;
    }
  }

  const bool finishing = run.sequence && run.sequence->finishing;
  if (!waiting_for_writer && run.armed) {
    // One preparation per step, each drawn before the next or the picture.
    scene::Preparations& prep = scene.preparations;
    if (prep.reveal) {
      const WidgetId id = ui::named_id(*prep.reveal);
      prep.reveal.reset();
      tasks.join(Task::operation(window, [id] { return scrolling::locate(id); }));
    } else if (prep.focus) {
      const WidgetId id = ui::named_id(*prep.focus);
      prep.focus.reset();
      tasks.join(Task::operation([id] { return std::make_unique<FocusById>(id); }));
    } else if (!prep.scroll_end.empty()) {
      for (const std::string& id : std::exchange(prep.scroll_end, {})) tasks.join(snap_to_end(id));
    } else if (prep.sheet_scroll) {
      prep.sheet_scroll = false;
      tasks.join(Task::operation([] { return std::make_unique<ScrollBy>(sheet_body_id, kSheetScroll); }));
    } else if (!run.in_flight && !finishing) {
      // The picture is taken from a draw made after the frame was prepared.
      const std::uint64_t mark = run.sequence ? run.sequence->draws_at_request : run.draws_at_arming;
      if (stage->draws->draws() > mark) {
        run.in_flight = true;
        scene::advance_cadence(cadence, now);
        if (run.sequence) {
          scene::SceneFrameTiming& frames = run.sequence->frames;
          frames.recorded = scene::RecordedFrame{stage->picture.frame_id};
          frames.last_capture = now;
          if (!frames.pacing_reference) frames.pacing_reference = now;
        }
        tasks.join(grab(window));
      }
    }
  } else if (!waiting_for_writer && !run.in_flight && !finishing) {
    scene::ReadinessInputs in;
    in.frame_ready = !run.sequence || scene::frame_due(run.sequence->frames, stage->picture.frame_id, now);
    in.analytics_ready = scene::analytics_ready(
        measurements->sheet, features::analytics_sheet::settled(*analytics_sheet, !snapshot.cameras.empty()));
    in.expected_cameras = run.expected_cameras;
    for (const auto& c : snapshot.cameras) in.cameras.push_back({c.info.id, c.streaming, c.frames});
    in.pending = run.camera_requests + features::features_column::under_way(*features_column) +
                 features::connect_bar::in_flight(*connect_bar);
    in.held_replies = features::features_column::held(*features_column) + features::connect_bar::held(*connect_bar);
    in.sequence_started = run.sequence && run.sequence->request.first_requested_at.has_value();
    in.cameras_started_at = run.cameras_started_at;
    in.now = now;
    switch (scene::readiness(in)) {
      case scene::Readiness::wait:
        // A sequence between frames sleeps until its next one can be due.
        if (run.sequence && !in.frame_ready) {
          scene::Sequence& s = *run.sequence;
          if (const auto at = scene::wake_deadline(cadence, s.frames.last_capture, s.frames.pacing_reference,
                                                   s.last_wake, now))
            tasks.join(scene::wake_at(workers, *at, Message(msg::SessionChanged{})));
        }
        break;
      case scene::Readiness::start_cameras:
        tasks.join(start_screenshot_cameras());
        run.cameras_started_at = now;
        break;
      case scene::Readiness::arm:
        apply_live_words();
        run.armed = true;
        run.draws_at_arming = stage->draws->draws();
        if (run.sequence) {
          scene::Sequence& s = *run.sequence;
          s.request.requested_at = now;
          if (!s.request.first_requested_at) s.request.first_requested_at = now;
          s.draws_at_request = run.draws_at_arming;
          s.request.preview_mark = stage->picture.frame_id;
          s.request.camera_frames.clear();
          for (const auto& c : snapshot.cameras) s.request.camera_frames.emplace_back(c.info.id, c.frames);
          s.request.held_by_pending = run.camera_requests + features::features_column::under_way(*features_column) !=
                                          features::features_column::held(*features_column) ||
                                      features::connect_bar::in_flight(*connect_bar) != features::connect_bar::held(*connect_bar);
        }
        break;
    }
  }

  if (now - run.started_at > scene::run_allowance(cadence))
    return finish_screenshot(fmt::format(
        "Renderer screenshot timed out waiting for {} camera(s) and a complete painted frame", run.expected_cameras));
  return tasks;
}

Task Workbench::start_screenshot_cameras() {
  Task tasks;
  const auto send = [&]<session::Operation T>(const std::string& camera, const T& fields, bool automatic) {
    try {
      tasks.join(completion::send(sender(), fields, session::Call{.camera = camera},
                                  [camera, automatic](completion::Answer<T> answer) -> Message {
                                    msg::ScreenshotCameraAnswered out{.camera = camera, .automatic = automatic};
                                    if (!answer) out.failure = std::move(answer).error();
                                    return out;
                                  }));
      ++screenshot_run->camera_requests;
      ++window_changes_;
      // Something new is under way: what was said about the last one goes.
      notices_message(features::notices::Withdraw{});
    } catch (const std::exception& e) {
      show_job_failure(*this, automatic, e.what());
    }
  };
  for (const auto& c : snapshot.cameras) {
    send(c.info.id, session::Start{}, false);
    if (scene.start_auto) send(c.info.id, session::Auto{features_column->balance_draft}, true);
  }
  return tasks;
}

void Workbench::screenshot_camera_answered(const msg::ScreenshotCameraAnswered& a) {
  ++window_changes_;
  if (screenshot_run && screenshot_run->camera_requests > 0) --screenshot_run->camera_requests;
  if (!a.failure) {
    if (!a.automatic) features::stage::stream_changed(*stage, now);
    return;
  }
  if (a.failure->has(camera::reopen_code)) connect_bar_message(features::connect_bar::ReopenNeeded{a.camera});
  show_job_failure(*this, a.automatic, a.failure->text());
}

Task Workbench::screenshot_taken(Image picture) {
  if (!screenshot_run) return {};
  scene::ScreenshotRun& run = *screenshot_run;
  if (!run.in_flight) return {};
  if (picture.empty()) {
    // Nothing painted yet: asked again on a later step.
    run.in_flight = false;
    return {};
  }
  const std::filesystem::path path = scene::frame_path(run.cadence.total, run.cadence.index, run.output);
  if (!run.sequence) {
    run.single = std::make_unique<scene::SingleWriter>(std::move(picture), path);
    return {};
  }
  scene::Sequence& s = *run.sequence;
  s.request.index = run.cadence.index;
  if (auto failure = s.timing.append(scene::video::line(s.request, path.filename().string(), now)))
    return finish_screenshot("Write renderer frame timing: " + *failure);
  scene::video::Frame frame{std::move(picture), path};
  const auto offered = s.sink->offer(frame);
  if (offered.error) return finish_screenshot("Save renderer screenshot: " + *offered.error);
  if (!offered.accepted) {
    s.pending_frame = std::move(frame);
    return {};
  }
  if (++run.cadence.index < run.cadence.total) {
    run.armed = run.in_flight = false;
  } else {
    s.finishing = true;
  }
  return {};
}

}  // namespace rudivedava::gui
