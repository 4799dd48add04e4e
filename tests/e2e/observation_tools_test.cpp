// The observation tools against a real `serve` session reached by name, as
// the command line runs them: camera discovery, features, a preview frame,
// a wait for frames, saved setups and the dataset in both audiences.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <optional>

#include "fixtures/ledgers.hpp"
#include "executable.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/tool_context.hpp"
#include "json/json.hpp"
#include "media/program.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"
#include "tools/read/read.hpp"

namespace rudivedava {
namespace {

using tools::ToolCall;
using tools::read::ReadOptions;
using tools::read::ReadOutput;

class ObservationTools : public Executable {
 protected:
  using exec_audience = tools::exec::Audience;
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
    home_.emplace("HOME", dir_);
  }
  void TearDown() override {
    home_.reset();
    env_.reset();
    Executable::TearDown();
  }
  tools::context::Context gather(const tools::context::ToolHost& host) {
    tools::context::System system(programs_, rdv_fixtures::build_families(), rdv_fixtures::ledgers());
    return tools::context::Context::gather(host, dir_ + "/captures", {}, {}, system);
  }
  ReadOutput observe(const tools::context::ToolHost& host, const tools::context::Context& ctx, std::string tool,
                     std::string_view args, exec_audience audience = exec_audience::person) {
    auto out = tools::read::run_read(host, ctx, ToolCall{std::move(tool), json::parse(args)}, ReadOptions(audience));
    EXPECT_TRUE(out) << (out ? "" : tools::debug_text(out.error()));
    return out ? *out : ReadOutput{};
  }
  media::Programs programs_;
  std::optional<rdv_fixtures::ScopedEnv> env_;
  std::optional<rdv_fixtures::ScopedEnv> home_;
};

TEST_F(ObservationTools, AnswerAgainstAServeSession) {
  const std::string file = dir_ + "/lab.duckdb";
  process::Child serve = start({"--json", "--camera", "sim:0", "serve", "--name", "T", "--dataset", file});
  const std::string ready = first_line(serve);
  ASSERT_NE(ready.find("\"ready\":true"), std::string::npos) << ready << read_all(serve.err);
  const tools::context::SharedHost named = tools::context::named_session("T", rdv_fixtures::build_families());
  const tools::context::ToolHost& host = *named;
  auto ctx = gather(host);

  const json::Value cameras =
      observe(host, ctx, "list_cameras", R"({"discover":true,"include_simulated":true})").value;
  ASSERT_EQ(cameras["cameras"].size(), 1u);
  EXPECT_EQ(cameras["cameras"][0]["id"], "sim:0");
  EXPECT_EQ(cameras["discovery"]["ran"], true);
  for (const auto& d : cameras["discovered"]) EXPECT_NE(d["id"], "sim:0");

  const json::Value features =
      observe(host, ctx, "get_camera_features", R"({"camera":"sim:0","search":null,"names":["Width","TLParamsLocked","Nope"]})")
          .value;
  ASSERT_EQ(features["features"].size(), 1u) << json::dump(features);
  EXPECT_EQ(features["features"][0]["name"], "Width");
  EXPECT_EQ(features["features"][0]["locked_while_streaming"], true);
  EXPECT_EQ(features["managed"], json::Value::array({"TLParamsLocked"}));
  EXPECT_EQ(features["missing"], json::Value::array({"Nope"}));

  host.execute(std::string("sim:0"), session::SessionCommand(session::Start{}));
  ctx = gather(host);
  const ReadOutput frame = observe(host, ctx, "inspect_frame",
                                   R"({"camera":"sim:0","fresh":1,"max_dimension":256,"region":null,"include_image":null})");
  EXPECT_EQ(frame.value["image"], "attached as Image 1") << json::dump(frame.value);
  ASSERT_EQ(frame.images.size(), 1u);
  EXPECT_LE(std::max(frame.images[0].width, frame.images[0].height), 256u);
  EXPECT_GT(frame.images[0].data->size(), 100u);
  EXPECT_TRUE(frame.images[0].caption.starts_with("Image 1: inspect_frame sim:0, frame ")) << frame.images[0].caption;

  const json::Value waited =
      observe(host, ctx, "wait_for", R"({"camera":"sim:0","until":"frames","timeout":"30s","frames":10,"job_id":null})").value;
  EXPECT_EQ(waited["reason"], "met") << json::dump(waited);
  EXPECT_GE(waited["state"]["new_frames"].get<std::uint64_t>(), 10u);

  const Outcome saved = run({"--session", "T", "setup", "save", "bench"});
  ASSERT_EQ(saved.status, 0) << saved.err << saved.out;
  ctx = gather(host);
  const json::Value setups = observe(host, ctx, "list_camera_setups", R"({"camera":"sim:0"})").value;
  ASSERT_EQ(setups["count"], 1) << json::dump(setups);
  EXPECT_EQ(setups["setups"][0]["name"], "bench");
  EXPECT_EQ(setups["setups"][0]["match"], "same_camera");
  const json::Value preview =
      observe(host, ctx, "preview_camera_setup", R"({"camera":"sim:0","name":"BENCH","allow_other_model":false})").value;
  EXPECT_EQ(preview["setup"], "bench") << json::dump(preview);
  EXPECT_EQ(preview["digest"], ctx.setups[0].digest);
  EXPECT_FALSE(preview.contains("note"));
  EXPECT_TRUE(preview.contains("approval"));

  const Outcome captured = run({"--session", "T", "capture", "-n", "2", "-o", dir_ + "/caps/"});
  ASSERT_EQ(captured.status, 0) << captured.err;
  ctx = gather(host);
  const std::string query = R"({"sql":"SELECT count(*) AS n FROM captures","limit":null,"timeout":"10s"})";
  const json::Value person = observe(host, ctx, "query_dataset", query).value;
  EXPECT_EQ(person["rows"], json::parse("[[2]]")) << json::dump(person);
  const auto refused = tools::read::run_read(host, ctx, ToolCall{"query_dataset", json::parse(query)},
                                             ReadOptions(exec_audience::model));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()[0].message, "Allow data access before sending camera dataset rows or notes to the assistant.");
  ctx.data_permission = true;
  ctx.approved_dataset = ctx.snapshot.dataset->slot_id;
  const json::Value model = observe(host, ctx, "query_dataset", query, exec_audience::model).value;
  EXPECT_EQ(model["rows"], json::parse("[[2]]")) << json::dump(model);

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
