// What the program's families say of each kind of selector: the one answer
// the session, the worker, the remote interface and the displays act on.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/facts.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "hubs/selector/selector.hpp"
#include "media/url.hpp"
#include "onvif/onvif.hpp"
#include "sources/sources.hpp"
#include "transport/gige/family.hpp"
#include "transport/simulator/family.hpp"

using namespace rudivedava;
using camera::FrameClass;
using camera::SelectorFacts;

namespace {

types::CameraInfo record(std::string id, types::Transport transport, std::string serial) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = transport;
  c.serial = std::move(serial);
  return c;
}

// Runs in a scratch directory holding files named like selectors.
struct InDirectory {
  std::filesystem::path before = std::filesystem::current_path();
  explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
  ~InDirectory() { std::filesystem::current_path(before); }
};

struct Case {
  std::string selector;
  std::string family;
  std::optional<std::string> sign_in_key;
  FrameClass frame_class;
  bool opens_without_discovery;
  bool needs_hub_permission;
  bool takes_no_sign_in;
  std::string label;
  std::string kind_label = {};
  std::optional<std::string> opens_as = {};
};

constexpr FrameClass kStandard = FrameClass::standard;
constexpr auto no_key = std::nullopt;

// The remote interface asks for the same sign-in the worker would use,
// except for a camera reached at its address (checked on its own below).
SelectorFacts facts_of(const Case& c) {
  SelectorFacts f;
  f.family = c.family;
  f.sign_in_key = c.sign_in_key;
  f.remote_sign_in_key = c.sign_in_key;
  f.frame_class = c.frame_class;
  f.simulated = c.family == "simulator";
  f.opens_without_discovery = c.opens_without_discovery;
  f.needs_hub_permission = c.needs_hub_permission;
  f.takes_no_sign_in = c.takes_no_sign_in;
  f.label = c.label;
  f.kind_label = c.kind_label;
  f.opens_as = c.opens_as;
  return f;
}

void expect_cases(const camera::SourceFamilies& families, const std::vector<types::CameraInfo>& known,
                  const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const SelectorFacts got = families.describe(c.selector, known);
    EXPECT_EQ(got.to_value(), facts_of(c).to_value()) << c.selector;
    EXPECT_EQ(SelectorFacts::from_value(got.to_value()), got) << c.selector;
  }
}

}  // namespace

TEST(SelectorFacts, EachFamilyDescribesItsOwnSelectors) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  const rdv_fixtures::TempDir tmp;
  const InDirectory in_tmp(tmp.path());
  const std::string redacted = media::redact_url("rtsp://user:secret@cam/live");
  ASSERT_NE(redacted, "rtsp://user:secret@cam/live");
  expect_cases(families, {}, {
      // selector, family, sign-in key, frame class, opens directly, hub permission, no sign-in, label, kind
      {"sim:0", "simulator", no_key, kStandard, true, false, true, "sim:0"},
      {"sim:replay:clips", "simulator", no_key, kStandard, true, false, true, "sim:replay:clips"},
      {"SIM:0", "", no_key, kStandard, false, false, false, "SIM:0"},
      {"gige:192.168.1.10", "gige", no_key, kStandard, true, false, true, "gige:192.168.1.10"},
      {"gige:00112233aabb", "gige", no_key, kStandard, false, false, true, "gige:00112233aabb"},
      {"10.0.0.1", "gige", no_key, kStandard, true, false, true, "10.0.0.1"},
      {"192.168.1.256", "", no_key, kStandard, true, false, false, "192.168.1.256"},
      {"usb:2676:ba02", "", no_key, kStandard, false, false, true, "usb:2676:ba02"},
      {"onvif://cam.local/onvif/device_service", "onvif", "onvif:http://cam.local:80/onvif/device_service", kStandard,
       true, false, false, "cam.local/onvif/device_service"},
      {"ONVIF:http://cam:8080/onvif", "onvif", "onvif:http://cam:8080/onvif", kStandard, true, false, false,
       "cam:8080/onvif"},
      {"onvif://admin:pw@cam/", "onvif", no_key, kStandard, true, false, false, "cam"},
      {"rtsp://Cam:8554/live?token=t", "media", "rtsp://cam:8554/live", kStandard, true, false, false,
       "Cam:8554/live"},
      {"rtsp://user:secret@cam/live", "media", no_key, kStandard, true, false, false, "cam/live"},
      {redacted, "media", no_key, kStandard, true, false, false, "cam/live"},
      {"http://cam/mjpeg", "media", no_key, kStandard, true, false, false, "cam/mjpeg"},
      {"v4l2:/dev/video0", "media", no_key, kStandard, true, false, true, "v4l2:/dev/video0", "Webcam"},
      {"FILE:clip.mp4", "media", no_key, kStandard, true, false, true, "FILE:clip.mp4"},
      {"clip.mp4", "", no_key, kStandard, true, false, false, "clip.mp4"},
      {"scanner:sane:test:0", "scanner", no_key, FrameClass::scanner, true, false, true, "scanner:sane:test:0"},
      {"Scanner:sane:test:0", "", no_key, kStandard, false, false, false, "Scanner:sane:test:0"},
      {"hub:home/front?stream=hd", "hub", no_key, FrameClass::hub, true, true, true, "home/front", "Hub"},
      {"HUB:home/front", "hub", no_key, FrameClass::hub, true, true, true, "home/front", "Hub"},
      {"Front door", "", no_key, kStandard, false, false, false, "Front door"},
  });

  // Files named like selectors: media takes a file over a bare address,
  // while a prefix of a family's own keeps its family.
  for (const char* name : {"10.0.0.2", "clip.mp4", "hub:x", "sim:1", "Front door"}) std::ofstream(name) << "x";
  expect_cases(families, {}, {
      {"10.0.0.2", "media", no_key, kStandard, true, false, true, "10.0.0.2"},
      {"clip.mp4", "media", no_key, kStandard, true, false, false, "clip.mp4"},
      {"hub:x", "hub", no_key, FrameClass::hub, true, true, true, "x", "Hub"},
      {"sim:1", "simulator", no_key, kStandard, true, false, true, "sim:1"},
      {"Front door", "media", no_key, kStandard, true, false, false, "Front door"},
  });
}

