/*
 * Turns host samples, limit changes and camera counters into one State, and derives hints, notices
 * and the status line from it. tick() ages the losses, reads the counters and starts a sample on a
 * worker thread, whose answer comes back through update() as a Sampled message; a limit change
 * goes the same way from Apply to Saved. The worker jobs use the monitor and their own copies, not
 * State. pending and applying keep jobs from overlapping, and generation discards samples that a
 * limit change has overtaken.
 */
#include "gui/features/resources/resources.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "efficiency/efficiency.hpp"
#include "error/error.hpp"
#include "gui/jobs/worker.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"
#include "resources/buffers/buffers.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::resources {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t KiB = std::uint64_t{1} << 10, MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
constexpr auto kLossWindow = 10s;
constexpr auto kReadEvery = 1s;
constexpr auto kFresh = 5s;
constexpr float kCpuBusy = 85.0f;

constexpr std::string_view kPressureHint = "device CPU or memory pressure";
constexpr std::string_view kSafeguardsHint = "conservative resource safeguards";
constexpr std::string_view kLossDetail =
    "Open Resources for frame delivery and resource headroom. Camera loss, encoder drops and skipped previews are "
    "reported separately.";

// Saturates instead of wrapping: with a at kMax - 2 and b at 5, a exceeds kMax - b and the result
// is kMax. The test subtracts so that it cannot overflow itself.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t rise(std::uint64_t now, std::uint64_t before) { return now > before ? now - before : 0; }

// Due when never done, a whole period ago, or the clock went back.
bool due(const std::optional<Instant>& last, Instant now) { return !last || now - *last >= kReadEvery || now < *last; }

std::string text_of(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->text();
  return e.what();
}

// Runs `body` on one of the window's threads (see jobs::on_worker); a
// window without threads throws as one whose threads cannot start.
template <class Body>
BasicTask<Msg> on_worker(runtime::Threads* threads, const char* name, Body body, Msg if_gone) {
  if (!threads) throw Error("no worker threads in this window");
  return jobs::on_worker<Msg>(*threads, name, std::move(body), std::move(if_gone));
}

unsigned pressure_of(const Sample& s) { return static_cast<unsigned>(s.host.pressure); }

bool cpu_known(const Sample& s) { return s.host.cpu_percent && std::isfinite(*s.host.cpu_percent); }

// Available memory at or below max(total / 10, 384 MiB), which covers the
// critical floor too.
bool memory_low(const Sample& s) {
  // With 16 GiB in total, memory counts as low at about 1638 MiB; with 2 GiB a tenth is about 205
  // MiB, so 384 MiB decides. If either figure is missing the answer is false.
  const auto& h = s.host;
  return h.memory_total && h.memory_available && *h.memory_available <= std::max(*h.memory_total / 10, 384 * MiB);
}

bool cpu_busy(const Sample& s) { return cpu_known(s) && *s.host.cpu_percent >= kCpuBusy; }

// The pressure rules for an accepted sample: the preview's hints, and the
// notice once an episode.
std::optional<Notice> pressure_rules(State& state, const Sample& s, const Context& context) {
  auto* hints = context.efficiency;
  if (pressure_of(s) == 0) {
    if (hints) {
      hints->clear_hint(kPressureHint);
      hints->clear_hint(kSafeguardsHint);
    }
    // Only zero pressure ends the episode. If memory and CPU recover for a while but the pressure
    // stays, the flag stands and a second squeeze is not announced.
    state.pressure_notice_shown = false;
    return std::nullopt;
  }
  if (memory_low(s) || cpu_busy(s)) {
    if (hints) {
      hints->clear_hint(kSafeguardsHint);
      hints->hint(kPressureHint);
    }
    if (state.pressure_notice_shown) return std::nullopt;
    // A notice the slot would drop is asked for again at the next sample.
    if (context.notice_blocked) return std::nullopt;
    state.pressure_notice_shown = true;
    return Notice{"Computer resources are busy",
                  "Resource safeguards pace background work. Automatic preview mode also draws fewer frames. Open "
                  "Resources for usage and headroom."};
  }
  if (hints) {
    hints->clear_hint(kPressureHint);
    hints->hint(kSafeguardsHint);
  }
  return std::nullopt;
}

