// Camera operations in the session process: connecting cameras to workers
// of their own, forwarding operations to them, selecting, disconnecting and
// the status the session builds from its workers.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "camera/selector.hpp"
#include "analytics/bytes.hpp"
#include "error/error.hpp"
#include "logins/store/logins.hpp"
#include "json/codecs.hpp"
#include "session/coordinator.hpp"
#include "session/datasets.hpp"
#include "session/workers.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/replies.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"
#include "session_protocol/settings.hpp"
#include "runtime/threads.hpp"
#include "media/program.hpp"
#include "media/url.hpp"

namespace rudivedava::session {

namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds deadline_of(const SessionCommand& op) {
  const std::uint64_t ms = op.reply_deadline();
  return std::chrono::milliseconds(std::min<std::uint64_t>(ms, 1ull << 40));
}

}  // namespace

// The refresh thread belongs to the threads of the process that opened the
// session, which join it: it may itself hold the last reference for a
// moment, so it is only told to look again, and ends when it finds the
// coordinator gone.
Coordinator::~Coordinator() {
  dataset->close_quiet();
  refresh_signal->notify();
}

namespace {

// The job records of a worker found ended take what it left (the files
// the ledger confirmed count), then whatever still runs is cancelled.
void settle_ended_jobs(const Coordinator& c, const std::string& id, const Process& process, std::string_view reason) {
  const auto& connected = process.status().connected;
  c.activity->sync_jobs({activity::CameraJobs{connected ? connected->id : id, process.pid(), process.status().jobs}});
  c.activity->cancel_jobs(id, process.pid(), reason);
}

}  // namespace

// Asks every idle worker for its status; busy workers wait for a later pass.
void refresh_workers(const SessionHandle& handle) {
  const auto workers = handle.worker_list();
  if (workers.empty()) return;
  const efficiency::Mode wanted = handle.coordinator->efficiency.for_workers();
  for (const auto& [id, process] : workers) {
    with_idle_worker(*handle.coordinator, *process, [&] {
      try {
        process->refresh(std::chrono::seconds(5), wanted);
      } catch (const Error&) {
        if (process->ended())
          settle_ended_jobs(*handle.coordinator, id, *process, "camera worker exited before schedule completed");
      }
    });
  }
}

void status_refresh_loop(const std::weak_ptr<Coordinator>& weak, const std::shared_ptr<RefreshSignal>& signal,
                         const std::stop_token& stop) {
  // Its owner's stop wakes the wait below; once stopped by it, reads refresh
  // the snapshot themselves. Ending with its session does not count: the
  // snapshot stored last stays the session's answer.
  struct Ended {
    const std::stop_token& stop;
    RefreshSignal& signal;
    ~Ended() {
      if (stop.stop_requested()) signal.running.store(false);
    }
  } ended{stop, *signal};
  std::stop_callback wake(stop, [&signal] { signal->notify(); });
  std::optional<std::chrono::milliseconds> wait = 250ms;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(signal->mutex);
      if (wait)
        signal->wake.wait_for(lock, *wait, [&] { return signal->woken; });
      else
        signal->wake.wait(lock, [&] { return signal->woken; });
      signal->woken = false;
    }
    if (stop.stop_requested()) return;
    auto c = weak.lock();
    if (!c || c->stopping.load()) return;
    SessionHandle handle;
    handle.coordinator = c;
    refresh_workers(handle);
    handle.publish();
    bool any = !handle.worker_list().empty();
    auto now = std::chrono::steady_clock::now();
    std::uint64_t elapsed =
        now < c->started ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - c->started).count();
    std::uint64_t last = c->last_activity_ms.load();
    bool busy = last != 0 && elapsed + 1 - last < 3000;
    if (!busy) {
      std::shared_lock lock(c->snapshot_lock);
      busy = std::any_of(c->snapshot.cameras.begin(), c->snapshot.cameras.end(),
                         [](const CameraSnapshot& s) { return s.streaming; });
    }
    const bool efficient = c->efficiency.efficient();
    if (!any) {
      c->cadence.store(0);
      wait.reset();
    } else if (busy) {
      c->cadence.store(2);
      wait = efficient ? 500ms : 250ms;
    } else {
      c->cadence.store(1);
      wait = efficient ? 2000ms : 1000ms;
    }
  }
}

std::vector<std::pair<std::string, std::shared_ptr<Process>>> SessionHandle::worker_list() const {
  std::shared_lock lock(coordinator->workers_lock);
  return {coordinator->workers.begin(), coordinator->workers.end()};
}

