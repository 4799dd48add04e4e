/*
 * Collects the cameras of saved hubs without letting a slow hub hold up the caller past its limit.
 * discovered_in() starts a listing thread for each hub that is due, waits on the cache's condition
 * variable until none is pending or time runs out, and then reports from the cache. list_hub() is
 * the other half: it does the network work without the lock, stores its answer and wakes the
 * waiters. The cache's mutex guards the entries, and a record's digest ties an answer to the
 * settings it was obtained with.
 */
#include "hubs/discovery/discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "hubs/client/client.hpp"
#include "hubs/registry/store.hpp"
#include "hubs/secret/secret.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::hubs::discovery {

namespace {

using namespace std::chrono_literals;

// Counted from the start of the last listing, not from its answer.
constexpr auto kRelistAfter = 10s;
constexpr auto kFreshFor = 600s;

// The listed ID is encoded before it goes into the selector. Camera `porch` on hub `home` gets the
// ID and address "hub:home/porch" and the serial "home/porch".
types::CameraInfo camera_of(const registry::Hub& hub, const client::Listed& listed) {
  const std::string encoded = encode(listed.id);
  types::CameraInfo c;
  c.id = fmt::format("hub:{}/{}", hub.name, encoded);
  c.transport = hubs::transport;
  c.vendor = std::string(registry::label(hub.kind));
  c.model = client::clean_text(listed.name, 128);
  c.serial = fmt::format("{}/{}", hub.name, encoded);
  c.address = c.id;
  return c;
}

}  // namespace

// Makes different spellings of a directory share entries: "/a/b/../c/" and "/a/c" both give
// "/a/c". The size test keeps the root "/" from becoming empty. The work is purely textual, so
// symbolic links are not resolved.
Cache::Key Cache::key(const std::filesystem::path& dir, const std::string& name) {
  std::string normal = dir.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return {std::move(normal), name};
}

std::optional<Entry> Cache::entry(const std::filesystem::path& dir, const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key(dir, name));
  if (it == entries_.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released.
  return it->second;
}

std::size_t Cache::size(const std::filesystem::path& dir) const {
  std::lock_guard lock(mutex_);
  const std::string d = key(dir, {}).first;
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first.first == d; }));
}

void list_hub(Cache& cache, const std::filesystem::path& dir, const registry::Hub& hub,
              std::shared_ptr<http::CancelState> cancel) {
  Answer answer;
  {
    std::optional<secret::Secret> secret;
    // Tells a failed lookup from a hub that simply has no secret, since `secret` is empty in both
    // cases.
    bool resolved = false;
    try {
      secret = secret::resolve(hub);
      resolved = true;
    } catch (const Error& e) {
      answer = e.text();
    }
    if (resolved) {
      // A zero time-out: each request's own minimum limits apply.
      auto listed = client::list(hub, secret, std::chrono::milliseconds(0), std::move(cancel));
      if (listed) {
        answer = std::move(*listed);
      } else {
        const pump::Failure& f = listed.error();
        answer = f.message;
        if (f.rejected) {
          try {
            // A failure to save the mark is swallowed so that the hub's answer still reaches the
            // cache.
            registry::Store(dir).set_rejected(hub.name, hub.digest(), true, *f.rejected, registry::MarkWait::once);
          } catch (const Error&) {
            // The next refusal marks it.
          }
        }
      }
    }
  }  // the secret is wiped here
  const registry::Fingerprint digest = hub.digest();
  {
    std::lock_guard lock(cache.mutex_);
    const auto it = cache.entries_.find(Cache::key(dir, hub.name));
    // A hub removed or saved again meanwhile keeps what it has.
    if (it != cache.entries_.end() && it->second.digest == digest) {
      it->second.in_flight = false;
      // Set for failures as well, so a failure's text is kept and shown for as long as a camera
      // list would be.
      it->second.listed_at = cache.now_();
      it->second.result = std::move(answer);
    }
  }
  // Sent even when the answer was dropped, so that waiters look at the entries again.
  cache.changed_.notify_all();
}