// Adds up how far the cameras' counters moved since their last readings and stores the sums as one
// LossSample. If lost goes from 10 to 13 within one generation, 3 is added; a camera's first
// reading is just its baseline.
void read_counters(State& state, const Context& context) {
  state.counters_at = context.now;
  const auto cameras = context.cameras;
  std::erase_if(state.counters, [&](const auto& entry) {
    return std::none_of(cameras.begin(), cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == entry.first; });
  });
  LossSums t;
  for (const auto& c : cameras) {
    // A record carried over from an earlier snapshot holds no new reading.
    if (c.carried_over) continue;
    Counters now{.lost = c.lost, .skipped = c.preview_skipped, .generation = c.worker_pid};
    if (c.forwarding && c.forwarding_progress)
      now.forwarding =
          Counters::Forwarding{c.forwarding_progress->id, c.forwarding_progress->dropped, c.forwarding_progress->late};
    auto it = state.counters.find(c.info.id);
    if (it == state.counters.end()) {
      state.counters.emplace(c.info.id, std::move(now));
      continue;
    }
    // This refers to the map's entry, so the new reading may replace it only after the differences
    // are taken.
    const Counters& before = it->second;
    // A restarted worker counts from nothing again: its first reading is a
    // baseline, even when its counts went down.
    if (before.generation == now.generation) {
      t.lost = add(t.lost, rise(now.lost, before.lost));
      t.skipped = add(t.skipped, rise(now.skipped, before.skipped));
      state.loss_baseline = true;
      if (now.forwarding) {
        // Counts under another id belong to another recording or stream. Going from 5 drops under
        // one id to 2 under a new one adds 2, the new one's whole count, where a plain difference
        // would give 0.
        const bool same = before.forwarding && before.forwarding->id == now.forwarding->id;
        t.dropped =
            add(t.dropped, same ? rise(now.forwarding->dropped, before.forwarding->dropped) : now.forwarding->dropped);
        t.late = add(t.late, same ? rise(now.forwarding->late, before.forwarding->late) : now.forwarding->late);
      }
    }
    it->second = std::move(now);
  }
  if (t.lost || t.skipped || t.dropped || t.late)
    state.losses.push_back({context.now, t.lost, t.skipped, t.dropped, t.late});
}

std::optional<Notice> loss_notices(State& state, const Context& context) {
  // Lost camera frames take precedence over dropped frames and a waiting encoder. Skipped previews
  // alone raise no notice.
  const LossSums sums = loss_sums(state);
  std::optional<std::string> text;
  bool holds = false;
  if (sums.lost > 0) {
    holds = true;
    text = "Camera frames were lost";
  } else if (sums.dropped > 0 || state.encoder_waiting) {
    holds = true;
    text = sums.dropped == 0 && sums.late == 0 ? "Recording or stream is waiting for frames"
                                               : "Recording or stream frames fell behind";
  }
  std::optional<Notice> out;
  // An episode is announced once; a notice the slot would drop does not
  // count as announced.
  if (holds && !state.loss_notice_shown && !context.notice_blocked) out = Notice{*text, std::string(kLossDetail)};
  // The flag falls as soon as the condition ends, so the next loss starts a new episode. While the
  // notice is blocked it stays false, and a later call tries again.
  state.loss_notice_shown = holds && (state.loss_notice_shown || out.has_value());
  return out;
}

// The safeguards' notices are warnings, said of the window's own accord.
void warn(Update& u, std::optional<Notice> notice) {
  if (notice) notice->level = notice::Level::warning;
  events::say(u.events, std::move(notice), true);
}

