// get_camera_features and inspect_frame against a scripted session.

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "json/json.hpp"
#include "sys/text.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::tools::read {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;

genicam::FeatureInfo feature(std::string name, std::string kind = "Float", json::Value value = 1.0) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.display_name = f.name;
  f.kind = std::move(kind);
  if (!value.is_null()) f.value = std::move(value);
  f.writable = true;
  return f;
}

class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    SnapshotBuilder s;
    s.camera("sim:0").auto_managing({"ExposureTime"});
    camera = std::vector<genicam::FeatureInfo>{feature("ExposureTime"), feature("BinningHorizontal", "Integer", 1),
                                               feature("DeviceTemperature"), feature("TriggerSoftware", "Command", nullptr),
                                               feature("Gain"), feature("GainAuto", "Enumeration", "Off"),
                                               feature("Width", "Integer", 640), feature("TLParamsLocked", "Integer", 0)};
    auto odd = feature("Brightness");
    odd.display_name = "Analog gain trim";
    odd.error = std::string(250, 'r');
    camera.push_back(odd);
    s.last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(camera);
    ctx = ContextBuilder().snapshot(s).build();
  }
  json::Value ask(std::optional<std::string> search, std::optional<std::vector<std::string>> names,
                  json::Value reply = json::Value::object()) {
    host.reply("status", std::move(reply));
    arguments::FeaturesArgs args{"sim:0", std::move(search), std::move(names)};
    auto out = get_camera_features(host, ctx, ReadOptions(exec::Audience::model), args);
    EXPECT_TRUE(out);
    return out ? out->value : json::Value();
  }
  static std::vector<std::string> names_of(const json::Value& v) {
    std::vector<std::string> out;
    for (const auto& f : v["features"]) out.push_back(f["name"]);
    return out;
  }
  std::vector<genicam::FeatureInfo> camera;
  context::Context ctx;
  ScriptedHost host;
};

TEST_F(Features, ListsImagingControlsBySearchAndByName) {
  // Without features in the answer, the context's reading serves.
  const json::Value controls = ask(std::nullopt, std::nullopt);
  EXPECT_EQ(names_of(controls), (std::vector<std::string>{"ExposureTime", "BinningHorizontal", "Gain", "GainAuto", "Width"}));
  EXPECT_EQ(host.sent()[0].camera, "sim:0");
  EXPECT_EQ(host.sent()[0].op, "status");

  const json::Value found = ask("GAIN", std::nullopt);
  EXPECT_EQ(names_of(found), (std::vector<std::string>{"Gain", "GainAuto", "Brightness"}));
  EXPECT_EQ(found["features"][2]["error"], std::string(200, 'r') + "\u2026");

  const json::Value named =
      ask("ignored", std::vector<std::string>{"exposuretime", "TriggerSoftware", "TLParamsLocked", "Nope", "TLNothing"});
  EXPECT_EQ(names_of(named), std::vector<std::string>{"ExposureTime"});
  EXPECT_EQ(named["managed"], json::parse(R"(["TriggerSoftware","TLParamsLocked","TLNothing"])"));
  EXPECT_EQ(named["managed_note"], "Rudivedava manages these features; change them in the camera inspector.");
  EXPECT_EQ(named["missing"], json::parse(R"(["Nope"])"));
}

TEST_F(Features, DescribesEachFeature) {
  session::SessionSnapshot managing;
  managing.features = ctx.snapshot.cameras[0].features;
  managing.auto_ = ctx.snapshot.cameras[0].auto_;
  const json::Value v = ask(std::nullopt, std::vector<std::string>{"Width", "ExposureTime"}, managing.to_value());
  const json::Value& width = v["features"][0];
  EXPECT_EQ(width, json::parse(R"({"kind":"Integer","locked_while_streaming":true,"managed_by_auto":false,)"
                               R"("name":"Width","value":640,"writable":true})"));
  EXPECT_EQ(v["features"][1]["managed_by_auto"], true);
  EXPECT_EQ(v["streaming"], false);

  // The session's answer wins where it can be read.
  auto live = camera;
  live[0].value = 250.0;
  live[0].unit = "us";
  live[0].min = 10.0;
  live[0].max = std::numeric_limits<double>::infinity();
  live[0].choices = {"a"};
  session::SessionSnapshot status;
  status.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(live);
  status.streaming = true;
  const json::Value answered = ask(std::nullopt, std::vector<std::string>{"ExposureTime"}, status.to_value());
  EXPECT_EQ(answered["features"][0], json::parse(R"({"choices":["a"],"kind":"Float","locked_while_streaming":false,)"
                                                 R"("managed_by_auto":false,"min":10.0,"name":"ExposureTime","unit":"us",)"
                                                 R"("value":250.0,"writable":true})"));
  EXPECT_EQ(answered["streaming"], true);
}