Discovered discovered_in(Cache& cache, runtime::Threads& threads, const std::filesystem::path& dir,
                         std::chrono::milliseconds limit) {
  Discovered out;
  registry::File file;
  try {
    file = registry::Store(dir).read();
  } catch (const std::exception&) {
    out.warnings.emplace_back("saved hubs: cannot read hubs.json");
    return out;
  }
  // Uses the real clock because wait_until needs it, while ages below use the cache's own clock.
  const auto deadline = Clock::now() + limit;
  std::unique_lock lock(cache.mutex_);
  const auto start = cache.now_();
  const std::string here = Cache::key(dir, {}).first;

  std::set<std::string> saved;
  for (const auto& hub : file.hubs) saved.insert(hub.name);
  // Forgets hubs no longer saved, but only those of this directory, as the cache may serve
  // several.
  std::erase_if(cache.entries_, [&](const auto& e) { return e.first.first == here && !saved.contains(e.first.second); });

  std::vector<const registry::Hub*> listed;
  for (const auto& hub : file.hubs) {
    if (hub.rejected) {
      out.warnings.push_back(fmt::format(
          "{} hub {}: the secret was refused (HTTP {}); skipped by discovery until `rudivedava hub test {}` succeeds",
          registry::label(hub.kind), hub.name, hub.rejected->status, hub.name));
      continue;
    }
    listed.push_back(&hub);
    Entry& e = cache.entries_[Cache::key(dir, hub.name)];
    const registry::Fingerprint digest = hub.digest();
    // A new or changed record starts from an empty entry, which also lifts the 10 s pause. A
    // thread still listing the old record finds another digest and discards its answer.
    if (e.digest != digest) {
      e = Entry{};
      e.digest = digest;
    }
    if (e.in_flight) continue;
    const auto now = cache.now_();
    // A hub asked 4 s ago is left alone and its cached answer is used; after 10 s it is asked
    // again. A start time ahead of the clock counts as recent.
    if (e.started_at && (*e.started_at > now || now - *e.started_at < kRelistAfter)) continue;
    e.in_flight = true;
    e.started_at = now;
    try {
      // The thread may outlive this call, so it copies the directory and the hub and refers only
      // to the cache. It cannot store an answer before the wait below releases the mutex.
      threads.start("rudivedava-hub-listing", [&cache, dir = std::filesystem::path(dir), hub](std::stop_token stop) {
        auto cancel = std::make_shared<http::CancelState>();
        // If a stop was already requested, the callback runs at once, so the listing begins
        // cancelled.
        const std::stop_callback on_stop(stop, [cancel] { cancel->cancel(); });
        list_hub(cache, dir, hub, cancel);
      });
    } catch (const std::exception&) {
      // Without this the wait below would last until the deadline for a thread that never ran.
      // started_at stays set, so the next try also waits 10 s.
      e.in_flight = false;
    }
  }

  // Another discovery of this directory may drop entries while we wait.
  auto entry_of = [&](const registry::Hub& hub) -> const Entry* {
    const auto it = cache.entries_.find(Cache::key(dir, hub.name));
    return it == cache.entries_.end() ? nullptr : &it->second;
  };
  // Releases the mutex while waiting, which lets listing threads store their answers. An entry
  // that has gone counts as finished.
  cache.changed_.wait_until(lock, deadline, [&] {
    return std::none_of(listed.begin(), listed.end(), [&](const registry::Hub* h) {
      const Entry* e = entry_of(*h);
      return e != nullptr && e->in_flight;
    });
  });

  const auto now = cache.now_();
  const auto limit_ms = limit.count();
  for (const registry::Hub* hub : listed) {
    const Entry* found = entry_of(*hub);
    if (found == nullptr) continue;
    const Entry& e = *found;
    const bool usable = e.result && (e.listed_at > now || now - e.listed_at <= kFreshFor);
    if (!usable) {
      if (e.in_flight) out.warnings.push_back(fmt::format("hub {} did not answer within {} ms", hub->name, limit_ms));
      continue;
    }
    // The answer predates this call and a newer one is still pending, so the cameras are shown
    // with their age. Reusing a recent answer with no request running gives no such warning.
    if (e.listed_at < start && e.in_flight) {
      const auto age = e.listed_at > now ? 0 : std::chrono::duration_cast<std::chrono::seconds>(now - e.listed_at).count();
      out.warnings.push_back(
          fmt::format("hub {} did not answer within {} ms; showing cameras listed {} s ago", hub->name, limit_ms, age));
    }
    if (const auto* failure = std::get_if<std::string>(&*e.result)) {
      out.warnings.push_back(fmt::format("{} hub {}: {}", registry::label(hub->kind), hub->name, *failure));
      continue;
    }
    for (const auto& camera : std::get<std::vector<client::Listed>>(*e.result)) out.cameras.push_back(camera_of(*hub, camera));
  }
  // Cameras with equal IDs keep the order in which their hubs are saved.
  std::stable_sort(out.cameras.begin(), out.cameras.end(),
                   [](const types::CameraInfo& a, const types::CameraInfo& b) { return a.id < b.id; });
  // Done last, so that it also covers the failure texts taken from hubs.
  for (auto& w : out.warnings) w = scrub::scrubbed(w);
  return out;
}

}  // namespace rudivedava::hubs::discovery