// The monitor is captured by reference and must outlive the worker's job. The generation is
// copied, so the answer shows which limits it was asked under.
BasicTask<Msg> request_sample(State& state, const Context& context) {
  if (context.screenshot || !context.threads || !sampling_due(state, context.now)) return {};
  // Stamped before the start, so that a failed start is retried a second later and not on the very
  // next tick.
  state.requested_at = context.now;
  state.pending = true;
  try {
    return on_worker(
        context.threads, "rudivedava-resources",
        [&monitor = context.monitor, generation = state.generation] {
          return Msg(Sampled{sample(monitor, generation)});
        },
        Sampled{std::string("Resource sampling stopped. Trying again shortly.")});
  } catch (const std::exception& e) {
    // No answer will come from a job that did not start. Left set, pending would make sampling_due
    // refuse every later sample.
    state.pending = false;
    state.error = fmt::format("Could not check resources: {}", text_of(e));
    return {};
  }
}

Update apply(State& state, const Apply& apply, const Context& context) {
  if (state.applying) return {};
  state.applying = true;
  state.error.reset();
  // A sample taken before the change no longer tells what is in force.
  ++state.generation;
  try {
    return {on_worker(
        context.threads, "rudivedava-resource-settings",
        [&monitor = context.monitor, change = apply.change] { return Msg(Saved{save(monitor, change)}); },
        Saved{std::string("The resource settings worker stopped.")})};
  } catch (const std::exception& e) {
    // A failed start is reported like a failed save: the Saved message reaches saved(), which
    // clears applying and stores the text.
    return {BasicTask<Msg>::message(Saved{fmt::format("Could not save resource limits: {}", text_of(e))})};
  }
}

Update saved(State& state, const Saved& saved, const Context& context) {
  // Cleared before tick() runs, because sampling_due refuses while a change is being saved.
  state.applying = false;
  if (const auto* failure = std::get_if<std::string>(&saved.outcome)) {
    state.error = *failure;
  } else {
    if (state.sample) state.sample->saved = std::get<limits::Policy>(saved.outcome);
    // The new limits are sampled at once; until then the line says so.
    state.requested_at.reset();
    state.sampled_at.reset();
  }
  return tick(state, context);
}

Update sampled(State& state, const Sampled& s, const Context& context) {
  // Cleared before the outcome is looked at, so a failed or outdated answer also lets the next
  // sample start.
  state.pending = false;
  if (const auto* failure = std::get_if<std::string>(&s.outcome)) {
    state.error = *failure;
    return {};
  }
  const Sample& got = std::get<Sample>(s.outcome);
  // With generation 4 at the request and 5 after an apply, the answer is dropped: it neither
  // replaces the sample nor touches the hints and notices.
  if (got.generation != state.generation) return {};
  Update u;
  warn(u, pressure_rules(state, got, context));
  state.sample = got;
  state.sampled_at = context.now;
  return u;
}

Update open(State& state, bool show, const Context& context) {
  if (!show) {
    state.open = false;
    return {};
  }
  state.open = true;
  state.sheet_flag = false;
  // Forgetting the last request makes the tick below sample at once, unless a sample is still
  // pending or a change is being saved.
  state.requested_at.reset();
  Update u = tick(state, context);
  u.task.join(BasicTask<Msg>::operation([] { return std::make_unique<FocusById>(sheet_close_id); }));
  u.task.join(BasicTask<Msg>::operation([] { return std::make_unique<SnapToStart>(sheet_body_id); }));
  return u;
}

}  // namespace

limits::Policy changed(limits::Policy saved, const LimitsChange& change) {
  if (const auto* b = std::get_if<Buffers>(&change)) saved.buffer_bytes = b->bytes;
  else if (const auto* c = std::get_if<Cpu>(&change)) saved.cpu_threads = c->threads;
  else saved = limits::Policy{};
  return saved;
}

SaveOutcome save(Monitor& monitor, const LimitsChange& change) {
  try {
    // A reset replaces the whole policy. Other changes are made inside the callback, on the policy
    // handed to it, not on a copy the sheet read earlier.
    if (std::holds_alternative<ResetAll>(change)) return monitor.configure(limits::Policy{});
    return monitor.update([&](limits::Policy& saved) { saved = changed(saved, change); });
  } catch (const std::exception& e) {
    return text_of(e);
  }
}