TEST_F(Features, AnAnswerThatDoesNotReadKeepsTheLastKnownState) {
  // The context last saw the camera streaming, with auto managing its exposure;
  // the session now answers that it lists nothing and is idle.
  ctx.snapshot.cameras[0].streaming = true;
  const json::Value idle = session::SessionSnapshot{}.to_value();
  EXPECT_EQ(ask(std::nullopt, std::nullopt, idle)["features"], json::Value::array());

  auto with = [&](const char* key, json::Value v) {
    json::Value reply = idle;
    reply[key] = std::move(v);
    return reply;
  };
  json::Value no_streaming = idle;
  no_streaming.erase("streaming");
  for (const json::Value& reply : {json::Value("busy"), with("auto", 5), with("features", 3), no_streaming}) {
    const json::Value v = ask(std::nullopt, std::vector<std::string>{"ExposureTime"}, reply);
    EXPECT_EQ(names_of(v), std::vector<std::string>{"ExposureTime"}) << reply;
    EXPECT_EQ(v["features"][0]["managed_by_auto"], true) << reply;
    EXPECT_EQ(v["streaming"], true) << reply;
  }
}

TEST_F(Features, FailsWithTheSessionsError) {
  host.fail("status", Error(Category::timeout, "RPC deadline exceeded"));
  auto out = get_camera_features(host, ctx, ReadOptions(exec::Audience::person), {"sim:0", std::nullopt, std::nullopt});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error()[0].code, IssueCode::timeout);
  EXPECT_EQ(out.error()[0].message, "RPC deadline exceeded.");
}

TEST(WebcamFeatures, CarryTheirNote) {
  SnapshotBuilder s;
  s.camera(camera_info("media:v4l2:/dev/video0", types::Transport::of("media"), "Cam", "", "v4l2:/dev/video0"));
  const auto ctx = ContextBuilder().snapshot(s).build();
  ScriptedHost host;
  auto out = get_camera_features(host, ctx, ReadOptions(exec::Audience::person), {"media:v4l2:/dev/video0", "x", std::nullopt});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->value["note"].get<std::string>().starts_with("Webcams have no exposure"));
}

// ---- inspect_frame ------------------------------------------------------------------

