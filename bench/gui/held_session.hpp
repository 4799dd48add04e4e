#pragma once
// A session whose snapshot is whatever the benchmark holds in it, for a
// window's idle tick: nothing else is asked of it. Asked whether its record
// moved, it answers as an idle session does: not while its revision stays
// (a record of revision 0 is read whole on every tick, as the window reads
// a session it has no record of yet).

#include "session_protocol/client.hpp"

namespace rdv_bench {

struct Held final : rudivedava::session::Client {
  rudivedava::session::SessionSnapshot state;
  rudivedava::json::Value request(const rudivedava::session::SessionCommand&,
                                  const rudivedava::session::Call&) override {
    return rudivedava::json::Value::object();
  }
  rudivedava::session::SessionSnapshot snapshot(rudivedava::session::SnapshotRead,
                                                const std::optional<std::string>&) override {
    return state;
  }
  std::optional<rudivedava::session::SessionSnapshot> snapshot_since(rudivedava::session::SnapshotRead,
                                                                     std::uint64_t revision) override {
    if (revision == state.revision) return std::nullopt;
    return state;
  }
  std::optional<rudivedava::session::LatestFrame> latest_frame(std::string_view) override { return std::nullopt; }
};

}  // namespace rdv_bench