Sample sample(Monitor& monitor, std::uint64_t generation) {
  Sample s;
  s.generation = generation;
  s.host = monitor.sample();
  try {
    s.saved = limits::load_path(limits::path());
  } catch (const std::exception& e) {
    s.saved = text_of(e);
  }
  const limits::host::Sample now = monitor.sample();
  // Capped at the number of cores: 12 effective threads on 8 cores give 8. A core count of 0 is
  // taken as 1, so the cap never becomes 0.
  s.threads_per_camera = std::min<std::uint64_t>(limits::effective_threads(monitor.current(), now),
                                                 std::max<std::uint32_t>(s.host.cpu_cores, 1));
  s.buffer_budget = limits::buffer_budget(monitor.current(), monitor.sample());
  try {
    const auto usage = limits::buffers::usage();
    s.buffers = BufferUsage{usage.used_bytes, usage.allocations};
  } catch (const std::exception& e) {
    s.buffers = text_of(e);
  }
  return s;
}

bool sampling_due(const State& state, Instant now) {
  return !state.pending && !state.applying && due(state.requested_at, now);
}

Update update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message, [&](const Saved& m) -> Update { return saved(state, m, context); },
      [&](const Open& m) -> Update { return open(state, m.open, context); },
      [&](const SheetFlag& m) -> Update {
        state.sheet_flag = m.flag;
        return {};
      },
      [&](const ToggleSection& m) -> Update {
        state.expanded = state.expanded == m.section ? kNoSection : m.section;
        return {};
      },
      [&](const Apply& m) -> Update { return apply(state, m, context); },
      [&](const Sampled& m) -> Update { return sampled(state, m, context); },
      [&](const events::Embedded& e) -> Update {
        Update u;
        u.events.push_back(e);
        return u;
      });
}

Update tick(State& state, const Context& context) {
  if (state.frozen) return {};
  const Instant now = context.now;
  // An entry exactly 10 s old stays.
  if (!state.losses.empty())
    std::erase_if(state.losses, [now](const LossSample& l) { return now > l.at && now - l.at > kLossWindow; });
  if (!context.cameras_as_before) {
    // A carried-over record counts for streaming but not for a waiting encoder. Both flags are set
    // before the notices below, which read encoder_waiting.
    bool streaming = false, waiting = false;
    for (const auto& c : context.cameras) {
      streaming = streaming || c.streaming;
      waiting = waiting || (!c.carried_over && c.forwarding && c.forwarding_progress && c.forwarding_progress->stalled);
    }
    state.cameras_streaming = streaming;
    state.encoder_waiting = waiting;
  }
  Update u;
  // Between readings the notices are still checked while losses, a waiting encoder or a shown
  // notice remain, so an episode can end once its last entry has aged out.
  if (due(state.counters_at, now)) {
    read_counters(state, context);
    warn(u, loss_notices(state, context));
  } else if (!state.losses.empty() || state.encoder_waiting || state.loss_notice_shown) {
    warn(u, loss_notices(state, context));
  }
  u.task = request_sample(state, context);
  return u;
}

std::optional<float> buffer_fill(std::uint64_t used, std::uint64_t budget, std::uint64_t headroom) {
  const double u = static_cast<double>(used), b = static_cast<double>(budget);
  if (!(u == 0 || std::isnormal(u)) || !(std::isnormal(b) && b > 0)) return std::nullopt;
  // With no room left to allocate, the buffers count as full, however small their share of the
  // budget.
  if (headroom == 0) return 1.0f;
  const double f1 = std::min(1.0, u / b);
  const double c = static_cast<double>(add(used, headroom));
  const double f2 = std::isnormal(c) && c > 0 ? std::min(1.0, u / c) : 0.0;
  // The second share catches scarce host memory. With 600 MiB used, a 2048 MiB budget and 100 MiB
  // of headroom, the budget's share is 0.29, but 600 of 700 MiB gives 0.86, and the larger one is
  // returned.
  return static_cast<float>(std::isnan(f2) ? f1 : std::max(f1, f2));
}