class Inspect : public ::testing::Test {
 protected:
  void SetUp() override {
    SnapshotBuilder s;
    s.camera("sim:0");
    s.camera(camera_info("scanner:sane:test", types::Transport::of("scanner"), "Test scanner"));
    ctx = ContextBuilder().snapshot(s).build();
  }
  static arguments::InspectArgs args(json::Value over = json::Value::object()) {
    arguments::InspectArgs a{"sim:0", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    if (over.contains("fresh")) a.fresh = over["fresh"].get<std::int64_t>();
    if (over.contains("max")) a.max_dimension = over["max"].get<std::int64_t>();
    if (over.contains("region")) {
      const auto& r = over["region"];
      a.region = arguments::RegionArg{r[0], r[1], r[2], r[3]};
    }
    if (over.contains("include")) a.include_image = over["include"].get<bool>();
    if (over.contains("camera")) a.camera = over["camera"];
    return a;
  }
  std::vector<std::string> fields(const arguments::InspectArgs& a) {
    auto checked = check_inspect(ctx, a, true);
    std::vector<std::string> out;
    if (!checked) {
      for (const auto& i : checked.error()) out.push_back(i.field.value_or("-"));
    }
    return out;
  }
  context::Context ctx;
  ScriptedHost host;
};

TEST_F(Inspect, ChecksItsArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(check_inspect(ctx, args(), true)->fresh, 1u);
  EXPECT_EQ(check_inspect(ctx, args(), true)->max_dimension, 1024u);
  for (int fresh : {0, 10}) EXPECT_EQ(fields(args({{"fresh", fresh}})), V{}) << fresh;
  EXPECT_EQ(fields(args({{"fresh", 11}})), V{"fresh"});
  for (int size : {0, 256, 1568}) EXPECT_EQ(fields(args({{"max", size}})), V{}) << size;
  for (int size : {255, 1569}) EXPECT_EQ(fields(args({{"max", size}})), V{"max_dimension"}) << size;
  EXPECT_EQ(check_inspect(ctx, args({{"max", 255}}), true).error()[0].message,
            "Choose max_dimension 0 for measurements only, or 256 to 1,568 pixels.");
  EXPECT_EQ(fields(args({{"region", {0.5, 0.5, 0.5, 0.5}}})), V{});
  EXPECT_EQ(fields(args({{"region", {0.6, 0, 0.5, 1}}})), V{"region"});
  EXPECT_EQ(fields(args({{"region", {0, 0, 0, 1}}})), V{"region"});
  // A scanner is refused only when nothing else is wrong.
  EXPECT_EQ(fields(args({{"camera", "scanner:sane:test"}})), V{"camera"});
  EXPECT_EQ(fields(args({{"camera", "scanner:sane:test"}, {"fresh", 11}})), V{"fresh"});
}

TEST_F(Inspect, AttachesThePreviewAsAnImage) {
  const std::string png = "\x89PNG\r\n\x1a\nfake";
  host.reply("frame", json::Value{{"frame", {{"seq", 42}}},
                                  {"region", {{"x", 0}, {"y", 0}, {"width", 640}, {"height", 480}}},
                                  {"exposure", {{"mean", 0.5}}},
                                  {"image", {{"mime", "image/png"}, {"base64", sys::base64(png)}, {"width", 256}, {"height", 192}}}});
  ReadOptions options(exec::Audience::person);
  options.image_number = 3;
  auto out = inspect_frame(host, ctx, options, args({{"max", 256}, {"region", {0.5, 0.5, 0.5, 0.5}}}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value["image"], "attached as Image 3");
  EXPECT_EQ(out->value["name"], "Simulator");
  EXPECT_EQ(out->value["exposure"]["mean"], 0.5);
  ASSERT_EQ(out->images.size(), 1u);
  EXPECT_EQ(*out->images[0].data, png);
  EXPECT_EQ(out->images[0].mime, "image/png");
  EXPECT_EQ(out->images[0].width, 256u);
  const std::string& caption = out->images[0].caption;
  EXPECT_TRUE(caption.starts_with("Image 3: inspect_frame sim:0, frame 42, ")) << caption;
  EXPECT_TRUE(caption.ends_with(", 256x192 of sensor [0,0,640,480]")) << caption;
  EXPECT_EQ(host.sent()[0].command,
            json::parse(R"({"op":"frame","fresh":1,"timeout_ms":5000,"max_dimension":256,"format":"auto",)"
                        R"("region":[0.5,0.5,0.5,0.5]})"));
}

TEST_F(Inspect, SaysWhyNoPreviewWasSent) {
  struct Case {
    json::Value over;
    bool images;
    json::Value image;  // the session's "image" entry; a discarded value means none
    std::string reason;
    std::uint32_t asked;
  };
  const json::Value none = json::Value::value_t::discarded;
  const std::vector<Case> cases = {
      {{{"include", false}}, true, none, "include_image is false", 0},
      {json::Value::object(), false, none, "camera images are off, so only measurements are sent", 0},
      {{{"max", 0}}, true, none, "max_dimension is 0", 0},
      {json::Value::object(), true, nullptr, "this camera's pixel format has no preview", 1024},
      {json::Value::object(), true, none, "this camera's pixel format has no preview", 1024},
      {json::Value::object(), true, json::Value{{"mime", "image/gif"}, {"base64", "AAAA"}}, "the preview could not be read", 1024},
      {json::Value::object(), true, json::Value{{"mime", "image/jpeg"}, {"base64", "A==="}}, "the preview could not be read", 1024},
      {json::Value::object(), true, json::Value{{"mime", "image/jpeg"}, {"base64", ""}}, "the preview could not be read", 1024},
  };
  for (const auto& c : cases) {
    json::Value answer{{"frame", {{"seq", 1}}}};
    if (!c.image.is_discarded()) answer["image"] = c.image;
    host.reply("frame", answer);
    ReadOptions options(exec::Audience::model);
    options.images = c.images;
    auto out = inspect_frame(host, ctx, options, args(c.over));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->value["image"], "not sent: " + c.reason);
    EXPECT_TRUE(out->images.empty());
    EXPECT_EQ(host.sent().back().command["max_dimension"], c.asked) << c.reason;
  }
}

TEST(Base64, DecodesOnlyStandardPaddedText) {
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGkh"), "hi!");
  EXPECT_EQ(decode_base64("aA=="), "h");
  for (const char* bad : {"aGk", "aG=k", "a-k=", "aA==aA=="}) EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace rudivedava::tools::read
