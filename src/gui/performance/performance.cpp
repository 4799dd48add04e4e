/*
 * Measures how many frames each watched preview draws, decides whether it falls behind, and words
 * the result for the interface. On each tick keep_up adds up drawn frames; about once a second it
 * lets evaluate compute the rates, has judge flip a camera's verdict after a sustained stretch,
 * and gives or withdraws one hint in the shared efficiency state. The Watch carries all progress
 * between ticks, so each window must pass its own one. The text functions only read a decision and
 * change nothing.
 */
#include "gui/performance/performance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "gui/format/format.hpp"

namespace rudivedava::gui::performance {

// Automatic leaves the switch for the final return, as would a value outside the enum.
efficiency::Mode mode_of(prefs::Performance p) {
  switch (p) {
    case prefs::Performance::smooth: return efficiency::Mode::Smooth;
    case prefs::Performance::efficient: return efficiency::Mode::Efficient;
    case prefs::Performance::automatic: break;
  }
  return efficiency::Mode::Auto;
}

void apply_setting(efficiency::State& process, prefs::Performance setting, Applied& applied) {
  // An unchanged setting returns before the decision is read, so applied.state dates from the last
  // change, not from this pass.
  if (applied.setting == setting) return;
  if (applied.setting) {
    // This clears the hint in the process only; a Watch keeps its own fell_behind record until
    // forget_hint is called on it.
    process.clear_hint(kFellBehind);
    process.set_desktop_setting(mode_of(setting));
  }
  applied.setting = setting;
  applied.state = process.current();
}

namespace {

// Looks at the first reason alone, because override_note puts that reason word for word into its
// sentence after "is".
bool set_by(const efficiency::Decision& state) {
  return !state.reasons.empty() && state.reasons.front().size() >= 7 && state.reasons.front().starts_with("set by ");
}

}  // namespace

std::optional<std::string> override_note(prefs::Performance chosen, const efficiency::Decision& state,
                                         std::string_view what) {
  const char* mode = state.efficient ? "Efficient" : "Smooth";
  // Tested before the modes are compared, so an override is named even when it agrees with the
  // chosen setting.
  if (set_by(state)) return fmt::format("{} is {}, which overrides {}.", mode, state.reasons.front(), what);
  if (mode_of(chosen) == state.mode) return std::nullopt;
  return fmt::format("The command line or RUDIVEDAVA_EFFICIENCY overrides {}; {} is in use.", what, mode);
}

std::optional<std::string> protection_text(prefs::Performance chosen, const efficiency::Decision& state) {
  if (!state.efficient) return std::nullopt;
  std::string subject;
  // An explicit choice: the setting itself, or a command line or environment override.
  if (set_by(state) || state.mode != efficiency::Mode::Auto) {
    subject = chosen == prefs::Performance::efficient ? "Your Efficient setting" : "The Efficient override";
  } else {
    subject = "Automatic preview protection";
    // The order of this table decides, not the order of state.reasons: with both device pressure
    // and software rendering present, device pressure is named. The left strings must equal the
    // reasons exactly, including kFellBehind and kSoftwareRendering, or the general subject stays.
    for (const auto& [reason, said] : {std::pair{"device CPU or memory pressure", "Automatic protection for device pressure"},
                                       {"conservative resource safeguards", "Automatic protection while resource use is checked"},
                                       {"the preview fell behind", "Automatic protection after the preview fell behind"},
                                       {"software rendering", "Automatic protection for software rendering"}}) {
      if (std::find(state.reasons.begin(), state.reasons.end(), reason) != state.reasons.end()) {
        subject = said;
        break;
      }
    }
  }
  return fmt::format("{} limits preview drawing to at most 15 fps.", subject);
}

std::string falling_behind_note(prefs::Performance chosen, const efficiency::Decision& state) {
  std::string out =
      "This computer is drawing fewer frames than the camera sends. Preview skips are separate from camera frame loss.";
  if (state.efficient) return out + " Efficient mode is on.";
  if (auto note = override_note(chosen, state, "Settings › Performance")) return out + " " + *note;
  return out + " Use Efficient mode to lower the load.";
}

std::optional<std::string> preview_label(const Keeping* keeping, std::optional<double> camera_fps) {
  // The rate shown is that of the last evaluation, so the label changes about once a second at
  // most.
  if (!keeping || !keeping->behind || !camera_fps) return std::nullopt;
  return fmt::format("Preview {} of {} fps", format::number(keeping->rate), format::number(*camera_fps));
}

void check_software(Watch& watch, efficiency::State& process, std::uint64_t draws, bool gpu_pipeline) {
  if (watch.software_checked || draws < 3) return;
  // Set before the pipeline is looked at, so a window with a GPU pipeline is not examined again
  // either.
  watch.software_checked = true;
  if (gpu_pipeline) return;
  process.hint(kSoftwareRendering);
  watch.software_hinted = true;
}

namespace {

using namespace std::chrono_literals;

constexpr auto kEvaluation = 1s;
constexpr auto kHold = 3s;
constexpr auto kFirstRecovery = std::chrono::nanoseconds(120s);
// Caps the recovery time at 120 s times 256, which is 30720 s or about eight and a half hours.
constexpr std::uint32_t kMostDoublings = 8;
constexpr double kSlowest = 5.0;    // below this expected rate nothing is judged
constexpr double kFallsBelow = 0.8;  // of the expected rate, to fall behind
// The gap to kFallsBelow keeps the verdict from flickering: at 30 expected fps a preview falls
// behind below 24 and must reach 27 to keep up again.
constexpr double kKeepsUpFrom = 0.9;  // of the expected rate, to keep up again

bool watched(std::span<const Watched> list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const Watched& w) { return w.camera == id; });
}

