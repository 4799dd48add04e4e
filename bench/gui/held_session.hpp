#pragma once
// A session whose snapshot is whatever the benchmark holds in it, for a
// window's idle tick: nothing else is asked of it.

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
  std::optional<rudivedava::session::LatestFrame> latest_frame(std::string_view) override { return std::nullopt; }
};

}  // namespace rdv_bench
