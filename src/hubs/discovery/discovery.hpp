#pragma once
// Hub cameras in camera discovery: every saved hub is listed on a thread of
// its own ("rudivedava-hub-listing"), the answers meet in a cache owned by
// the process's services, and a hub that answers late is shown with the
// cameras it listed up to 600 s earlier. A hub is asked at most once every
// 10 s and by at most one thread at a time. Listing threads run on the
// owner's thread set, which cancels their requests and joins them when it
// stops; the cache must outlive that set's threads.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hubs/check/check.hpp"
#include "hubs/http/request.hpp"
#include "hubs/registry/hub.hpp"
#include "runtime/threads.hpp"
#include "types/types.hpp"

namespace rudivedava::hubs {

// The transport of hub cameras. Records written before hub cameras had a
// word of their own say "media"; the hub family still takes those whose
// id is a hub selector.
inline constexpr types::Transport transport = types::Transport::of("hub");

}  // namespace rudivedava::hubs

namespace rudivedava::hubs::discovery {

using Clock = std::chrono::steady_clock;

// The last answer of a hub: its cameras, or the text of its failure.
using Answer = std::variant<std::vector<client::Listed>, std::string>;

struct Entry {
  registry::Fingerprint digest{};  // of the record the entry belongs to
  bool in_flight = false;
  std::optional<Clock::time_point> started_at;
  Clock::time_point listed_at{};
  std::optional<Answer> result;
};

struct Discovered {
  std::vector<types::CameraInfo> cameras;
  std::vector<std::string> warnings;
};

class Cache {
 public:
  // `now` is the cache's clock for request and answer times (tests inject
  // one); waits for answers use the real clock.
  explicit Cache(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The entry of (state directory, hub name), for tests.
  std::optional<Entry> entry(const std::filesystem::path& dir, const std::string& name) const;
  // How many entries the cache holds for the state directory.
  std::size_t size(const std::filesystem::path& dir) const;

 private:
  friend Discovered discovered_in(Cache&, runtime::Threads&, const std::filesystem::path&,
                                        std::chrono::milliseconds);
  friend void list_hub(Cache&, const std::filesystem::path&, const registry::Hub&, std::shared_ptr<http::CancelState>);
  using Key = std::pair<std::string, std::string>;  // normalised directory, hub name
  static Key key(const std::filesystem::path& dir, const std::string& name);

  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, Entry> entries_;
};

// The cameras of every hub saved in `dir` within `limit`, sorted by id, and
// a warning for each hub not listed. Never fails.
Discovered discovered_in(Cache& cache, runtime::Threads& threads, const std::filesystem::path& dir,
                         std::chrono::milliseconds limit);

// The body of one listing thread: lists the hub, marks it rejected when its
// secret was refused, and stores the answer when the entry still belongs
// to this record. `cancel`, when given, stops its requests.
void list_hub(Cache& cache, const std::filesystem::path& dir, const registry::Hub& hub,
              std::shared_ptr<http::CancelState> cancel = nullptr);

}  // namespace rudivedava::hubs::discovery