TEST(SelectorFacts, AKnownCameraNamedByIdOrSerialLendsItsFacts) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  types::CameraInfo onvif = record("onvif://10.0.0.7/onvif/device_service", types::Transport::of("media"), "ACME-7");
  onvif.address = "10.0.0.7";
  types::CameraInfo hub = record("hub:home/porch", types::Transport::of("media"), "porch-1");
  hub.address = "hub:home/porch";
  const std::vector<types::CameraInfo> known = {
      onvif,
      record("scanner:sane:flatbed", types::Transport::of("scanner"), "SCN-1"),
      hub,
      record("gige:00112233aabb", types::Transport::of("gig_e"), "GIGE-1"),
      record("rtsp://cam/live", types::Transport::of("media"), "rtsp-1"),
  };
  const std::string onvif_key = "onvif:http://10.0.0.7:80/onvif/device_service";
  expect_cases(families, known, {
      {"ACME-7", "onvif", onvif_key, kStandard, false, false, false, "ACME-7", "", onvif.id},
      {onvif.id, "onvif", onvif_key, kStandard, true, false, false, "10.0.0.7/onvif/device_service"},

      {"SCN-1", "scanner", no_key, FrameClass::scanner, false, false, false, "SCN-1"},
      {"porch-1", "hub", no_key, kStandard, false, true, false, "porch-1", "", "hub:home/porch"},
      {"GIGE-1", "gige", no_key, kStandard, false, false, false, "GIGE-1"},
      // Media played from a record takes no saved sign-in: only a selector
      // naming the stream itself does.
      {"rtsp-1", "media", no_key, kStandard, false, false, false, "rtsp-1"},
  });

  // At its address a camera is reached but not named: a GigE address here,
  // which still may not use the ONVIF camera's saved sign-in remotely.
  const SelectorFacts at_address = families.describe("10.0.0.7", known);
  EXPECT_EQ(at_address.family, "gige");
  EXPECT_EQ(at_address.sign_in_key, std::nullopt);
  EXPECT_EQ(at_address.remote_sign_in_key, onvif_key);
  EXPECT_EQ(at_address.opens_as, std::nullopt);
  types::CameraInfo hub_at = record("hub:home/garage", types::Transport::of("media"), "garage-1");
  hub_at.address = "garage.local";
  EXPECT_TRUE(families.describe("garage.local", std::vector{hub_at}).needs_hub_permission);
}

TEST(CameraFacts, EachFamilyStatesWhatItsCamerasCanDo) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  using camera_profile::CameraKind;
  using types::Capabilities;
  struct Case {
    types::CameraInfo record;
    CameraKind kind;
    Capabilities caps;
  };
  const auto media = types::Transport::of("media");
  const Capabilities gige{.network_budget = true, .streams = true, .software_trigger = true, .machine_vision = true,
                          .network_scan = true};
  const Case cases[] = {
      {record("gige:00112233aabb", types::Transport::of("gig_e"), "G1"), CameraKind::unknown, gige},
      {record("gige:00112233aabb", types::Transport::of("gig_e"), "G1"), CameraKind::line_scan,
       {.network_budget = true, .streams = true, .software_trigger = true, .line_scan = true,
        .machine_vision = true, .network_scan = true}},
      {record("usb:2676:ba02:1", types::Transport::of("usb3"), "U1"), CameraKind::depth,
       {.streams = true, .software_trigger = true, .depth_pixels = true, .machine_vision = true}},
      {record("sim:0", types::Transport::of("simulator"), "sim:0"), CameraKind::thermal,
       {.streams = true, .thermal_pixels = true, .simulated = true}},
      {record("scanner:sane:test:0", types::Transport::of("scanner"), "test:0"), CameraKind::unknown,
       {.triggered_shots = true, .features_after_shot = true, .document_scanner = true}},
      {record("onvif:http://10.0.0.7/onvif/device_service", media, "O1"), CameraKind::unknown,
       {.streams = true, .needs_sign_in = true, .media_source = true}},
      {record("rtsp://cam/live", media, "R1"), CameraKind::unknown,
       {.streams = true, .needs_sign_in = true, .media_source = true}},
      {record("v4l2:/dev/video0", media, "v4l2:/dev/video0"), CameraKind::unknown,
       {.streams = true, .media_source = true}},
      {record("file:clip.mp4", media, ""), CameraKind::unknown, {.streams = true, .media_source = true}},
      {record("hub:home/porch", types::Transport::of("hub"), "home/porch"), CameraKind::unknown,
       {.streams = true, .media_source = true}},
  };
  for (Case c : cases) {
    c.record.profile.kind = c.kind;
    const camera::CameraFacts facts = families.describe(c.record);
    EXPECT_EQ(facts.capabilities, c.caps) << c.record.id << " " << camera_profile::kind_word(c.kind);
  }
}