std::pair<std::string, std::shared_ptr<Process>> SessionHandle::worker_for(const std::optional<std::string>& name) const {
  std::string key;
  if (name) {
    key = camera_key(*name);
  } else {
    auto active = active_camera();
    if (!active) throw Error("no camera connected; use connect");
    key = *active;
  }
  std::shared_lock lock(coordinator->workers_lock);
  auto it = coordinator->workers.find(key);
  if (it == coordinator->workers.end())
    throw Error(fmt::format("camera '{}' not connected in this session", media::redact_url(key)));
  return *it;
}

namespace {

// What a build now is made of, by the counters of its sources; with `out`,
// the build itself. One walk serves both, so that a revision check reads
// its sources exactly as a build does.
BuiltFrom gather(const SessionHandle& h, SessionSnapshot* out) {
  auto& c = *h.coordinator;
  // The change count is read before anything it counts: a change made
  // while this record is built moves the next build's revision.
  BuiltFrom sources;
  sources.changes = c.changes->load();
  // Without a record to build, only the ids of the stored cameras are
  // needed: whether a busy worker has a copy to carry over.
  std::vector<CameraSnapshot> previous;
  std::vector<std::string> previous_ids;
  std::uint64_t published = 0;
  {
    std::shared_lock lock(c.snapshot_lock);
    if (out) {
      out->devices = c.snapshot.devices;
      out->network_scan = c.snapshot.network_scan;
      out->active_camera = c.snapshot.active_camera;
      out->last_error = c.snapshot.last_error;
      previous = c.snapshot.cameras;
    } else {
      previous_ids.reserve(c.snapshot.cameras.size());
      for (const auto& r : c.snapshot.cameras) previous_ids.push_back(r.info.id);
    }
    published = c.published;
  }
  sources.dataset = c.dataset->status_cached();
  sources.dataset_auto_error = c.dataset->auto_error();
  if (out) {
    out->dataset = sources.dataset;
    out->dataset_auto_error = sources.dataset_auto_error;
  }
  constexpr std::uint64_t kCarried = UINT64_MAX, kBusyUnknown = UINT64_MAX - 1;
  for (const auto& [id, process] : h.worker_list()) {
    std::unique_lock lock(process->mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      Upkeep upkeep{*process};
      {
        std::lock_guard log_lock(c.log_mutex);
        const auto& wl = process->worker_log();
        c.log.merge(wl.serial, wl.entries, wl.next_seq);
      }
      if (!out) {
        sources.workers.emplace_back(process.get(), process->preview_skipped());
        continue;
      }
      auto record = process->camera_snapshot();
      sources.workers.emplace_back(process.get(), record ? record->preview_skipped : 0);
      if (record) out->cameras.push_back(std::move(*record));
      continue;
    }
    // A busy worker is shown as it was last published.
    if (!out) {
      const bool carried = std::find(previous_ids.begin(), previous_ids.end(), id) != previous_ids.end();
      sources.workers.emplace_back(process.get(), carried ? kCarried : kBusyUnknown);
      if (carried) sources.published = published;
      continue;
    }
    auto old = std::find_if(previous.begin(), previous.end(), [&](const CameraSnapshot& r) { return r.info.id == id; });
    sources.workers.emplace_back(process.get(), old != previous.end() ? kCarried : kBusyUnknown);
    if (old != previous.end()) {
      out->cameras.push_back(*old);
      out->cameras.back().carried_over = true;
      sources.published = published;
    }
  }
  if (out) {
    std::vector<activity::CameraJobs> jobs;
    for (const auto& r : out->cameras) jobs.push_back({r.info.id, r.worker_pid, r.jobs});
    c.activity->sync_jobs(jobs);
    auto [records, revision] = c.activity->list();
    out->activity = std::move(records);
    out->activity_revision = revision;
    sources.activity = revision;
    camera_views(*out);
  } else {
    // Unchanged records hold the jobs the last build synchronised.
    sources.activity = c.activity->revision();
  }
  std::lock_guard log_lock(c.log_mutex);
  if (out) out->logs = c.log.entries();
  sources.log = c.log.revision();
  return sources;
}

}  // namespace

SessionSnapshot SessionHandle::build_snapshot(std::uint64_t* log_revision) const {
  SessionSnapshot s;
  BuiltFrom sources = gather(*this, &s);
  if (log_revision) *log_revision = sources.log;
  s.revision = coordinator->revision.of(std::move(sources));
  return s;
}

