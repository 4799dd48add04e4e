#include "gui/features/discovery/discovery.hpp"

#include <algorithm>
#include <memory>

#include "gui/notice/results.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/features/discovery/welcome_model.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::features::discovery {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kDiscoverTimeoutMs = 1100;
constexpr std::uint64_t kNetworkScanTimeoutMs = 1500;
// Rediscoveries slow down once three in a row found the same cameras.
constexpr auto kRediscover = 8s;
constexpr auto kRediscoverSlow = 30s;
// Newly found cameras light up this far apart, the fifth and later together.
constexpr auto kHighlightStagger = 40ms;

const jobs::Job kDiscoverJob{jobs::JobKind::discover};

void reschedule(State& state, Instant now) {
  state.rediscover_at = now + (state.unchanged >= 3 ? kRediscoverSlow : kRediscover);
}

// Sends a search; a refusal to queue it is thrown.
BasicTask<Msg> send_discover(const Context& context, bool background, const completion::Sender& sender) {
  session::Discover d;
  d.timeout_ms = kDiscoverTimeoutMs;
  d.simulated = context.include_simulator;
  return completion::send(sender, d, session::Call{}, [background](completion::Answer<session::Discover> a) -> Msg {
    // A reply that does not read as the search's record is its failure.
    if (!a) return Discovered{.background = background, .error = std::move(a).error()};
    std::optional<Notice> told;
    if (!background) told = notice::describe_result(kDiscoverJob, *a);
    return Discovered{.background = background,
                      .devices = std::move(a->devices),
                      .warnings = std::move(a->warnings),
                      .told = std::move(told)};
  });
}

Update discover(State& state, const Context& context, const completion::Sender& sender) {
  Update u;
  if (state.searching) return u;
  try {
    u.task = send_discover(context, false, sender);
    state.searching = true;
    state.user_search = true;
    u.events.push_back(events::Withdraw{});
    u.events.push_back(events::Operation{});
  } catch (const std::exception& e) {
    events::say(u.events, notice::describe_failure(kDiscoverJob, e.what()));
  }
  return u;
}

BasicTask<Msg> show_report(State& state) {
  state.network_open = true;
  BasicTask<Msg> task = BasicTask<Msg>::operation([] { return std::make_unique<SnapToStart>(sheet_body_id); });
  task.join(BasicTask<Msg>::operation([] { return std::make_unique<FocusById>(sheet_close_id); }));
  return task;
}

// Scan network: the report opens (the agent briefing gives way to it) and
// the scan starts unless one runs; a scan the session refuses leaves its
// failure in the report.
Update scan(State& state, const Context& context, const completion::Sender& sender) {
  Update u;
  if (context.covered) return u;
  if (context.guide_sheet_open) u.events.push_back(events::CloseGuide{});
  if (!state.network_open) u.task = show_report(state);
  if (state.scanning) return u;
  state.network_scan_error.reset();
  try {
    u.task.join(completion::send(sender, session::NetworkScan{kNetworkScanTimeoutMs}, session::Call{},
                                 [](completion::Answer<session::NetworkScan> a) -> Msg {
                                   const jobs::Job job{jobs::JobKind::network_scan};
                                   if (!a) {
                                     auto told = notice::describe_result(job, a.error());
                                     return NetworkScanned{std::move(a).error(), std::move(told)};
                                   }
                                   return NetworkScanned{std::nullopt, notice::describe_result(job, *a)};
                                 }));
    state.scanning = true;
    u.events.push_back(events::Withdraw{});
    u.events.push_back(events::Operation{});
  } catch (const std::exception& e) {
    state.network_scan_error = e.what();
    events::say(u.events, Notice{"Network scan failed", e.what(), {}, notice::Level::error});
  }
  return u;
}

// The found cameras kept, the lost ones noted (by a rediscovery only), the
// next rediscovery scheduled.
void found_these(State& state, Instant now, bool background, std::vector<types::CameraInfo> found,
                 std::vector<std::string> warnings) {
  state.done = true;
  std::vector<std::string> ids;
  for (const auto& c : found) ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  state.lost_cameras.clear();
  if (background) {
    state.unchanged =
        state.ids && *state.ids == ids ? static_cast<std::uint8_t>(std::min(255, state.unchanged + 1)) : 0;
    for (const auto& k : state.known_cameras)
      if (!std::binary_search(ids.begin(), ids.end(), k.id)) state.lost_cameras.push_back(k);
  } else {
    state.unchanged = 0;
  }
  state.warnings = std::move(warnings);
  state.known_cameras = std::move(found);
  state.ids = std::move(ids);
  reschedule(state, now);
}

