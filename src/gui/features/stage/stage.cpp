#include "gui/features/stage/stage.hpp"

#include <algorithm>
#include <span>

#include "frame/work.hpp"
#include "gui/camera_view/scalar.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::stage {

namespace {

using namespace std::chrono_literals;

// A streaming camera whose picture is older than this counts as overdue.
constexpr auto kOverdue = 3s;
// The refresh assumed until the display reports its own.
constexpr std::chrono::nanoseconds kDefaultRefresh{16'666'667};

// Makes the picture from the selected camera's newest frame; the frame
// when it was a new one the session offered (`new_frame`).
types::SharedFrame make_picture(State& s, const Context& c, bool new_frame) {
  // A scene whose camera never sent a first frame keeps the stage empty.
  if (!c.selection || c.frozen) return {};
  std::optional<session::LatestFrame> latest;
  try {
    latest = c.session->latest_frame(*c.selection);
  } catch (const std::exception&) {
    return {};
  }
  if (!latest || !latest->frame) return {};
  // The limits in force and the host's pressure size the conversion, as
  // they do the session's.
  const frame::Work work = c.monitor.conversion_work(c.efficient);
  camera_view::CameraDisplay camera{.view = &s.views[*c.selection]};
  if (c.selected) {
    camera.kind = c.selected->info.profile.kind;
    camera.invalid = camera_view::invalid_sample_marker(latest->frame->pixel_format, *c.selected->features);
    camera.measure = camera_view::sample_measure(camera.kind, *c.selected->features);
  }
  const auto result = camera_view::refresh(s.picture, latest->frame, latest->tag, s.zoom, work, s.gpu_frames, camera);
  if (new_frame && result != camera_view::Refreshed::unchanged) s.last_frame_seen = c.now;
  if (result == camera_view::Refreshed::made && !s.last_frame_seen) s.last_frame_seen = c.now;
  return new_frame ? latest->frame : types::SharedFrame{};
}

}  // namespace

Update update(State& s, const Msg& message, const Context& c) {
  Update u;
  match::match(
      message,
      [&](const FrameReady&) {
        if (auto taken = make_picture(s, c, true)) u.events.push_back(Taken{std::move(taken)});
        s.cadence->release();
      },
      // A refresh put off until the window drew again.
      [&](const PreviewWake&) { make_picture(s, c, false); },
      [&](const ZoomToFit&) {
        s.zoom.fit = true;
        make_picture(s, c, false);
      },
      [&](const ActualPixels&) {
        s.zoom.fit = false;
        s.zoom.scale = 1;
        make_picture(s, c, false);
      },
      [&](const ZoomBy& m) {
        const auto* f = s.picture.stage_frame ? &*s.picture.stage_frame : nullptr;
        const float shown = camera_view::displayed_zoom(s.zoom, f ? f->frame_width : 0, f ? f->frame_height : 0);
        s.zoom.scale = std::clamp(shown * m.factor, 0.1f, 8.0f);
        s.zoom.fit = false;
        make_picture(s, c, false);
      },
      [&](const ToggleSensorPixels&) {
        if (!c.selection) return;
        s.views[*c.selection].toggle_sensor_pixels();
        // The same frame, made again in the other display.
        s.picture.frame_tag.reset();
        make_picture(s, c, false);
      });
  return u;
}

void refresh(State& s, const Context& c) { make_picture(s, c, false); }

void follow_pass(State& s, const Context& c, Size stage_box) {
  // Fit and the preview's size follow the stage's settled box: a panel,
  // the strip, the drawer or the toolbar coming or going moves it.
  if (!(stage_box == s.zoom.stage)) {
    s.zoom.stage = stage_box;
    make_picture(s, c, false);
  }
  // The cadence follows every pass: the display, the mode, the camera.
  const auto refresh = c.display_interval.value_or(kDefaultRefresh);
  const auto pacing = pacing::pacing_interval(refresh, c.efficient);
  // Only a camera that streams has a frame rate to pace by: a stopped one's
  // last rate would keep the watcher looking for frames that do not come.
  const std::optional<double> fps =
      c.selected && c.selected->streaming ? std::optional<double>(c.selected->fps) : std::nullopt;
  // Most passes change none of it; the watcher's list is behind a lock, and
  // the inputs are only put together when they differ.
  const auto& written = s.cadence_written.second;
  if (s.cadence_written.first != s.cadence.get() || written.pacing != pacing || written.refresh != refresh ||
      written.efficient != c.efficient || written.camera_fps != fps || written.camera != c.selection) {
    pacing::CadenceInputs in;
    in.pacing = pacing;
    in.refresh = refresh;
    in.efficient = c.efficient;
    in.camera_fps = fps;
    in.camera = c.selection;
    pacing::write(*s.cadence, in);
    s.cadence_written = {s.cadence.get(), std::move(in)};
  }
}