bool SessionHandle::unchanged_since(std::uint64_t revision) const {
  return revision != 0 && coordinator->revision.still(revision, gather(*this, nullptr));
}

std::uint64_t SnapshotRevision::of(BuiltFrom&& sources) {
  std::lock_guard lock(mutex);
  if (number == 0 || sources != last) {
    ++number;
    last = std::move(sources);
  }
  return number;
}

bool SnapshotRevision::still(std::uint64_t revision, const BuiltFrom& sources) {
  std::lock_guard lock(mutex);
  return number == revision && sources == last;
}

void SessionHandle::publish(std::optional<CameraSnapshot> record) const {
  auto& c = *coordinator;
  std::lock_guard publishing(c.publish_mutex);
  std::uint64_t log_revision = 0;
  SessionSnapshot s = build_snapshot(&log_revision);
  if (record) {
    auto same = std::find_if(s.cameras.begin(), s.cameras.end(),
                             [&](const CameraSnapshot& r) { return r.info.id == record->info.id; });
    if (same != s.cameras.end()) {
      if (same->carried_over) {
        *same = std::move(*record);
        camera_views(s);
      }
    } else {
      // A busy worker that was never published has nothing to carry over:
      // its own record goes in, in the order of the workers, while it is
      // still registered.
      std::size_t at = 0;
      bool registered = false;
      for (const auto& [id, process] : worker_list()) {
        if (id == record->info.id) {
          registered = true;
          break;
        }
        if (std::any_of(s.cameras.begin(), s.cameras.end(), [&](const CameraSnapshot& r) { return r.info.id == id; }))
          ++at;
      }
      if (registered) {
        s.cameras.insert(s.cameras.begin() + static_cast<std::ptrdiff_t>(at), std::move(*record));
        camera_views(s);
      }
    }
  }
  const bool streaming =
      std::any_of(s.cameras.begin(), s.cameras.end(), [](const CameraSnapshot& r) { return r.streaming; });
  if (streaming && c.cadence.load() == 1 && c.refresh_signal->running.load()) c.refresh_signal->notify();
  std::unique_lock lock(c.snapshot_lock);
  auto& stored = c.snapshot;
  // Another publisher may have stored a newer record of a busy camera meanwhile.
  for (auto& r : s.cameras) {
    if (!r.carried_over) continue;
    auto newer = std::find_if(stored.cameras.begin(), stored.cameras.end(),
                              [&](const CameraSnapshot& o) { return o.info.id == r.info.id; });
    if (newer != stored.cameras.end()) {
      r = *newer;
      r.carried_over = true;
    }
  }
  s.active_camera = stored.active_camera;
  s.devices = stored.devices;
  s.network_scan = stored.network_scan;
  camera_views(s);
  {
    std::lock_guard log_lock(c.log_mutex);
    if (c.log.revision() != log_revision) s.logs = c.log.entries();
  }
  bool changed = s.cameras.size() != stored.cameras.size();
  for (std::size_t i = 0; !changed && i < s.cameras.size(); ++i)
    changed = s.cameras[i].info.id != stored.cameras[i].info.id ||
              s.cameras[i].carried_over != stored.cameras[i].carried_over;
  if (s.dataset != stored.dataset) changed = true;
  if (changed) c.changes->fetch_add(1);
  // The store sees the cameras as clients do, under their redacted ids.
  SessionSnapshot observed;
  if (analytics()) {
    observed.cameras = s.cameras;
    redact_camera_ids(observed);
  }
  // The stored record is changed after its build: its revision is unknown.
  s.revision = 0;
  stored = std::move(s);
  ++c.published;
  lock.unlock();
  c.change_signal->notify();
  if (auto store = analytics()) store->observe(observed);
}

void SessionHandle::observe_final(CameraSnapshot record) const {
  auto store = analytics();
  if (!store) return;
  SessionSnapshot s;
  s.cameras = build_snapshot().cameras;
  auto same = std::find_if(s.cameras.begin(), s.cameras.end(),
                           [&](const CameraSnapshot& r) { return r.info.id == record.info.id; });
  if (same != s.cameras.end())
    *same = std::move(record);
  else
    s.cameras.push_back(std::move(record));
  redact_camera_ids(s);
  store->observe_final(s);
}

std::shared_ptr<Feed> SessionHandle::feed_for(std::string_view name) const {
  const std::string key = camera_key(name);
  std::shared_lock lock(coordinator->feeds_lock);
  auto it = coordinator->feeds.find(key);
  return it == coordinator->feeds.end() ? nullptr : it->second;
}

