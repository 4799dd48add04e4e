// Which camera a tool's camera text means, from a snapshot alone; the name
// a camera goes by; and the byte sizes and setup value labels of messages.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "setup/setup.hpp"
#include "tools/camera.hpp"
#include "tools_redact/redact.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools {
namespace {

using rdv_fixtures::build_families;
using rdv_fixtures::camera_info;
using rdv_fixtures::SnapshotBuilder;
using Kind = ResolvedCamera::Kind;
using types::Transport;

// The text "ok:KIND:ID", or "issue:CODE:FIELD:MESSAGE".
std::string resolved(const session::SessionSnapshot& s, std::string_view text, bool known_only = false) {
  // The word "camera" is the argument name that issues are reported against, which is why it turns
  // up as the field in the expected texts.
  auto r = resolve_camera(build_families(), s, "camera", text, known_only);
  if (!r) {
    return "issue:" + std::string(issue_code_word(r.error().code)) + ":" + r.error().field.value_or("-") + ":" + r.error().message;
  }
  // The words follow the order of Kind's values, because the cast uses the value as an index. A
  // change to that enumeration has to be mirrored here.
  const char* kinds[] = {"connected", "discovered", "typed"};
  return std::string("ok:") + kinds[static_cast<int>(r->kind)] + ":" + r->camera;
}

TEST(ResolveCamera, IdentityThenNamesDecideInThatOrder) {
  // The snapshot is full of overlaps on purpose: the third camera carries the first one's id as
  // its name, and the simulator appears both as connected and as discovered.
  const auto snapshot = SnapshotBuilder()
                            .camera(camera_info("sim:0", Transport::of("simulator"), "Pattern", "ABC123"))
                            .camera(camera_info("rtsp://host/live?transport=tcp", Transport::of("media"), "Door", "",
                                                "rtsp://host/live?transport=tcp"))
                            .camera(camera_info("sim:name", Transport::of("simulator"), "sim:0"))
                            .device(camera_info("sim:0", Transport::of("simulator"), "Pattern"))
                            .device(camera_info("gige:0030530a0b0c", Transport::of("gig_e"), "Mako", "XYZ"))
                            .build();
  // Texts are trimmed and compared without regard to case, and an address is found with or without
  // its query part. Whatever was typed, the answer holds the camera's full id.
  const std::pair<const char*, const char*> rows[] = {
      {"  sim:0 ", "ok:connected:sim:0"},
      {"SIM:0", "ok:connected:sim:0"},
      {"abc123", "ok:connected:sim:0"},
      {"rtsp://host/live", "ok:connected:rtsp://host/live?transport=tcp"},
      {"rtsp://host/live?transport=tcp", "ok:connected:rtsp://host/live?transport=tcp"},
      {"door", "ok:connected:rtsp://host/live?transport=tcp"},
      // A connected camera listed by discovery too is never "discovered",
      // not even by its model.
      {"Pattern", "ok:connected:sim:0"},
      {"xyz", "ok:discovered:gige:0030530a0b0c"},
      {"mako", "ok:discovered:gige:0030530a0b0c"},
      // The id of one camera and the name of another: identity first.
      {"sim:0", "ok:connected:sim:0"},
      {"sim:", "issue:usage:camera:Simulator selector needs a name, for example sim:0."},
      {"", "issue:usage:camera:Provide `camera`: a camera ID or name from list_cameras."},
      {" \t", "issue:usage:camera:Provide `camera`: a camera ID or name from list_cameras."},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(resolved(snapshot, text), want) << text;
}

// A shared name is refused, not settled by picking the first match, and the message lists the ids
// to choose from. It quotes the text as typed, so "webcam" stays in lower case.
TEST(ResolveCamera, RefusesAmbiguousNamesWithTheIdsInCollectionOrder) {
  const auto two = SnapshotBuilder()
                       .camera(camera_info("sim:a", Transport::of("simulator"), "Webcam"))
                       .camera(camera_info("sim:b", Transport::of("simulator"), "Webcam"))
                       .build();
  EXPECT_EQ(resolved(two, "webcam"),
            "issue:usage:camera:More than one camera answers to \"webcam\": sim:a and sim:b. Use one camera's ID instead.");
  // Being connected gives no priority when two different cameras share a name; it only puts the
  // connected one first in the message.
  const auto mixed = SnapshotBuilder()
                         .camera(camera_info("sim:a", Transport::of("simulator"), "Model X"))
                         .device(camera_info("gige:192.168.1.9", Transport::of("gig_e"), "Model X"))
                         .build();
  EXPECT_EQ(resolved(mixed, "Model X"), "issue:usage:camera:More than one camera answers to \"Model X\": sim:a and "
                                        "gige:192.168.1.9. Use one camera's ID instead.");
}

// The same address gives different results by the last argument: normally an unknown but
// well-formed address is accepted as typed, while known_only limits the answer to cameras in the
// snapshot.
TEST(ResolveCamera, UnknownTextsAreSelectorsForPeopleAndRefusedForModels) {
  const auto empty = SnapshotBuilder().build();
  EXPECT_EQ(resolved(empty, " gige:192.168.1.10 "), "ok:typed:gige:192.168.1.10");
  EXPECT_EQ(resolved(empty, "gige:192.168.1.10", true),
            "issue:unavailable:camera:Choose a camera from the list, or type its address in this field.");
  // The shape check's refusal, as a sentence.
  const std::string refused = resolved(empty, "gige:nope");
  // Only the start and the closing full stop are compared, which leaves the rest of the sentence
  // free to change.
  EXPECT_TRUE(refused.starts_with("issue:usage:camera:GigE selector needs an IPv4 address")) << refused;
  EXPECT_TRUE(refused.ends_with(".")) << refused;
}

TEST(ResolveCamera, FindsACameraByTheRedactedIdAModelWasShown) {
  const auto snapshot = SnapshotBuilder().camera(camera_info("rtsp://user:pw@10.0.0.5/stream", Transport::of("media"), "Cam")).build();
  // Uses the redaction function itself rather than a fixed text, so the test follows any change in
  // how addresses are masked.
  const std::string shown = redact::for_model_text("rtsp://user:pw@10.0.0.5/stream");
  // If redaction left the address as it was, the lookup below would succeed by plain identity and
  // prove nothing.
  ASSERT_NE(shown, "rtsp://user:pw@10.0.0.5/stream");
  // The lookup accepts the masked form but returns the real id, which later commands need.
  EXPECT_EQ(resolved(snapshot, shown, true), "ok:connected:rtsp://user:pw@10.0.0.5/stream");
}

TEST(CameraName, HostCamerasAreNamedAfterTheirDevice) {
  // The id names a device path, while the last argument names the device itself. The camera's name
  // comes from the latter, with the scheme and the size query removed.
  const auto webcam = camera_info("v4l2:/dev/video0?size=1280x720", Transport::of("media"), "FFmpeg", "", "v4l2:USB Camera?size=1280x720");
  const auto alone = SnapshotBuilder().camera(webcam).build();
  EXPECT_EQ(camera_name(build_families(), alone, webcam), "USB Camera");
  // Once discovery lists the same device, its friendlier name wins over the one taken from the
  // address.
  const auto listed = SnapshotBuilder().camera(webcam).device(camera_info("v4l2:USB Camera", Transport::of("media"), "Built-in Camera")).build();
  EXPECT_EQ(camera_name(build_families(), listed, webcam), "Built-in Camera");
  const auto rtsp = camera_info("rtsp://h/x", Transport::of("media"), "Door", "", "rtsp://h/x");
  EXPECT_EQ(camera_name(build_families(), alone, rtsp), "Door");
  // The v4l2 text is ignored for this transport, so the camera keeps its own name.
  const auto gige = camera_info("gige:10.0.0.2", Transport::of("gig_e"), "Mako", "", "v4l2:Not Used");
  EXPECT_EQ(camera_name(build_families(), alone, gige), "Mako");
  // A connected address whose base is a device's id is that device.
  const auto base = SnapshotBuilder().camera(webcam).build();
  // The size query is left out of the comparison, so the device matches the connected webcam. A
  // device with no such match gives a null pointer.
  ASSERT_NE(connected_device(base, camera_info("v4l2:USB Camera")), nullptr);
  EXPECT_EQ(connected_device(base, camera_info("v4l2:Other")), nullptr);
}

TEST(FormatBytes, DecimalUnitsWithOneDigit) {
  // The unit is chosen before rounding, so 999,999 stays in KB and prints as 1000.0 instead of
  // moving up to 1.0 MB. TB is the largest unit, which is why the greatest 64-bit number runs to
  // eight digits before the point.
  const std::pair<std::uint64_t, const char*> rows[] = {
      {0, "0 B"},           {999, "999 B"},          {1000, "1.0 KB"},          {1250, "1.2 KB"},
      {999'999, "1000.0 KB"}, {1'000'000, "1.0 MB"}, {1'536'000, "1.5 MB"},     {1'000'000'000'000'000, "1000.0 TB"},
      {18446744073709551615u, "18446744.1 TB"},
  };
  for (const auto& [n, want] : rows) EXPECT_EQ(format_bytes(n), want) << n;
}

TEST(ValueLabel, NamesBanksOnlyWhenThereAreAny) {
  setup::SetupValue plain{"Gain", {std::uint64_t{5}}, {}};
  EXPECT_EQ(setups::value_label(plain), "Gain");
  // Bank entries are printed in their stored order inside one pair of brackets, and the value 5 is
  // not part of the label. Without banks the brackets disappear as well.
  setup::SetupValue banked{"Gain", {std::uint64_t{5}}, {{"GainSelector", "AnalogAll"}, {"Channel", "2"}}};
  EXPECT_EQ(setups::value_label(banked), "Gain [GainSelector=AnalogAll, Channel=2]");
}

}  // namespace
}  // namespace rudivedava::tools