// Judges one camera at an evaluation.
void judge(Keeping& k, double expected, bool judging, Instant now) {
  // The negated comparison also turns away a NaN rate. Only the running stretch is dropped; a
  // verdict already reached stays while judging is paused.
  if (!judging || !(expected >= kSlowest)) {
    k.since.reset();
    return;
  }
  // The band depends on the current verdict: a camera that is behind leaves it by recovering, one
  // that keeps up leaves it by slowing down.
  const bool out_of_band = k.behind ? k.rate >= kKeepsUpFrom * expected : k.rate < kFallsBelow * expected;
  if (!out_of_band) {
    k.since.reset();
    return;
  }
  if (!k.since) k.since = now;
  // The stretch starts at the first evaluation out of band, so with evaluations exactly 1 s apart
  // the fourth in a row flips the verdict. A single one within the band starts the count over.
  if (now - *k.since >= kHold) {
    k.behind = !k.behind;
    k.since.reset();
  }
}

std::optional<Announcement> evaluate(Watch& w, efficiency::State& process, const WatchTick& tick,
                                     std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // An interval of zero or less means no cap, so the camera's own rate is then the expected one.
  const double max_rate = tick.preview_interval.count() <= 0
                              ? std::numeric_limits<double>::infinity()
                              : 1.0 / std::chrono::duration<double>(tick.preview_interval).count();
  for (std::size_t i = 0; i < tick.watched.size(); ++i) {
    const Watched& cam = tick.watched[i];
    // A camera listed twice is judged once: a second pass would find its
    // frames already taken and see a rate of 0.
    if (std::any_of(tick.watched.begin(), tick.watched.begin() + i,
                    [&](const Watched& earlier) { return earlier.camera == cam.camera; }))
      continue;
    Keeping& k = w.keeping[cam.camera];
    // keep_up calls this only after at least one second, so the division never meets zero.
    k.rate = k.frames / seconds;
    k.frames = 0;
    // A 30 fps camera with a 1/15 s preview interval is expected to draw 15, so deliberate
    // thinning is not mistaken for falling behind.
    const double expected = std::isnan(max_rate) ? cam.fps : std::min(cam.fps, max_rate);
    judge(k, expected, tick.judging, tick.now);
  }
  std::vector<std::string> behind;
  for (const auto& [id, k] : w.keeping)
    if (k.behind) behind.push_back(id);

  // While this window's hint stands, only its withdrawal is considered. Any camera behind restarts
  // the recovery time; ticks that are not judging neither add to it nor reset it.
  if (w.fell_behind) {
    if (!behind.empty()) w.kept_up_for = std::chrono::nanoseconds::zero();
    else if (tick.judging) w.kept_up_for += elapsed;
    // Once none of the cameras that caused the hint is watched any more, the hint goes at once,
    // without waiting for the recovery time.
    const auto cause = std::find_if(w.fell_behind->begin(), w.fell_behind->end(),
                                    [&](const std::string& id) { return w.keeping.contains(id); });
    // Each withdrawal doubles the next wait: 120 s, 240 s, 480 s and so on, so a computer that
    // keeps relapsing switches back and forth less often.
    const auto recovery = kFirstRecovery * (std::int64_t{1} << std::min(w.recoveries, kMostDoublings));
    if (cause != w.fell_behind->end() && w.kept_up_for < recovery) return std::nullopt;
    w.fell_behind.reset();
    if (w.recoveries < std::numeric_limits<std::uint32_t>::max()) ++w.recoveries;
    process.clear_hint(kFellBehind);
    return std::nullopt;
  }
  // An explicit Smooth or Efficient mode gets no hint; only Auto lets the watch influence the
  // process.
  if (!w.efficiency_seen || w.efficiency_seen->mode != efficiency::Mode::Auto || behind.empty()) return std::nullopt;
  w.fell_behind = std::move(behind);
  w.kept_up_for = std::chrono::nanoseconds::zero();
  // Read before the hint, so that the notice appears only when the hint itself moved the process
  // into Efficient.
  const bool was_efficient = process.current().efficient;
  process.hint(kFellBehind);
  if (was_efficient || !process.current().efficient || w.switch_announced) return std::nullopt;
  w.switch_announced = true;
  return Announcement{"Switched to Efficient mode because this computer was falling behind",
                      "Saved image quality and recording settings stay unchanged. Frame delivery reports any "
                      "losses. Settings › Performance can choose Smooth again."};
}

}  // namespace

