#include "session_protocol/replies.hpp"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace rudivedava::session