TEST(CameraFacts, HubCamerasHaveTheirOwnTransportAndRecordsOfTheOldWordStillRead) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  const std::string profile = R"({"kind":"unknown","source":"unknown","evidence":[],"capabilities":[]})";
  const auto read = [&](std::string_view word) {
    return types::CameraInfo::from_slice(R"({"id":"hub:home/porch","transport":")" + std::string(word) +
                                         R"(","vendor":"go2rtc","model":"Porch","serial":"home/porch","address":"hub:home/porch","profile":)" +
                                         profile + "}");
  };
  const types::CameraInfo now = read("hub");
  EXPECT_EQ(now.transport.display(), "Hub");
  EXPECT_EQ(now.to_value().at("transport"), "hub");
  // Written before hub cameras had a word of their own.
  const types::CameraInfo before = read("media");
  for (const types::CameraInfo& record : {now, before}) {
    ASSERT_NE(families.owner(record), nullptr);
    EXPECT_EQ(families.owner(record)->facts().word, "hub") << record.transport.word();
    EXPECT_EQ(families.describe(record), families.describe(now)) << record.transport.word();
    const SelectorFacts by_serial = families.describe("home/porch", std::vector{record});
    EXPECT_EQ(by_serial.family, "hub") << record.transport.word();
    EXPECT_TRUE(by_serial.needs_hub_permission) << record.transport.word();
  }
  // A media record that is no hub camera stays media.
  EXPECT_EQ(families.owner(record("rtsp://cam/live", types::Transport::of("media"), ""))->facts().word, "media");
}

TEST(SelectorFacts, SelectorsWrittenOrTestedOutsideAFamilyAreItsOwn) {
  // Code outside the families writes selectors and tells them apart only
  // through these helpers; each must agree with what its family says.
  const camera::SourceFamilies& families = rdv_fixtures::families();
  const auto simulator = transport::simulator::family(nullptr);
  const std::pair<std::string, std::string> written[] = {
      {transport::gige::selector_at("192.168.1.10"), "gige"},
      {std::string(transport::simulator::kReplayPrefix) + "/data/clips", "simulator"},
      {simulator->facts().meant("sim1").value_or(""), "simulator"},
      {simulator->facts().meant("Pattern camera").value_or(""), "simulator"},
      {std::string(media::kFilePrefix) + "clip.mp4", "media"},
      {hubs::Selector{"home", "front door/1"}.address(), "hub"},
  };
  for (const auto& [selector, family] : written) EXPECT_EQ(families.describe(selector, {}).family, family) << selector;

  struct Told {
    std::string selector;
    bool gige, onvif;
  };
  const Told told[] = {
      {"gige:10.0.0.1", true, false},   {"GIGE:10.0.0.1", false, false}, {"10.0.0.1", false, false},
      {"onvif://cam/", false, true},    {"ONVIF:http://cam/", false, true}, {"rtsp://cam/onvif:", false, false},
  };
  for (const auto& t : told) {
    EXPECT_EQ(transport::gige::is_selector(t.selector), t.gige) << t.selector;
    EXPECT_EQ(onvif::is_source(t.selector), t.onvif) << t.selector;
    const std::string family = families.describe(t.selector, {}).family;
    if (t.gige) {
      EXPECT_EQ(family, "gige") << t.selector;
    }
    if (t.onvif) {
      EXPECT_EQ(family, "onvif") << t.selector;
    }
  }
}

TEST(SelectorFacts, MalformedFactsAreRefusedByName) {
  json::Value v = camera::SelectorFacts{}.to_value();
  v["frame_class"] = "huge";
  try {
    (void)SelectorFacts::from_value(v);
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "selector facts are malformed: unknown frame class");
  }
  v.erase("frame_class");
  EXPECT_THROW((void)SelectorFacts::from_value(v), Error);
}
