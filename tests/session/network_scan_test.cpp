// The network tuning scan over fake adapters, discovery and snapshots, with
// the tuning requests answered by a stub camera layer.

#include "fixtures/owner.hpp"
#include "session/network_scan.hpp"

#include "session/coordinator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "error/error.hpp"

namespace rudivedava::session {
namespace {

using namespace std::chrono_literals;
using network::Health;
using types::CameraInfo;

CameraInfo gige(std::string ip) {
  CameraInfo i;
  i.id = "gige:" + ip;
  i.transport = types::Transport::of("gig_e");
  i.serial = "S" + ip;
  i.address = ip;
  return i;
}

// The scan compares two of these per camera, so the tests vary the counters to show traffic and
// pid to show a restarted worker.
CameraSnapshot record(const CameraInfo& info, std::uint32_t pid, std::uint64_t frames, std::uint64_t packets,
                      std::uint64_t resends = 0) {
  CameraSnapshot r;
  r.info = info;
  r.worker_pid = pid;
  r.streaming = true;
  r.frames = frames;
  types::TransportStats t;
  t.packets_received = packets;
  t.resend_requested = resends;
  r.transport = t;
  return r;
}

// 1000 Mbit/s is 125,000,000 bytes/s; the tests expect 100,000,000 of it to be divided among the
// tuned cameras.
network::NetworkInterface wired_gigabit() {
  network::NetworkInterface i;
  i.name = "eth0";
  i.address = "192.0.2.100";
  i.netmask = "255.255.255.0";
  i.kind = network::InterfaceKind::wired;
  i.speed_mbps = 1000;
  i.up = true;
  return i;
}

// Each known camera becomes a scan camera: reachable on eth0 unless its
// address ends in ".9", active when it is connected.
network::NetworkScan fake_scan(std::span<const CameraInfo> known, std::span<const CameraInfo> connected) {
  network::NetworkScan s;
  s.interfaces = {wired_gigabit()};
  // A fixed warning lets the tests check that those of the inventory are kept and come before
  // those the scan adds.
  s.warnings = {"from the inventory"};
  for (const auto& k : known) {
    network::NetworkCamera c;
    c.camera = k;
    c.active = std::any_of(connected.begin(), connected.end(), [&](const CameraInfo& o) { return o.id == k.id; });
    // A camera without an address, such as the simulated one, counts as reachable.
    c.reachable = !k.address || !k.address->ends_with(".9");
    if (c.reachable) {
      c.interface = "eth0";
      c.host_address = "192.0.2.100";
      c.health = Health::unverified;
    }
    s.cameras.push_back(c);
  }
  return s;
}

// Answers optimize_network with a tuning that names its budget; the camera
// ".3" answers without one. Counts how many tunings run at once.
struct Tuner {
  std::mutex mutex;
  // Camera id and budget in the order the requests finish, which varies between runs. Guarded by
  // mutex.
  std::vector<std::pair<std::string, std::uint64_t>> asked;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  // How long each tuning stays in progress; a longer hold makes overlapping requests visible in
  // most.
  std::chrono::milliseconds hold{0};

  // The lambda keeps a pointer to this Tuner, so the Tuner must outlive the session that uses the
  // executor.
  Executor executor() {
    return [this](const SessionHandle& h, const std::optional<std::string>& camera, const SessionCommand& c,
                  ActivityOrigin o, const SessionActor& a, EarlyStop*) -> json::Value {
      // Other operations run as usual, so the session behaves normally apart from tuning.
      if (!c.is<OptimizeNetwork>()) return execute_default(h, camera, c, o, a);
      int now = ++running;
      // Raises most to now unless it is already that high. A failed exchange reloads seen: if
      // another thread has stored 3, a thread holding 2 sees 3 and stops, so the maximum never
      // drops.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(hold);
      --running;
      const auto budget = c.as<OptimizeNetwork>().bytes_per_second;
      {
        std::lock_guard lock(mutex);
        asked.emplace_back(*camera, budget);
      }
      // This reply lacks the "tuning" entry, which the scan is expected to turn into a warning on
      // that camera.
      if (camera->ends_with(".3")) return json::Value{{"applied", true}};
      json::Value tuning = json::Value::object();
      tuning["packet_size"] = 8192u;
      // Puts the budget in the result, so a test can read a camera's share from the scan itself.
      tuning["changes"] = json::Value::array({std::to_string(budget)});
      tuning["warnings"] = json::Value::array();
      return json::Value{{"tuning", tuning}};
    };
  }
};

struct Scan {
  // Declared before handle so that it is destroyed after it, as the session's executor points
  // here.
  Tuner tuner;
  SessionHandle handle = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), tuner.executor());
  SessionSnapshot before;
  SessionSnapshot after;
  std::atomic<int> builds = 0;  // the tuning threads build snapshots at once
  bool discovery_fails = false;
  std::vector<CameraInfo> found;
  std::vector<CameraInfo> known_seen;

