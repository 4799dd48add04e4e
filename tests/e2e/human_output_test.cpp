// What people read: the text each command prints without --json, against
// sessions this test process serves (scripted replies) and the host-side
// commands run for real. With --json the same results stay the envelope.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "cli/fake_session.hpp"
#include "executable.hpp"
#include "fixtures/scoped_env.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using cli::FakeSession;
using cli::Received;

class HumanOutput : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
  }
  void TearDown() override {
    env_.reset();
    Executable::TearDown();
  }

  std::optional<rdv_fixtures::ScopedEnv> env_;
};

// A session with one connected GigE camera; other operations answer with
// the reply the test gives for them.
json::Value one_camera_status() {
  const json::Value info{{"id", "gige:192.168.1.20"}, {"model", "Mako G-319"}, {"vendor", "Allied Vision"},
                         {"serial", "DEV1"},          {"transport", "gig_e"},   {"address", "192.168.1.20"}};
  return json::Value{{"active_camera", "gige:192.168.1.20"},
                     {"cameras", json::Value::array({json::Value{{"info", info}, {"streaming", true}, {"fps", 29.97}, {"frames", 120}}})},
                     {"connected", info},
                     {"devices", json::Value::array()}};
}

TEST_F(HumanOutput, RpcPrintsEachReplyAsItsOperationsCommandWould) {
  FakeSession bench("bench", [](const Received& r) -> json::Value {
    if (r.op == "status") return one_camera_status();
    if (r.op == "get") return json::Value{{"name", "Gain"}, {"value", 3.5}};
    if (r.op == "set_many") {
      return json::Value{{"values", json::Value::array({json::Value{{"name", "Gain"}, {"value", 2.0}}, json::Value{{"name", "Width"}, {"value", 640}}})}};
    }
    if (r.op == "jobs") return json::Value{{"jobs", json::Value::array()}};
    return json::Value::object();
  });
  struct Case {
    const char* input;
    const char* out;
  };
  const Case cases[] = {
      {R"({"op":"status"})",
       "Session bench\n"
       "CAMERA                       STATE           FPS     FRAMES OUTPUT\n"
       "gige:192.168.1.20            streaming      30.0        120  (session default)\n"
       "Use status --json for full state, jobs for captures, and history for undo/redo.\n"},
      {R"({"op":"get","feature":"Gain"})", "Gain                               3.5\n"},
      {R"({"op":"set_many","values":[{"feature":"Gain","value":"2"},{"feature":"Width","value":"640"}]})",
       "Gain                               2.0\nWidth                              640\n"},
      {R"({"op":"jobs"})",
       "No capture jobs in session bench. Schedule one with: rudivedava --session bench --camera ID capture -n 10 --interval 1s -o "
       "'frame-{seq}.png'\n"},
  };
  for (const Case& c : cases) {
    Outcome shown = run_with_input(c.input, {"--session", "bench", "rpc"});
    EXPECT_EQ(shown.status, 0) << c.input << shown.err;
    EXPECT_EQ(shown.out, c.out) << c.input;
  }

  // Scripts read the reply itself, exactly as the session gave it.
  Outcome json = run_with_input(R"({"op":"status"})", {"--json", "--session", "bench", "rpc"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, json::dump(json::Value{{"ok", true}, {"result", one_camera_status()}, {"session", "bench"}, {"version", 1}}) + "\n");
}

TEST_F(HumanOutput, CameraIdentityNamesTheTransportAsPeopleDo) {
  FakeSession bench("bench", [](const Received& r) -> json::Value {
    if (r.op == "status") return one_camera_status();
    return json::Value{{"features", json::Value::array({json::Value{{"name", "Gain"}, {"value", 3.5}}})}};
  });
  Outcome info = run({"--session", "bench", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out,
            "gige:192.168.1.20 · Allied Vision Mako G-319 · serial DEV1 · GigE · 192.168.1.20\n"
            "Gain                               3.5\n");
}

}  // namespace
}  // namespace rudivedava
