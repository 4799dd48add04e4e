/*
 * Runs a real ipc::Server whose answers come from a function the test supplies. Create a
 * SessionDir first, so its environment variables are set before a FakeSession starts its server.
 * Each request is flattened into a Received, stored under a mutex and then passed to the script;
 * the test reads the stored copies back through received().
 */
#pragma once
// A running session as the command line sees it: a request server under a
// name in a private session directory, answering from a script and
// recording every request it received.

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "ipc/server.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::cli {

struct Received {
  std::optional<std::string> camera;
  std::string op;
  json::Value command;
  std::string actor_id;
};

class ScriptedPort : public session::Client {
 public:
  using Script = std::function<json::Value(const Received&)>;
  explicit ScriptedPort(Script script) : script_(std::move(script)) {}

  json::Value request(const session::SessionCommand& command, const session::Call& call) override {
    return answer({call.camera, std::string(session::op_word(command.op())), command.to_value(),
                   call.actor ? call.actor->id : std::string()});
  }
  std::uint64_t activity_revision() override { return 0; }

  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  json::Value answer(Received r) {
    {
      // The lock ends before the script runs, so a script may call received() without deadlock,
      // and a request is recorded even if its script throws.
      std::lock_guard lock(mutex_);
      received_.push_back(r);
    }
    return script_(r);
  }
  Script script_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// A private session directory for the test's lifetime.
struct SessionDir {
  SessionDir() { ::chmod(dir.path().c_str(), 0700); }
  // Declared before env, whose initializer reads dir.path().
  rdv_fixtures::TempDir dir{"rdv-cli-session"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv no_choice{"RUDIVEDAVA_SESSION", std::nullopt};
};

struct FakeSession {
  FakeSession(std::string name, ScriptedPort::Script script, ipc::SessionKind kind = ipc::SessionKind::serve)
      : port(std::make_shared<ScriptedPort>(std::move(script))),
        server(ipc::Server::start_with_kind(rdv_fixtures::families(), port, name, kind, threads)) {}
  // Member order matters: threads and port are built before the server that uses them, and
  // destroyed after it.
  runtime::Threads threads;
  std::shared_ptr<ScriptedPort> port;
  ipc::Server server;
};

}  // namespace rudivedava::cli