std::uint64_t device_reserve(std::optional<std::uint64_t> total) {
  return total ? std::max(*total / 20, 256 * MiB) : 256 * MiB;
}

LossSums loss_sums(const State& state) {
  LossSums s;
  for (const auto& l : state.losses) {
    s.lost = add(s.lost, l.camera_lost);
    s.skipped = add(s.skipped, l.preview_skipped);
    s.dropped = add(s.dropped, l.stream_dropped);
    s.late = add(s.late, l.stream_late);
  }
  return s;
}

bool fresh(const State& state, Instant now) {
  if (!state.sample) return false;
  if (state.frozen) return true;
  // Exactly 5 s still counts as fresh. A successful save empties sampled_at, which makes the
  // sample on hand stale at once.
  return state.sampled_at && now - *state.sampled_at <= kFresh;
}

Status status_text(const State& state, Instant now, StorageLevel storage) {
  const LossSums sums = loss_sums(state);
  // Losses and the waiting encoder come from the camera records, not from the sample, so they are
  // reported even when the sample is missing or stale.
  if (sums.lost > 0) return {Level::Warning, "Camera frames lost"};
  if (state.encoder_waiting) return {Level::Warning, "Encoder is waiting for frames"};
  if (sums.dropped > 0 || sums.late > 0) return {Level::Warning, "Recording or stream frames dropped"};
  if (!fresh(state, now)) return {Level::Undetermined, "Checking resource use"};
  const Sample& s = *state.sample;
  const auto& h = s.host;
  const bool memory_known = h.memory_total && h.memory_available;
  // An OK result is only held here: nearly full buffers or storage further down must be able to
  // override it, and missing figures must withhold it.
  std::optional<Status> candidate;
  if (pressure_of(s) != 0) {
    const Level level = pressure_of(s) == 2 ? Level::Critical : Level::Warning;
    if (memory_low(s)) return {level, "Available memory is low"};
    if (cpu_busy(s)) return {level, "CPU is busy"};
    if (memory_known && cpu_known(s)) candidate = Status{Level::Ok, "Giving capture extra headroom"};
  } else if (memory_known && h.cpu_percent) {
    candidate = Status{Level::Ok, "Within resource limits"};
  }
  const auto* buffers = std::get_if<BufferUsage>(&s.buffers);
  if (buffers) {
    std::optional<float> fraction;
    const std::uint64_t used = buffers->used_bytes, budget = s.buffer_budget;
    if (h.memory_available) {
      // Headroom is the smaller of the unused budget and the memory left after the reserve. With
      // 384 of 2048 MiB used and 9 of 16 GiB available, it is min(1664, about 8397) = 1664 MiB,
      // and the fill is about 0.19.
      const std::uint64_t reserve = device_reserve(h.memory_total);
      const std::uint64_t headroom = std::min(rise(budget, used), rise(*h.memory_available, reserve));
      fraction = buffer_fill(used, budget, headroom);
    } else if ((used == 0 || std::isnormal(static_cast<double>(used))) && budget > 0) {
      fraction = static_cast<float>(std::min(1.0, static_cast<double>(used) / static_cast<double>(budget)));
    }
    if (fraction && *fraction >= 0.95f) return {Level::Critical, "Camera buffers are nearly full"};
    if (fraction && *fraction >= 0.80f) return {Level::Warning, "Camera buffers are nearly full"};
  }
  // An empty storage matches none of these comparisons and falls through. The final test asks
  // whether storage has a value, so level 0 passes it.
  if (storage == 1) return {Level::Warning, "Capture storage is filling up"};
  if (storage == 2) return {Level::Critical, "Capture storage is nearly full"};
  // Not "nearly" once a limit is reached: the Disk row says which one.
  if (storage == 3) return {Level::Critical, "Capture storage is full"};
  if (candidate && cpu_known(s) && std::holds_alternative<limits::Policy>(s.saved) && buffers && storage)
    return *candidate;
  return {Level::Undetermined, "Some usage is unavailable"};
}