  // Runs before any member is destroyed, so the session shuts down while the tuner and the
  // snapshots still exist.
  ~Scan() { handle.shutdown(); }

  network::NetworkScan run() {
    ScanServices s;
    s.refresh = [] {};
    // The first build returns before and each later one returns after. The counter is never reset,
    // so a Scan is good for one run.
    s.build = [this] { return builds.fetch_add(1) == 0 ? before : after; };
    s.discover_gige = [this](std::chrono::milliseconds) -> std::vector<CameraInfo> {
      if (discovery_fails) throw Error("no broadcast route");
      return found;
    };
    s.scan = [this](std::span<const CameraInfo> known, std::span<const CameraInfo> connected,
                    std::chrono::milliseconds) {
      // Copied because a span only refers to the caller's elements, while the test looks at them
      // after the scan has ended.
      known_seen.assign(known.begin(), known.end());
      return fake_scan(known, connected);
    };
    auto v =
        scan_network_with(handle, 500ms, ActivityOrigin::client, SessionActor::process(ProcessRole::command_line), s);
    return network::NetworkScan::from_value(v.at("network_scan"));
  }
};

// The reference points into s, which must therefore outlive it. A missing id throws, which fails
// the test.
const network::NetworkCamera& camera_of(const network::NetworkScan& s, std::string_view id) {
  for (const auto& c : s.cameras)
    if (c.camera.id == id) return c;
  throw std::runtime_error("no scan camera " + std::string(id));
}

TEST(NetworkScan, TunesConnectedReachableCamerasWithTheirShareAndJudgesTheirStreams) {
  Scan t;
  const auto a = gige("192.0.2.1"), b = gige("192.0.2.2"), c = gige("192.0.2.3"), far = gige("192.0.2.9"),
             loose = gige("192.0.2.4");
  CameraInfo sim;
  sim.id = "sim:0";
  t.found = {a, b, c, far, loose};
  t.before.devices = {sim};
  // Four of the five discovered cameras are connected; loose has no record. Camera b then gains
  // one resend request in the second snapshot.
  t.before.cameras = {record(a, 11, 10, 100), record(b, 12, 10, 100), record(c, 13, 10, 100), record(far, 14, 0, 0)};
  t.after.cameras = {record(a, 11, 20, 200), record(b, 12, 20, 200, 1), record(c, 13, 20, 200), record(far, 14, 0, 0)};

  const auto scan = t.run();

  // Non-GigE devices stay known and come first; discovery adds the rest.
  ASSERT_EQ(t.known_seen.size(), 6u);
  EXPECT_EQ(t.known_seen[0].id, "sim:0");
  // Three active reachable cameras share the gigabit adapter; the camera
  // out of reach and the one not connected are not tuned.
  std::sort(t.tuner.asked.begin(), t.tuner.asked.end());
  // Integer division rounds the share down to 33,333,333 bytes/s.
  const std::uint64_t third = 100'000'000 / 3;
  ASSERT_EQ(t.tuner.asked.size(), 3u);
  EXPECT_EQ(t.tuner.asked[0], std::make_pair(a.id, third));
  EXPECT_EQ(t.tuner.asked[2], std::make_pair(c.id, third));
  EXPECT_FALSE(camera_of(scan, loose.id).tuning);
  EXPECT_FALSE(camera_of(scan, far.id).tuning);

  const auto& ready = camera_of(scan, a.id);
  ASSERT_TRUE(ready.tuning);
  EXPECT_EQ(ready.tuning->packet_size, 8192u);
  EXPECT_EQ(ready.health, Health::ready);
  EXPECT_EQ(ready.summary, "Frames received without loss during scan");

  const auto& retried = camera_of(scan, b.id);
  // A single retry is enough, even though the frame count of b rose from 10 to 20 and none were
  // lost.
  EXPECT_EQ(retried.health, Health::unstable);
  EXPECT_EQ(retried.summary, "Stream needs attention · 0 frames lost, 1 packet retries during scan");
  ASSERT_EQ(retried.details.size(), 1u);

  const auto& unreadable = camera_of(scan, c.id);
  ASSERT_TRUE(unreadable.tuning);
  EXPECT_EQ(unreadable.tuning->warnings,
            std::vector<std::string>{"Defaults were not applied: reading camera network tuning"});
  EXPECT_EQ(unreadable.health, Health::unverified);  // a tuning with warnings is never "ready"

  // The failed tuning of camera c stays in that camera's own warnings and does not appear among
  // those of the scan.
  EXPECT_EQ(scan.warnings, std::vector<std::string>{"from the inventory"});
  // The tuning requests are ordinary operations of the scan's actor.
  auto [records, revision] = t.handle.coordinator->activity->list();
  ASSERT_EQ(records.size(), 3u);
  // The three labels are equal because the shares are, so the order of the records does not
  // matter.
  EXPECT_EQ(records[0].label, fmt::format("Tune network to {} bytes/s", third));
  // What the scan looked at becomes the session's devices and its scan.
  auto stored = t.handle.coordinator->snapshot;
  EXPECT_EQ(stored.devices.size(), 6u);
  ASSERT_TRUE(stored.network_scan);
  EXPECT_EQ(*stored.network_scan, scan);
}