std::optional<std::pair<std::uint64_t, types::SharedFrame>> SessionHandle::latest_frame_tagged(std::string_view camera) const {
  auto feed = feed_for(camera);
  if (!feed) return std::nullopt;
  std::lock_guard lock(feed->mutex);
  auto frame = feed->take_newest(shared_memory::Reader::live);
  if (!frame) return std::nullopt;
  const std::uint64_t tag =
      (static_cast<std::uint64_t>(feed->worker_pid()) << 32) | feed->ring().last_sequence().value_or(0);
  return std::make_pair(tag, frame);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> SessionHandle::preview_of(std::string_view camera) const {
  auto feed = feed_for(camera);
  if (!feed) return std::nullopt;
  std::lock_guard lock(feed->mutex);
  const auto source = feed->ring().last_preview_of();
  if (!source) return std::nullopt;
  return std::make_pair(source->width, source->height);
}

types::SharedFrame SessionHandle::fresh_frame_for(std::string_view camera, std::chrono::milliseconds timeout) const {
  auto feed = feed_for(camera);
  if (!feed) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::uint32_t start = feed->ring().latest_sequence();
  while (true) {
    types::SharedFrame frame;
    std::uint32_t current = 0;
    std::optional<std::uint32_t> held;
    {
      std::lock_guard lock(feed->mutex);
      frame = feed->take_newest(shared_memory::Reader::occasional);
      current = feed->ring().latest_sequence();
      held = feed->ring().last_sequence();
    }
    if (!held && current == 0) return frame;
    if (held && (static_cast<std::int32_t>(*held - start) > 0 || static_cast<std::int32_t>(current - *held) <= 0))
      return frame;
    if (std::chrono::steady_clock::now() >= deadline) return frame;
    feed->ring().request_fresh();
    std::this_thread::sleep_for(5ms);
  }
}

std::uint64_t SessionHandle::frame_sequence_of(const std::vector<std::string>& cameras) const {
  std::shared_lock lock(coordinator->feeds_lock);
  std::uint64_t sum = 0;
  for (const auto& name : cameras)
    if (auto it = coordinator->feeds.find(name); it != coordinator->feeds.end()) sum += it->second->ring().latest_sequence();
  return sum;
}

std::optional<std::uint64_t> SessionHandle::wait_frame_sequence_of(const std::string& camera, std::uint64_t seen,
                                                                   std::chrono::nanoseconds most,
                                                                   std::stop_token stop) const {
  std::shared_ptr<Feed> feed;
  {
    std::shared_lock lock(coordinator->feeds_lock);
    auto it = coordinator->feeds.find(camera);
    if (it == coordinator->feeds.end()) return std::nullopt;
    feed = it->second;  // keeps the ring mapped while the wait sleeps on it
  }
  // One camera's sum is its ring's own 32-bit sequence.
  return feed->ring().wait_sequence(static_cast<std::uint32_t>(seen), most, std::move(stop));
}

types::SharedFrame SessionHandle::captured_frame(const std::optional<std::string>& camera) const {
  const std::optional<std::string> name = camera ? camera : active_camera();
  if (!name) throw Error("capture returned no frame");
  auto feed = feed_for(*name);
  if (!feed) throw Error("capture returned no frame");
  std::lock_guard lock(feed->mutex);
  auto frame = feed->take_newest(shared_memory::Reader::occasional);
  if (!frame) throw Error("capture returned no frame");
  if (feed->ring().last_preview_of())
    throw Error(fmt::format("the frame is larger than the {} shared frame buffer; save it to a file, or raise "
                            "RUDIVEDAVA_FRAME_BYTES",
                            analytics::human_bytes(feed->ring().capacity())));
  return frame;
}

namespace {

// The selector's facts as this session knows its cameras: the last
// discovery's, then the connected ones.
camera::SelectorFacts facts_of(const SessionHandle& handle, const camera::SourceFamilies& families,
                               std::string_view selector) {
  std::vector<types::CameraInfo> known;
  {
    std::shared_lock lock(handle.coordinator->snapshot_lock);
    const auto& snapshot = handle.coordinator->snapshot;
    known.reserve(snapshot.devices.size() + snapshot.cameras.size());
    known.insert(known.end(), snapshot.devices.begin(), snapshot.devices.end());
    for (const auto& r : snapshot.cameras) known.push_back(r.info);
  }
  return families.describe(selector, known);
}

void check_hub_allowed(const SessionHandle& handle, const camera::SelectorFacts& facts) {
  if (!handle.allow_hubs && facts.needs_hub_permission)
    throw Error("hub cameras cannot be opened through the remote API; start serve with --allow-hubs to allow it");
}

void check_saved_sign_in_allowed(const SessionHandle& handle, const camera::SelectorFacts& facts) {
  if (handle.allow_saved_sign_ins || !facts.remote_sign_in_key) return;
  bool saved = true;  // not knowing counts as saved
  try {
    saved = logins::Logins::system().is_saved(*facts.remote_sign_in_key);
  } catch (const Error&) {
  }
  if (saved) throw Error("this camera uses a sign-in saved on this host; start serve with --allow-saved-sign-ins");
}

// The selector a typed camera text stands for: a discovered hub or ONVIF
// camera named by its id or serial, or one camera matched by name.
std::string resolve_typed(const SessionHandle& handle, const camera::SourceFamilies& families,
                          const std::string& typed) {
  auto& c = *handle.coordinator;
  std::string selector = facts_of(handle, families, typed).opens_as.value_or(typed);
  std::shared_lock lock(c.snapshot_lock);
  const auto& devices = c.snapshot.devices;
  if (!camera::is_explicit_selector(families, selector)) {
    auto found = camera::resolve_selector(families, selector, devices);
    if (auto* m = std::get_if<camera::SelectorResolution::Matched>(&found.outcome)) {
      std::string message = fmt::format("Using {} for '{}' (matched its {})", media::redact_url(m->camera.id),
                                        media::redact_url(selector), m->field);
      selector = m->camera.id;
      lock.unlock();
      std::lock_guard log_lock(c.log_mutex);
      c.log.append_own("info", std::move(message));
    }
  }
  return selector;
}

// A worker is busy while an operation holds it or it records, forwards or
// runs capture jobs. The session's own upkeep holds it only for one short
// exchange, which is waited out: the upkeep's marks are made just after it
// takes the mutex and ended just before it lets go, so an unmarked holder
// is an operation only when it is still unmarked a moment later.
bool busy(Process& process) {
  std::unique_lock lock(process.mutex, std::defer_lock);
  for (int unmarked = 0; !lock.try_lock();) {
    if (process.upkeep.load() != 0)
      unmarked = 0;
    else if (++unmarked > 2)
      return true;
    std::this_thread::sleep_for(1ms);
  }
  const auto& s = process.status();
  return s.forwarding || s.recording_path ||
         std::any_of(s.jobs.begin(), s.jobs.end(),
                     [](const scheduling::CaptureJob& j) { return j.active(); });
}

// A new worker matches a name only against what its discovery finds, and
// the session's own cameras need not answer discovery (the simulator never
// does); so a name that opened nothing also lists the cameras the person
// already has here.
Error naming_connected_cameras(const SessionHandle& handle, std::string_view selector, const Error& failure) {
  if (camera::is_explicit_selector(handle.coordinator->families, selector)) return failure;
  std::string ids;
  {
    std::shared_lock lock(handle.coordinator->snapshot_lock);
    for (const auto& cam : handle.coordinator->snapshot.cameras)
      ids += (ids.empty() ? "" : ", ") + media::redact_url(cam.info.id);
  }
  if (ids.empty()) return failure;
  std::string text = failure.text() + "; connected in this session: " + ids;
  if (auto category = failure.category()) return Error(*category, std::move(text));
  return Error(std::move(text));
}

json::Value connection_reply(std::optional<types::CameraInfo> connected, std::uint32_t pid) {
  if (connected) redact_identity(*connected);
  return json::value_of(ConnectReply{std::move(connected), pid});
}

}  // namespace

json::Value connect_camera(const SessionHandle& handle, const SessionCommand& command) {
  auto& c = *handle.coordinator;
  std::lock_guard connecting(c.connecting);
  const auto& op = command.as<Connect>();
  const auto& families = c.families;
  const std::string selector = resolve_typed(handle, families, op.camera);
  const camera::SelectorFacts facts = facts_of(handle, families, selector);
  if (op.login && !facts.sign_in_key)
    throw Error("sign-in is supported for rtsp://, rtsps:// and onvif: cameras");
  check_hub_allowed(handle, facts);
  check_saved_sign_in_allowed(handle, facts);
  // A camera already connected under any of its names is reused.
  std::optional<std::pair<std::string, std::shared_ptr<Process>>> existing;
  try {
    existing = handle.worker_for(selector);
  } catch (const Error&) {
  }
  if (existing) {
    std::lock_guard lock(existing->second->mutex);
    const auto& status = existing->second->status();
    if (!status.connected) throw Error("worker has no camera");
    const camera::SelectorFacts connected = facts_of(handle, families, status.connected->id);
    check_hub_allowed(handle, connected);
    check_saved_sign_in_allowed(handle, connected);
    {
      std::unique_lock snap(c.snapshot_lock);
      c.snapshot.active_camera = status.connected->id;
      c.changes->fetch_add(1);
    }
    return connection_reply(status.connected, existing->second->pid());
  }
  // The command's check (or a caller's) parsed the selector already: it is
  // validated from that, unless it names another camera by now.
  const camera::CheckedSelector* parsed = op.checked_camera.of(selector);
  const camera::CheckedSelector checked =
      parsed ? camera::check_selector(c.families, *parsed) : camera::check_selector(c.families, selector);
  const std::uint64_t limit = max_cameras();
  {
    std::shared_lock lock(c.workers_lock);
    if (c.workers.size() >= limit)
      throw Error(fmt::format("camera limit reached ({}); disconnect a camera or increase RUDIVEDAVA_MAX_CAMERAS", limit));
  }
  std::shared_ptr<Process> process =
      Process::launch(facts.frame_class, c.changes, c.resources, c.ledgers, c.programs->hwaccel(), c.efficiency.for_workers());
  // Ctrl-C while the camera still connects (a camera that never answers
  // could hold it for the whole timeout): the shut-down ends it at once.
  struct Launching {
    Coordinator& c;
    Launching(Coordinator& coordinator, std::shared_ptr<Process> p) : c(coordinator) {
      std::lock_guard lock(c.launching_mutex);
      c.launching = std::move(p);
    }
    ~Launching() {
      std::lock_guard lock(c.launching_mutex);
      c.launching.reset();
    }
  } launching{c, process};
  if (c.stopping.load()) process->abandon();
  Connect forwarded = op;
  forwarded.camera = selector;
  forwarded.facts = facts;
  forwarded.checked = checked.read();
  forwarded.saved_login.value = handle.allow_saved_sign_ins && op.saved_login.value;
  json::Value result;
  std::string id;
  // Taken while the worker is still ours: the refresh thread may hold it
  // when the snapshot is built, and a camera never published would be left
  // out of it.
  std::optional<CameraSnapshot> record;
  with_worker(c, *process, [&] {
    SessionCommand line(forwarded);
    try {
      result = process->call(line, deadline_of(line));
    } catch (const Error& e) {
      throw naming_connected_cameras(handle, selector, e);
    }
    if (!process->status().connected) throw Error("worker connected without identity");
    id = process->status().connected->id;
    record = process->camera_snapshot();
  });
  // The same camera under another name: a busy worker is never replaced.
  std::shared_ptr<Process> previous;
  {
    std::shared_lock lock(c.workers_lock);
    if (auto it = c.workers.find(id); it != c.workers.end()) previous = it->second;
  }
  if (previous && busy(*previous))
    throw Error(fmt::format("{} is already connected and busy; let its operation, recording or capture jobs finish, "
                            "or disconnect it, before connecting it as '{}'",
                            media::redact_url(id), media::redact_url(op.camera)));
  {
    std::unique_lock lock(c.feeds_lock);
    c.feeds[id] = process->feed();
  }
  {
    std::unique_lock lock(c.workers_lock);
    c.workers[id] = process;
  }
  previous.reset();
  c.refresh_signal->notify();
  {
    std::unique_lock lock(c.snapshot_lock);
    c.snapshot.active_camera = id;
    c.changes->fetch_add(1);
  }
  handle.publish(std::move(record));
  std::optional<types::CameraInfo> connected;
  if (result.is_object() && result.contains("connected") && !result["connected"].is_null())
    connected = types::CameraInfo::from_value(result["connected"]);
  return connection_reply(std::move(connected), process->pid());
}

json::Value disconnect_camera(const SessionHandle& handle, const std::optional<std::string>& camera,
                              const SessionCommand& command) {
  auto& c = *handle.coordinator;
  auto [id, process] = handle.worker_for(camera);
  json::Value result;
  std::optional<CameraSnapshot> last;
  with_worker(c, *process, [&] {
    std::optional<Error> failure;
    try {
      result = process->call(command, deadline_of(command));
    } catch (const Error& e) {
      failure = e;
    }
    // The files saved up to the end reach the dataset; the counters stay
    // those the disconnect reported.
    process->drain_saved(Process::StatusAfter::previous);
    // A live worker that refused keeps its camera; an ended one goes.
    if (failure && !process->ended()) throw *failure;
    last = process->camera_snapshot();
    if (process->ended())
      settle_ended_jobs(c, id, *process, "camera disconnected before schedule completed");
    else
      c.activity->cancel_jobs(id, process->pid(), "camera disconnected before schedule completed");
    std::lock_guard log_lock(c.log_mutex);
    const auto& wl = process->worker_log();
    c.log.merge(wl.serial, wl.entries, wl.next_seq);
    c.log.forget_source(wl.serial);
  });
  // The camera's last counters reach the analytics, once its saved files
  // are catalogued and before it leaves.
  if (last) handle.observe_final(std::move(*last));
  process->ring().close();
  {
    std::unique_lock lock(c.feeds_lock);
    c.feeds.erase(id);
  }
  {
    std::unique_lock lock(c.workers_lock);
    c.workers.erase(id);
  }
  std::optional<std::string> next;
  {
    std::shared_lock lock(c.workers_lock);
    if (!c.workers.empty()) next = c.workers.begin()->first;
  }
  {
    std::unique_lock lock(c.snapshot_lock);
    if (c.snapshot.active_camera == id) c.snapshot.active_camera = next;
    c.changes->fetch_add(1);
  }
  handle.publish();
  return result;
}

json::Value select_camera(const SessionHandle& handle, const SessionCommand& command) {
  auto& c = *handle.coordinator;
  auto [key, process] = handle.worker_for(command.as<Select>().camera);
  std::string id;
  {
    std::lock_guard lock(process->mutex);
    if (!process->status().connected) throw Error("worker has no camera");
    id = process->status().connected->id;
  }
  {
    std::unique_lock lock(c.snapshot_lock);
    c.snapshot.active_camera = id;
    c.changes->fetch_add(1);
  }
  handle.publish();
  const auto active = handle.active_camera();
  return json::Value{{"active_camera", active ? json::Value(media::redact_url(*active)) : json::Value()}};
}

json::Value forward_to_worker(const SessionHandle& handle, const std::optional<std::string>& camera,
                              const SessionCommand& command, EarlyStop* stop) {
  std::optional<json::Value> result;
  std::optional<Error> failure;
  std::optional<CameraSnapshot> record;
  with_worker(handle, camera, [&](const std::string&, Process& process) {
    // A capture may be asked to stop early while it runs (its client hung
    // up): this capture, which holds the worker until it answers.
    struct Capturing {
      Process* process;
      EarlyStop* stop;
      ~Capturing() {
        if (!process) return;
        if (stop) stop->detach();
        process->end_capture();
      }
    } capturing{command.is<Capture>() ? &process : nullptr, stop};
    if (capturing.process) {
      process.begin_capture();
      if (stop) stop->attach([&process] { process.stop_capture(); });
    }
    try {
      result = process.call(command, deadline_of(command));
      if (command.is<Schedule>() && result->is_object()) (*result)["worker_pid"] = process.pid();
    } catch (const Error& e) {
      failure = e;
    }
    record = process.camera_snapshot();
  });
  // The record of a failed operation is brought up to date as well.
  handle.publish(std::move(record));
  if (failure) throw *failure;
  return std::move(*result);
}

json::Value discover_cameras(const SessionHandle& handle, const SessionCommand& command) {
  auto& c = *handle.coordinator;
  const auto& op = command.as<Discover>();
  if (op.timeout_ms < 1 || op.timeout_ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
  camera::Discovery found = camera::discover_with(c.families, std::chrono::milliseconds(op.timeout_ms), op.simulated,
                                                  true, c.settings, c.closing.get_token());
  {
    std::unique_lock lock(c.snapshot_lock);
    c.snapshot.devices = found.cameras;
    c.changes->fetch_add(1);
  }
  {
    std::lock_guard lock(c.log_mutex);
    // An unchanged list is not logged again; an empty one forgets the old.
    if (found.warnings != c.log.discovery_warnings) {
      for (const auto& w : found.warnings) c.log.append_own("warn", activity::redact_text(w));
      c.log.discovery_warnings = found.warnings;
    }
  }
  json::Value devices = json::Value::array();
  for (auto d : found.cameras) {
    redact_identity(d);
    devices.push_back(d.to_value());
  }
  json::Value warnings = json::Value::array();
  for (const auto& w : found.warnings) warnings.push_back(w);
  return json::Value{{"devices", std::move(devices)}, {"warnings", std::move(warnings)}};
}

json::Value camera_status(const SessionHandle& handle, const std::optional<std::string>& camera) {
  auto& c = *handle.coordinator;
  if (!camera) {
    handle.publish();
    SessionSnapshot whole;
    {
      std::shared_lock lock(c.snapshot_lock);
      whole = c.snapshot;
    }
    redact_camera_ids(whole);
    return whole.to_value();
  }
  (void)handle.worker_for(camera);
  const std::string key = handle.camera_key(*camera);
  handle.publish();
  SessionSnapshot whole;
  {
    std::shared_lock lock(c.snapshot_lock);
    whole = c.snapshot;
  }
  SessionSnapshot view = whole;
  view.select_view(key);
  redact_camera_ids(whole);
  redact_camera_ids(view);
  json::Value v = view.to_value();
  if (!v.is_object()) throw Error("worker status is not an object");
  v["target_camera"] = media::redact_url(key);
  v["active_camera"] = whole.active_camera ? json::Value(*whole.active_camera) : json::Value();
  v["cameras"] = cameras_to_value(whole.cameras);
  json::Value devices = json::Value::array();
  for (const auto& d : whole.devices) devices.push_back(d.to_value());
  v["devices"] = std::move(devices);
  v["network_scan"] = whole.network_scan ? whole.network_scan->to_value() : json::Value();
  return v;
}

namespace {

// Cancels the camera's active jobs, each after the shot in hand is saved,
// then ends its recording; failures are reported and shut-down goes on.
void finish_camera_work(const std::string& id, Process& process) {
  std::vector<std::uint64_t> active;
  for (const auto& job : process.status().jobs)
    if (job.active()) active.push_back(job.id);
  for (std::uint64_t job : active) {
    try {
      SessionCommand cancel(CancelJob{job});
      process.call(cancel, 60s);
    } catch (const Error&) {
      // A job that ended meanwhile has nothing left to cancel.
    }
  }
  const auto& s = process.status();
  if (s.forwarding || s.recording_path) {
    try {
      SessionCommand stop(StopForward{});
      process.call(stop, 60s);
    } catch (const Error& e) {
      std::fprintf(stderr, "rudivedava: stop recording on %s: %s\n", id.c_str(), e.text().c_str());
    }
  }
}

}  // namespace

// Stops every worker at shut-down: recordings first, each camera within its own bound.
void stop_workers(const SessionHandle& handle) {
  auto& c = *handle.coordinator;
  {
    std::lock_guard lock(c.launching_mutex);
    if (c.launching) c.launching->abandon();
  }
  std::vector<std::thread> stoppers;
  for (auto& [id, process] : handle.worker_list()) {
    stoppers.emplace_back([&c, &handle, id = id, process = process] {
      bool interrupted = false;
      // A capture in progress stops taking frames at once; the file in hand
      // is still saved and the capture returns what it took.
      auto interrupt = [&] {
        process->ring().close();
        interrupted = true;
      };
      // The camera's final files, the recording's among them, go to the
      // dataset before it closes.
      const bool done = with_worker_by(c, *process, std::chrono::steady_clock::now() + 5s, interrupt, [&] {
        // An interrupted engine ends its jobs and recording itself.
        if (!interrupted) finish_camera_work(id, *process);
        process->drain_saved();
        // The camera's last state stays readable after the shut-down: what
        // its jobs and its recording left behind.
        handle.publish(process->camera_snapshot());
      });
      if (!done)
        std::fprintf(stderr, "rudivedava: camera %s stayed busy; its last saved files may not be cataloged\n", id.c_str());
    });
  }
  for (auto& t : stoppers) t.join();
  for (auto& [id, process] : handle.worker_list()) process->ring().close();
  std::map<std::string, std::shared_ptr<Process>> gone;
  {
    std::unique_lock lock(c.workers_lock);
    gone.swap(c.workers);
  }
  {
    std::unique_lock lock(c.feeds_lock);
    c.feeds.clear();
  }
  // Each worker is stopped in parallel, within its own bound.
  std::vector<std::thread> releasers;
  for (auto& [id, process] : gone) releasers.emplace_back([p = std::move(process)]() mutable { p.reset(); });
  for (auto& t : releasers) t.join();
  c.dataset->close_quiet();
}

}  // namespace rudivedava::session