Update discovered(State& state, const Context& context, const Discovered& m) {
  Update u;
  u.events.push_back(events::Operation{});
  state.searching = false;
  if (m.error) {
    // What was known stays; the welcome view says why nothing new came.
    state.done = true;
    reschedule(state, context.now);
    state.warnings = {m.error->what()};
    // A rediscovery fails quietly.
    if (!m.background) events::say(u.events, notice::describe_result(kDiscoverJob, *m.error));
    return u;
  }
  // "No cameras found" while a camera is on screen would only push away
  // what the window says about it.
  const bool nothing_to_say = m.devices.empty() && m.warnings.empty() && context.camera_connected && context.notice_shown;
  // What a search found is told of the window's own accord; a failure is not.
  if (!nothing_to_say) events::say(u.events, m.told, m.told && m.told->level != notice::Level::error);
  found_these(state, context.now, m.background, m.devices, m.warnings);
  return u;
}

}  // namespace

bool busy(const State& state) { return state.searching || state.scanning; }

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender) {
  return match::match(
      message, [&](const DiscoverCameras&) { return discover(state, context, sender); },
      [&](const ScanNetwork&) { return scan(state, context, sender); },
      [&](const ShowNetworkReport& r) {
        Update u;
        if (!r.show) state.network_open = false;
        else if (!state.network_open && !context.covered) u.task = show_report(state);
        return u;
      },
      [&](const ShowAllCameras&) {
        state.show_all_cameras = true;
        return Update{};
      },
      [&](const Discovered& d) { return discovered(state, context, d); },
      [&](const NetworkScanned& n) {
        state.scanning = false;
        Update u;
        u.events.push_back(events::Operation{});
        if (n.error) state.network_scan_error = n.error->what();
        events::say(u.events, n.told);
        return u;
      });
}

Update rediscovery_upkeep(State& state, const Context& context, const Pace& pace, const completion::Sender& sender) {
  if (!rediscovery_due(state, context.now, pace)) return {};
  return rediscover(state, context, sender);
}

bool rediscovery_due(State& state, Instant now, const Pace& pace) {
  if (!pace.focused) {
    state.paused = true;
  } else if (state.paused) {
    // Back in front: look again soon, at the fast pace.
    state.paused = false;
    if (state.rediscover_at) {
      state.unchanged = 0;
      state.rediscover_at = now + kRediscover;
    }
  }
  if (!pace.focused || !state.rediscover_at || now < *state.rediscover_at) return false;
  return !pace.busy && !state.searching && !state.scanning;
}

Update rediscover(State& state, const Context& context, const completion::Sender& sender) {
  Update u;
  state.rediscover_at.reset();
  try {
    u.task = send_discover(context, true, sender);
    state.searching = true;
    state.user_search = false;
  } catch (const std::exception&) {
    // Refused: tried again later, without a word.
    reschedule(state, context.now);
  }
  return u;
}

bool welcome_upkeep(State& state, Instant now, bool camera_active) {
  auto& marks = state.highlights.marks;
  // A highlight ends its time after it starts (one starting later stays).
  std::erase_if(marks,
                [&](const auto& mark) { return now >= mark.second && now - mark.second >= state.highlights.fade; });
  // Newly found cameras light up one after another.
  std::size_t fresh = 0;
  for (const auto& c : state.known_cameras)
    if (!state.ids_seen.count(c.id)) marks[c.id] = now + kHighlightStagger * std::min<std::size_t>(fresh++, 4);
  const bool changed = fresh > 0 || state.known_cameras.size() != state.ids_seen.size();
  if (changed) {
    state.ids_seen.clear();
    for (const auto& c : state.known_cameras) state.ids_seen.insert(c.id);
  }
  // The issues line lights up when warnings first appear.
  if (!state.warnings.empty() && !state.warnings_shown) marks[std::string(welcome::kIssuesMark)] = now;
  state.warnings_shown = !state.warnings.empty();
  // The welcome hint shows again the next time no camera is connected.
  if (camera_active) state.welcome_dismissed = false;
  return changed;
}

bool highlighting(const State& state, Instant now) {
  return std::any_of(state.highlights.marks.begin(), state.highlights.marks.end(),
                     [&](const auto& mark) { return now < mark.second + state.highlights.fade; });
}

std::span<const types::CameraInfo> found(const State& state) { return state.known_cameras; }

void hold_search(State& state) { state.searching = true; }

void show_devices(State& state, std::vector<types::CameraInfo> devices) {
  state.known_cameras = std::move(devices);
  state.done = true;
}

void show_found(State& state, Instant now, std::vector<types::CameraInfo> devices, std::vector<std::string> warnings) {
  found_these(state, now, false, std::move(devices), std::move(warnings));
}

void open_network_report(State& state) { state.network_open = true; }

void show_network_scan_error(State& state, std::string text) { state.network_scan_error = std::move(text); }

}  // namespace rudivedava::gui::features::discovery
