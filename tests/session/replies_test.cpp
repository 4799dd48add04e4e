#include "session_protocol/replies.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "session_protocol/client.hpp"

namespace rudivedava::session {
namespace {

TEST(FrameInspectionReply, WritesItsFixedPieces) {
  json::Value region = {{"x", 0u}, {"y", 0u}, {"width", 640u}, {"height", 480u}};
  write_normalized(region, {0, 0, 1, 1});
  EXPECT_EQ(json::dump(region), R"({"height":480,"normalized":[0.0,0.0,1.0,1.0],"width":640,"x":0,"y":0})");

  json::Value exposure = json::Value::object();
  std::array<std::uint32_t, 16> counts{};
  counts[0] = 307200;
  write_histogram16(exposure, counts);
  write_channels(exposure, std::nullopt);
  EXPECT_EQ(json::dump(exposure), R"({"channels":null,"histogram16":[307200,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})");

  write_channels(exposure, ChannelMeans{0.5, std::numeric_limits<double>::quiet_NaN(), 0.25});
  EXPECT_EQ(json::dump(exposure["channels"]), R"({"blue":0.25,"green":null,"red":0.5})");
  write_normalized(region, {0.1, std::numeric_limits<double>::infinity(), 0.5, 0.5});
  EXPECT_EQ(json::dump(region["normalized"]), "[0.1,null,0.5,0.5]");
}

// A session that answers every operation with one document.
class Answering : public Client {
 public:
  explicit Answering(std::string reply) : reply_(json::parse(reply)) {}
  json::Value request(const SessionCommand&, const Call&) override { return reply_; }

 private:
  json::Value reply_;
};

// A reply that does not read is the session's fault, not the caller's: it
// fails as an operation failure, whatever words the reader's message holds
// ("not found" would otherwise make it `unavailable`), and names the
// operation beside the reader's message.
TEST(TypedCall, AReplyThatDoesNotReadFailsAsAnOperationNamingTheField) {
  struct Case {
    const char* reply;
    std::function<void(Client&)> call;
    std::string text;
  };
  const Case cases[] = {
      {R"({"frames":[],"count":1})", [](Client& c) { c.call(Capture{}); },
       "the session answered capture with a reply this program cannot read: missing field `files`"},
      {R"({"files":"not found","frames":[],"count":1})", [](Client& c) { c.call(Capture{}); },
       "the session answered capture with a reply this program cannot read: invalid type: string \"not found\", "
       "expected a sequence"},
      {R"({"connected":null})", [](Client& c) { c.call(Connect{}); },
       "the session answered connect with a reply this program cannot read: missing field `worker_pid`"},
      {R"({"jobs":[{"id":1}]})", [](Client& c) { c.call(Jobs{}); },
       "the session answered jobs with a reply this program cannot read: missing field `status`"},
      {"7", [](Client& c) { c.call(DatasetStatus{}); },
       "the session answered dataset_status with a reply this program cannot read: invalid type: integer `7`, "
       "expected struct DatasetStatus"},
      {"7", [](Client& c) { c.snapshot(SnapshotRead::client_read); },
       "the session answered status with a reply this program cannot read: invalid type: integer `7`, expected "
       "struct SessionSnapshot"},
  };
  for (const auto& c : cases) {
    Answering session(c.reply);
    try {
      c.call(session);
      ADD_FAILURE() << c.reply << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.text) << c.reply;
      EXPECT_EQ(e.category(), Category::operation_failed) << c.reply;
    }
  }
}

}  // namespace
}  // namespace rudivedava::session