void camera_changed(State& s, Instant now) {
  s.picture = {};
  s.gpu_frames.forget();
  s.selected_at = now;
}

void camera_gone(State& s) {
  s.picture = {};
  s.gpu_frames.forget();
  s.last_frame_seen.reset();
}

void stream_changed(State& s, Instant now) { s.selected_at = now; }

void forget_preview_error(State& s) { s.picture.preview_error.reset(); }

bool frames_quiet(const State& s, Instant now) { return s.last_frame_seen && now - *s.last_frame_seen >= 250ms; }

void note_losses(State& s, const std::vector<session::CameraSnapshot>& cameras, Instant now) {
  // Cameras that left take their counts and display records with them.
  const auto gone = [&](const auto& entry) {
    return std::none_of(cameras.begin(), cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == entry.first; });
  };
  // A handful of shown cameras at most.
  if (!s.views.empty()) std::erase_if(s.views, gone);
  // Updated in place: every pass meets the same cameras, mostly unchanged.
  if (std::equal(cameras.begin(), cameras.end(), s.losses_met.begin(), s.losses_met.end(),
                 [](const session::CameraSnapshot& c, const auto& met) {
                   return c.lost == met.second && c.info.id == met.first;
                 }))
    return;
  s.losses_met.clear();
  for (const auto& c : cameras) s.losses_met.emplace_back(c.info.id, c.lost);
  const std::size_t held = s.losses.size();
  std::size_t met = 0;
  for (const auto& c : cameras) {
    auto it = s.losses.find(c.info.id);
    if (it == s.losses.end()) it = s.losses.emplace(c.info.id, Losses{}).first;
    else ++met;
    Losses& l = it->second;
    // A count that fell is a new connection's: it starts over.
    if (c.lost != l.count) l.last = c.lost > l.count ? std::optional<Instant>(now) : std::nullopt;
    l.count = c.lost;
  }
  if (met < held) std::erase_if(s.losses, gone);
}

std::chrono::nanoseconds preview_interval(const Context& c) {
  return pacing::pacing_interval(c.display_interval.value_or(kDefaultRefresh), c.efficient);
}

void apply_performance(State& s, efficiency::State& process, prefs::Performance setting) {
  const auto before = s.applied_performance.setting;
  performance::apply_setting(process, setting, s.applied_performance);
  if (before && before != s.applied_performance.setting)
    performance::forget_hint(s.keeping_up, s.applied_performance.state);
}

std::optional<performance::Announcement> watch_preview(State& s, const Context& c, efficiency::State& process,
                                                       const WatchFacts& facts) {
  // A screenshot scene draws the same on every computer: it neither judges
  // nor changes the process's mode.
  if (facts.screenshot) return std::nullopt;
  if (!s.keeping_up.software_checked)
    performance::check_software(s.keeping_up, process, s.draws->draws(), gpu::pipeline_created());
  // The camera this window shows, while it streams.
  std::vector<performance::Watched> watched;
  std::span<const std::string> ids;
  if (c.selected && c.selected->streaming && c.selection) {
    watched.push_back({c.selected->info.id, c.selected->fps});
    ids = {&*c.selection, 1};
  }
  const auto drawn = s.draws->take_fresh(ids);
  performance::WatchTick t;
  t.now = c.now;
  t.watched = watched;
  t.drawn = drawn;
  t.judging = !facts.hidden && (!s.last_frame_seen || c.now - *s.last_frame_seen < 250ms) && facts.focused &&
              (s.keeping_up.software_hinted || c.display_interval);
  t.preview_interval = preview_interval(c);
  return performance::keep_up(s.keeping_up, process, t);
}