TEST(NetworkScan, AChangedConnectionIsNeitherTunedNorJudged) {
  Scan t;
  const auto a = gige("192.0.2.1");
  t.discovery_fails = true;
  t.before.devices = {a};  // looked at instead when discovery fails
  t.before.cameras = {record(a, 11, 10, 100)};
  // Same camera id, but the pid goes from 11 to 99. The 5 resends would otherwise count against
  // the stream; with a new worker the counters cannot be compared.
  t.after.cameras = {record(a, 99, 20, 200, 5)};  // restarted worker

  const auto scan = t.run();

  // The change has to be noticed before a request is sent, not only when the streams are judged.
  EXPECT_TRUE(t.tuner.asked.empty());
  const auto& cam = camera_of(scan, a.id);
  ASSERT_TRUE(cam.tuning);
  EXPECT_EQ(cam.tuning->warnings, std::vector<std::string>{"Defaults were not applied: Camera connection changed "
                                                           "during the scan; scan again to apply current defaults"});
  EXPECT_EQ(cam.health, Health::unverified);
  EXPECT_TRUE(cam.active);
  // The comparison covers order too: inventory first, then discovery, then the changed
  // connections.
  EXPECT_EQ(scan.warnings,
            (std::vector<std::string>{"from the inventory", "GigE discovery: no broadcast route",
                                      "Camera connections changed during the scan. Scan again to refresh shared "
                                      "bandwidth budgets and reachability."}));
}

TEST(NetworkScan, TunesAtMostFourCamerasAtOnce) {
  Scan t;
  t.tuner.hold = 100ms;
  for (int i = 1; i <= 5; ++i) {
    auto cam = gige("192.0.2." + std::to_string(10 + i));
    t.found.push_back(cam);
    t.before.cameras.push_back(record(cam, 10 + i, 1, 1));
  }
  // Equal snapshots keep the pids the same, so no connection counts as changed.
  t.after = t.before;
  const auto scan = t.run();
  EXPECT_EQ(t.tuner.asked.size(), 5u);
  EXPECT_LE(t.tuner.most.load(), 4);
  // Shows that tunings do overlap. It asks for 2 and not 4 because thread scheduling decides how
  // many really meet within the hold.
  EXPECT_GE(t.tuner.most.load(), 2);
  // 100,000,000 / 5: the share counts all five cameras, not just the four that may be tuned at
  // once.
  for (const auto& c : scan.cameras) EXPECT_EQ(c.tuning->changes, std::vector<std::string>{"20000000"});
}

}  // namespace
}  // namespace rudivedava::session
