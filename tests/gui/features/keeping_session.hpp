#pragma once
// A session for a feature's update tests: it keeps what was sent, and its
// replies never come (the tests hand the answers in as messages).

#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::gui::features::fixtures {

struct KeepingSession final : session::Client {
  struct Sent {
    std::string op;
    std::optional<std::string> camera;
    session::Fields fields;
  };
  std::mutex lock;
  std::vector<Sent> sent;
  std::deque<std::promise<json::Value>> replies;
  std::optional<std::string> refuse;  // what submitting throws
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::future<json::Value> submit(const session::SessionCommand& command, const session::Call& call) override {
    std::lock_guard l(lock);
    if (refuse) throw Error(*refuse);
    sent.push_back({std::string(command.row().traits.word), call.camera, command.fields()});
    return replies.emplace_back().get_future();
  }
  // What was sent, as "op camera" ("-" for none).
  std::vector<std::string> ops() {
    std::lock_guard l(lock);
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.op + " " + s.camera.value_or("-"));
    return out;
  }
};

}  // namespace rudivedava::gui::features::fixtures