std::optional<Announcement> keep_up(Watch& w, efficiency::State& process, const WatchTick& tick) {
  // Only the watched cameras keep records; their drawn frames are added up.
  if (!w.keeping.empty())
    std::erase_if(w.keeping, [&](const auto& entry) { return !watched(tick.watched, entry.first); });
  // A camera that drew nothing gets its record in evaluate instead, with a rate of 0.
  for (const auto& [id, count] : tick.drawn)
    if (watched(tick.watched, id)) w.keeping[id].frames += count;

  // The first tick only starts the clock: elapsed is then 0 and the function returns below.
  if (!w.keeping_checked_at) w.keeping_checked_at = tick.now;
  const auto elapsed = tick.now - *w.keeping_checked_at;
  if (elapsed < kEvaluation) return std::nullopt;
  // The next period starts at this tick, and the rate uses the real elapsed time: 42 frames in 1.4
  // s still give 30 fps.
  w.keeping_checked_at = tick.now;
  // The process's decision is read around each evaluation only: between
  // them nothing here depends on it, and an idle tick stays free of its lock.
  w.efficiency_seen = process.current();
  auto said = evaluate(w, process, tick, elapsed);
  // Read again because evaluate may have given or withdrawn the hint.
  w.efficiency_seen = process.current();
  return said;
}

// The per-camera verdicts stay, so a camera still behind can bring the hint back at the next
// evaluation in Auto. switch_announced stays too, so the notice is not repeated.
void forget_hint(Watch& watch, std::optional<efficiency::Decision> seen) {
  watch.fell_behind.reset();
  watch.kept_up_for = std::chrono::nanoseconds::zero();
  watch.efficiency_seen = std::move(seen);
}

}  // namespace rudivedava::gui::performance