std::optional<gui::stage::PreviewRate> preview_rate(const State& s, const Context& c) {
  if (!c.selected) return std::nullopt;
  const auto it = s.keeping_up.keeping.find(c.selected->info.id);
  auto label = performance::preview_label(it == s.keeping_up.keeping.end() ? nullptr : &it->second, c.selected->fps);
  if (!label) return std::nullopt;
  // The decision as last read back, with Efficient as it is in force now.
  efficiency::Decision decision = s.applied_performance.state.value_or(
      efficiency::Decision{{}, c.efficient, performance::mode_of(c.performance)});
  decision.efficient = c.efficient;
  const bool overridden = s.applied_performance.state &&
                          performance::override_note(c.performance, decision, "Settings › Performance").has_value();
  return gui::stage::PreviewRate{std::move(*label), !c.efficient && !overridden,
                                 performance::falling_behind_note(c.performance, decision)};
}

void model(const State& s, const Context& c, Size box, gui::stage::Model& m) {
  m.preview_rate = preview_rate(s, c);
  if (const auto* cam = c.selected) {
    if (cam->streaming) {
      const Instant since = std::max(s.last_frame_seen.value_or(Instant{}), s.selected_at.value_or(c.booted_at));
      m.overdue = c.now - since > kOverdue;
      m.frame_age = c.now - since;
    }
    if (auto it = s.losses.find(cam->info.id); it != s.losses.end() && it->second.count > 0) {
      gui::stage::LostFrames lost{it->second.count, std::nullopt, cam->transport};
      if (it->second.last) lost.since_last = c.now - *it->second.last;
      m.lost = lost;
    }
  }
  if (c.selected && c.selection) {
    const auto kind = c.selected->info.profile.kind;
    const auto view = s.views.find(*c.selection);
    m.display_chip = camera_view::display_chip(kind, view == s.views.end() ? nullptr : &view->second,
                                               camera_view::sample_measure(kind, *c.selected->features));
    if (kind == camera_profile::CameraKind::line_scan && s.picture.last_preview)
      m.line_block = std::pair(s.picture.last_preview->width, s.picture.last_preview->height);
    if (s.picture.last_preview) m.pixel_format = s.picture.last_preview->pixel_format;
  }
  m.stage_frame = s.picture.stage_frame ? &*s.picture.stage_frame : nullptr;
  m.zoom = s.zoom;
  m.zoom.stage = box;  // the fit follows the panels as they glide
  m.preview_error = s.picture.preview_error;
}

std::optional<BasicSubscription<Msg>> subscriptions(const State& s, const Context& c) {
  if (!c.selected || !c.selected->streaming) return std::nullopt;
  auto client = c.session;
  return pacing::cadence_stream<Msg>(
      s.cadence,
      [client](const std::vector<std::string>& cameras) {
        try {
          return client->frame_sequence(cameras);
        } catch (const std::exception&) {
          return std::uint64_t{0};
        }
      },
      [client](const std::vector<std::string>& cameras, std::uint64_t seen, pacing::Nanos most,
               std::stop_token stop) -> std::optional<std::uint64_t> {
        try {
          return client->wait_frame_sequence(cameras, seen, most, std::move(stop));
        } catch (const std::exception&) {
          return std::nullopt;
        }
      },
      FrameReady{});
}

std::vector<std::pair<std::string, std::uint64_t>> shown(const State& s, const Context& c) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  if (c.selection && s.picture.stage_frame && s.picture.frame_id) out.emplace_back(*c.selection, *s.picture.frame_id);
  return out;
}

void scene_zoom(State& s, float scale) {
  s.zoom.fit = false;
  s.zoom.scale = scale;
}

void scene_clear_picture(State& s) { s.picture = {}; }

void scene_behind(State& s, const std::string& camera, double rate) {
  performance::Keeping& k = s.keeping_up.keeping[camera];
  k.behind = true;
  k.rate = rate;
}

void scene_adopt_decision(State& s, efficiency::State& process) { s.applied_performance.state = process.current(); }

}  // namespace rudivedava::gui::features::stage