LimitChoice LimitChoice::make(bool bytes, std::uint64_t kind, std::uint64_t value) {
  LimitChoice c{kind, value, "Automatic"};
  if (kind == 0) return c;
  c.label = bytes ? bytes_text(value) : fmt::format("{} {}", value, value == 1 ? "thread" : "threads");
  return c;
}

LimitChoices limit_choices(bool bytes, std::uint64_t kind, std::uint64_t value) {
  static constexpr std::array<std::uint64_t, 4> kThreads{1, 2, 4, 8};
  static constexpr std::array<std::uint64_t, 4> kBytes{512 * MiB, 1 * GiB, 2 * GiB, 4 * GiB};
  LimitChoices out;
  out.options.push_back(LimitChoice::make(bytes, 0, 0));
  for (const std::uint64_t v : bytes ? kBytes : kThreads) out.options.push_back(LimitChoice::make(bytes, 1, v));
  out.current = LimitChoice::make(bytes, kind, value);
  // A limit outside the presets, such as 3 threads, is appended so that the list has an entry for
  // the current choice. A preset is found and not repeated.
  if (std::find(out.options.begin(), out.options.end(), out.current) == out.options.end())
    out.options.push_back(out.current);
  return out;
}

std::string bytes_text(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  // The unit is chosen before rounding: 100 bytes read "0 KiB", and a value just under 1 GiB reads
  // "1024 MiB".
  if (bytes < MiB) return fmt::format("{:.0f} KiB", b / static_cast<double>(KiB));
  if (bytes < GiB) return fmt::format("{:.0f} MiB", b / static_cast<double>(MiB));
  return fmt::format("{:.1f} GiB", b / static_cast<double>(GiB));
}

namespace {

// The section each scene opens, in the order of kSceneNames.
constexpr std::array<std::uint8_t, kSceneNames.size()> kSceneSection{kNoSection, 0,          1,         2,
                                                                     kNoSection, kNoSection, kNoSection};

}  // namespace

bool stage_scene(State& state, Instant now, std::string_view name, bool check_only) {
  const auto scene = std::find(kSceneNames.begin(), kSceneNames.end(), name);
  if (scene == kSceneNames.end()) return false;
  if (check_only) return true;
  state.open = true;
  state.frozen = true;
  state.expanded = kSceneSection[static_cast<std::size_t>(scene - kSceneNames.begin())];
  state.loss_baseline = true;
  state.cameras_streaming = true;
  Sample s;
  s.generation = state.generation;
  s.saved = limits::Policy{};
  s.host.memory_total = 16 * GiB;
  s.host.memory_available = 9 * GiB;
  s.host.cpu_percent = 24.0f;
  s.host.cpu_cores = 8;
  s.host.pressure = limits::Pressure::normal;
  s.buffers = BufferUsage{384 * MiB, 2};
  s.threads_per_camera = 7;
  s.buffer_budget = 2 * GiB;
  if (name == "resources-loss") {
    // The lost frames decide this scene's status ahead of the sample's figures. As tick() does
    // nothing while frozen, the entry does not age out.
    state.losses.push_back({now, 3, 24, 2, 2});
  } else if (name == "resources-busy") {
    s.host.cpu_percent = 97.0f;
    s.host.memory_available = 512 * MiB;
    s.host.pressure = limits::Pressure::critical;
    s.buffers = BufferUsage{1900 * MiB, 2};
    s.threads_per_camera = 1;
  } else if (name == "resources-unavailable") {
    // With CPU and available memory unknown, status_text gets no OK candidate. It ends at "Some
    // usage is unavailable" unless losses or capture storage raise something first.
    s.host.cpu_percent.reset();
    s.host.memory_available.reset();
    s.host.pressure = limits::Pressure::busy;
    s.buffers = std::string("Usage is temporarily unavailable.");
    s.threads_per_camera = 2;
  }
  state.sample = std::move(s);
  state.sampled_at = now;
  return true;
}

SceneStorage scene_storage(std::string_view name) {
  return name == "resources-unavailable" ? SceneStorage::unavailable : SceneStorage::known;
}

}  // namespace rudivedava::gui::features::resources
