#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "camera/fake_families.hpp"
#include "camera/selector.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/temp_dir.hpp"

using namespace rudivedava;
using camera::SelectorResolution;
using fake::info;
using types::Transport;

namespace {

using fake::failure;

const char* kGigeMessage = "GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10";
const char* kControl = "camera selector must be nonempty and contain no control characters";

std::vector<std::string> ids(const std::vector<types::CameraInfo>& cameras) {
  std::vector<std::string> out;
  for (const auto& c : cameras) out.push_back(c.id);
  return out;
}

}  // namespace

TEST(CameraSelectors, ShapeChecks) {
  fake::Families f;
  const auto table = f.table();
  struct Case {
    std::string selector;
    std::string result;
  };
  const Case cases[] = {
      {"gige:", kGigeMessage},
      {"gige:00112233445g", kGigeMessage},
      {"gige:1.2.3.4.5", kGigeMessage},
      {"gige:192.168.001.1", kGigeMessage},
      {"gige:00112233AaBb", "ok"},
      {"gige:10.100.100.1", "ok"},
      {"192.168.1.256", "'192.168.1.256' is not a valid IPv4 address; use A.B.C.D or gige:A.B.C.D"},
      {"010.1.1.1", "'010.1.1.1' is not a valid IPv4 address; use A.B.C.D or gige:A.B.C.D"},
      {"1234.1.1.1", "'1234.1.1.1' is not a valid IPv4 address; use A.B.C.D or gige:A.B.C.D"},
      {"1.2.3", "ok"},
      {"192.168.1.10", "ok"},
      {"", kControl},
      {"   ", kControl},
      {"\xe2\x80\x83", kControl},
      {"cam\tera", kControl},
      {"cam\xc2\x85" "era", kControl},
      {"cam\x7f", kControl},
      {"sim:", "simulator selector needs a name, for example sim:0"},
      {"sim:0", "ok"},
      {"SIM:", "ok"},  // not a simulator selector: a name for discovery
      {"GIGE:", "ok"},
      {"ONVIF:https://cam/onvif", "ok"},
      {"rtsp://", "media URL has no host"},
      {"x://", "media URL has no host"},
      {"Lab Camera 2", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { camera::validate_selector_shape(table, c.selector); }), c.result) << c.selector;
  }
  try {
    camera::validate_selector_shape(table, "gige:");
  } catch (const Error& e) {
    EXPECT_EQ(types::error_transport_code(e), "usage");
  }
}

TEST(CameraSelectors, UnbuiltFamiliesAreRefusedAsUnsupported) {
  using fake::unbuilt::family;
  const camera::SourceFamilies unbuilt({
      family("GigE Vision", camera::Prefix{"gige:"}, Transport::of("gig_e")),
      family("ONVIF", camera::Prefix{"onvif:", true}, Transport::of("media")),
      family("document scanner", camera::Prefix{"scanner:"}, Transport::of("scanner")),
      family("simulator", camera::Prefix{"sim:"}, Transport::of("simulator")),
      std::make_shared<const fake::unbuilt::Media>(),
      family("camera hub", camera::Prefix{"hub:", true}, Transport::of("media")),
  });
  struct Case {
    std::string selector;
    std::string result;
  };
  const Case cases[] = {
      {"sim:0", "camera selector 'sim:0' needs the simulator source, which this build does not include"},
      {"scanner:sane:x", "camera selector 'scanner:sane:x' needs the document scanner source, which this build does "
                         "not include"},
      {"Onvif:http://cam", "camera selector '<redacted>' needs the ONVIF source, which this build does not include"},
      {"hub:home/door", "camera selector 'hub:home/door' needs the camera hub source, which this build does not "
                        "include"},
      {"rtsp://user:pw@cam/s", "camera selector '<redacted>' needs the media source, which this build does not "
                               "include"},
      {"gige:10.0.0.1", "camera selector 'gige:10.0.0.1' needs the GigE Vision source, which this build does not "
                        "include"},
      {"Lab Camera", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { camera::validate_selector(unbuilt, c.selector); }), c.result) << c.selector;
  }
  try {
    camera::validate_selector(unbuilt, "sim:0");
  } catch (const Error& e) {
    EXPECT_EQ(types::error_transport_code(e), "unsupported");
  }
  // A family missing from the registry altogether claims nothing.
  EXPECT_EQ(failure([&] { camera::validate_selector(camera::SourceFamilies{}, "sim:0"); }), "ok");
}

TEST(CameraSelectors, FullValidationTouchesTheHost) {
  fake::Families f;
  const auto table = f.table();
  const rdv_fixtures::TempDir tmp;
  const std::filesystem::path file = tmp / "rdv-selector-test.mkv";
  std::ofstream(file) << "x";
  struct Case {
    std::string selector;
    std::string result;
  };
  const Case cases[] = {
      {"sim:replay:missing", "no media files in missing"},
      {"sim:replay:/videos", "ok"},
      {"onvif:https://cam/onvif",
       "HTTPS ONVIF SOAP is not supported in this build; use a camera's HTTP ONVIF service endpoint (HTTPS media "
       "playback remains available through FFmpeg)"},
      {"onvif:http://cam/onvif", "ok"},
      {"hub:garage/door", "hub is not saved; add it with rudivedava hub add"},
      {"HUB:home/door", "ok"},
      {"scanner:sane:test", "ok"},
      {"missing-name.mp4", "ok"},  // no such file: a name for discovery
      {file.string(), "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { camera::validate_selector(table, c.selector); }), c.result) << c.selector;
  }
  EXPECT_EQ(f.scanner->log->calls, std::vector<std::string>{"scanner info scanner:sane:test"});
}

namespace {

// A family whose shape check parses "NAME:..." selectors into "parsed by
// NAME", and whose validation notes what it was handed; it validates the
// selectors of the families named in `validates` too.
struct ParsingFamily final : camera::SourceFamily {
  ParsingFamily(std::string name, std::vector<std::string> validates = {})
      : name(std::move(name)), validates(std::move(validates)) {}
  camera::Claim claims(std::string_view selector, camera::Step step) const override {
    if (selector.starts_with(name + ":")) return camera::Claim::own;
    for (const auto& other : validates)
      if (step == camera::Step::validate && selector.starts_with(other + ":")) return camera::Claim::own;
    return camera::Claim::none;
  }
  std::shared_ptr<const void> parse_shape(std::string_view selector) const override {
    ++parses;
    if (selector.size() == name.size() + 1) throw Error::usage(name + " selector needs a name");
    return std::make_shared<const std::string>("parsed by " + name);
  }
  std::optional<json::Value> checked(const camera::CheckedSelector& shaped) const override {
    const auto* parsed = static_cast<const std::string*>(shaped.parsed_by(*this));
    handed.push_back(parsed ? *parsed : "the text " + shaped.text());
    return json::Value(shaped.text());
  }
  camera::Connection open(const types::CameraInfo&, const camera::OpenRequest&) const override {
    throw Error("not opened here");
  }

  std::string name;
  std::vector<std::string> validates;
  mutable int parses = 0;
  mutable std::vector<std::string> handed;
};

}  // namespace

// The shape check's parse reaches the validation of the family that made
// it, and only that family's; a validated selector is not validated again.
TEST(CameraSelectors, AFamilyValidatesFromItsOwnShapeParse) {
  const auto p = std::make_shared<ParsingFamily>("p", std::vector<std::string>{"q"});
  const auto q = std::make_shared<ParsingFamily>("q");
  const camera::SourceFamilies families({p, q});

  const camera::CheckedSelector checked = camera::check_selector(families, "p:1");
  EXPECT_TRUE(checked.validated());
  EXPECT_EQ(checked.read(), json::Value("p:1"));
  (void)camera::check_selector(families, checked);
  EXPECT_EQ(p->parses, 1);
  EXPECT_EQ(p->handed, std::vector<std::string>{"parsed by p"});

  const camera::CheckedSelector shaped = camera::check_selector_shape(families, "q:1");
  EXPECT_FALSE(shaped.validated());
  EXPECT_FALSE(shaped.read().has_value());
  (void)camera::check_selector(families, shaped);
  EXPECT_EQ(q->parses, 1);
  EXPECT_EQ(p->handed, (std::vector<std::string>{"parsed by p", "the text q:1"}));

  EXPECT_EQ(failure([&] { (void)camera::check_selector(families, "p:"); }), "p selector needs a name");
  EXPECT_EQ(p->handed.size(), 2u);
}

TEST(CameraSelectors, ExplicitAndMediaPathPredicates) {
  fake::Families f;
  const auto table = f.table();
  const rdv_fixtures::TempDir tmp;
  const std::filesystem::path file = tmp / "rdv-explicit-test";
  std::ofstream(file) << "x";
  struct Case {
    std::string selector;
    bool explicit_;
    bool media_path;
    bool no_discovery;
  };
  const Case cases[] = {
      {"sim:0", true, false, false},         {"gige:x", true, false, false},
      {"10.0.0.1", true, false, false},      {"10.0.0.256", false, false, true},
      {"a://b", true, true, true},           {"scanner:x", true, false, false},
      {"OnVif:x", true, false, false},       {"Hub:x", true, false, false},
      {"v4l2:0", true, false, false},        {file.string(), true, true, true},
      {"clip.MKV", false, true, true},       {".mp4", false, false, false},
      {"..", false, false, false},           {"Lab Cam", false, false, false},
      {"scanner", false, false, false},      {"dir\\x", false, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camera::is_explicit_selector(table, c.selector), c.explicit_) << c.selector;
    EXPECT_EQ(camera::looks_like_media_path(c.selector), c.media_path) << c.selector;
    EXPECT_EQ(camera::needs_no_discovery(c.selector), c.no_discovery) << c.selector;
  }
}

TEST(CameraSelectors, Resolution) {
  fake::Families f;
  const auto table = f.table();
  const std::vector<types::CameraInfo> cams = {
      info("gige:00112233aabb", Transport::of("gig_e"), "Acme Mono Cam 5", "SN-1", "192.168.1.20"),
      info("usb3:42", Transport::of("usb3"), "Acme Color", "SN-1"),
      info("usb3:43", Transport::of("usb3"), "AB Camera", "SN-3"),
      info("hub:home/door", Transport::of("media"), "Door", "hub-serial"),
      info("scanner:sane:flat", Transport::of("scanner"), "Mono Cam Scanner", "SN-9"),
  };
  auto resolve = [&](std::string_view s) { return camera::resolve_selector(table, s, cams).outcome; };

  auto exact = resolve("192.168.1.20");
  ASSERT_TRUE(std::holds_alternative<SelectorResolution::Exact>(exact));
  EXPECT_EQ(std::get<SelectorResolution::Exact>(exact).camera.id, "gige:00112233aabb");
  auto shared = resolve("SN-1");
  ASSERT_TRUE(std::holds_alternative<SelectorResolution::Ambiguous>(shared));
  EXPECT_EQ(ids(std::get<SelectorResolution::Ambiguous>(shared).cameras),
            (std::vector<std::string>{"gige:00112233aabb", "usb3:42"}));

  struct Case {
    const char* selector;
    const char* id;     // null: not Matched
    const char* field;
  };
  const Case cases[] = {
      {"acme color", "usb3:42", "model"},
      {"00112233AABB", "gige:00112233aabb", "name"},
      {"USB3:43", "usb3:43", "name"},
      {"sn-3", "usb3:43", "name"},
      {"mono cam", "gige:00112233aabb", "model"},  // the scanner takes no part in the words stage
      {"cam mono", nullptr, nullptr},
      {"ab", nullptr, nullptr},     // two characters: no words stage
      {"door", nullptr, nullptr},   // hub cameras are matched only exactly
      {"sim:9", nullptr, nullptr},  // explicit
      {"  ", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = resolve(c.selector);
    if (!c.id) {
      EXPECT_TRUE(std::holds_alternative<SelectorResolution::Unresolved>(r)) << c.selector;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SelectorResolution::Matched>(r)) << c.selector;
    EXPECT_EQ(std::get<SelectorResolution::Matched>(r).camera.id, c.id) << c.selector;
    EXPECT_EQ(std::get<SelectorResolution::Matched>(r).field, c.field) << c.selector;
  }
  auto words = resolve("Acme");
  ASSERT_TRUE(std::holds_alternative<SelectorResolution::Ambiguous>(words));
  EXPECT_EQ(std::get<SelectorResolution::Ambiguous>(words).cameras.size(), 2u);
}

TEST(CameraSelectors, NotMatchedMessages) {
  fake::Families f;
  const auto table = f.table();
  const std::vector<types::CameraInfo> cams = {
      info("gige:00112233aabb", Transport::of("gig_e"), "Acme Mono", "SN-1"),
      info("usb3:Lab Cam", Transport::of("usb3"), "Lab", "SN-2"),
      info("rtsp://admin:pw@cam/live", Transport::of("media"), "Stream", "s"),
  };
  auto message = [&](std::string_view s, std::span<const types::CameraInfo> cameras,
                     std::span<const types::CameraInfo> matches = {}) {
    return camera::selector_not_matched(table, s, cameras, matches).text();
  };
  EXPECT_EQ(message("SN-1", cams, std::span(cams).first(2)),
            "camera 'SN-1' is ambiguous: it matches 2 cameras: gige:00112233aabb (Acme Mono), usb3:Lab Cam (Lab); "
            "pass a camera ID or serial");
  std::vector<types::CameraInfo> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(info("usb3:" + std::to_string(i), Transport::of("usb3"), "M"));
  EXPECT_EQ(message("M", seven, seven),
            "camera 'M' is ambiguous: it matches 7 cameras: usb3:0 (M), usb3:1 (M), usb3:2 (M), usb3:3 (M), usb3:4 "
            "(M), ...; pass a camera ID or serial");

  struct Case {
    const char* selector;
    std::string message;
  };
  const Case cases[] = {
      // The suggestion of the family the name looks like.
      {"Pattern Camera", "camera 'Pattern Camera' not found; did you mean sim:0?"},
      {"videos/clip.mp4", "file not found: videos/clip.mp4"},
      {"rtsp://bob:secret@cam/x", "file not found: rtsp://<redacted>@cam/x"},
      {"acme mon", "camera 'acme mon' not found; did you mean gige:00112233aabb? Run rudivedava discover to list "
                   "cameras"},
      {"Lab Cma", "camera 'Lab Cma' not found; did you mean 'usb3:Lab Cam'? Run rudivedava discover to list cameras"},
      {"zzzzzz", "camera 'zzzzzz' not found. Found: gige:00112233aabb, usb3:Lab Cam, rtsp://<redacted>@cam/live; run "
                 "rudivedava discover to list cameras"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.selector, cams), c.message) << c.selector;
  EXPECT_EQ(message("sim:x", {}), "camera 'sim:x' not found; run rudivedava discover to list cameras");
  EXPECT_EQ(message("zzzzzz", seven),
            "camera 'zzzzzz' not found. Found: usb3:0, usb3:1, usb3:2, usb3:3, usb3:4, ...; run rudivedava discover "
            "to list cameras");
}

TEST(CameraDiscovery, MergesTransportsAndWarnsForTheOnesThatFail) {
  fake::Families f;
  auto meet = std::make_shared<fake::Rendezvous>(4);
  f.gige->rendezvous = f.onvif->rendezvous = f.scanner->rendezvous = f.media->rendezvous = meet;
  f.gige->found = {info("gige:b", Transport::of("gig_e"), "Line Scan 2k"), info("gige:a", Transport::of("gig_e"), "GigE A")};
  f.onvif->fails = true;
  f.scanner->found = {info("scanner:sane:flat", Transport::of("scanner"), "Flatbed")};
  f.usb->found = {info("usb3:1", Transport::of("usb3"), "U"), info("gige:a", Transport::of("usb3"), "duplicate")};
  f.media->devices = json::parse(
      R"({"devices":[{"id":"v4l2:/dev/video0","name":"Webcam","backend":"v4l2"},{"id":5},"x",)"
      R"({"id":"v4l2:/dev/video1","name":7}]})");
  f.hubs->result.cameras = {info("hub:home/door", Transport::of("media"), "Door"),
                            info("hub:home/door", Transport::of("media"), "Door again")};
  f.hubs->result.warnings = {"Hub garage: connection refused"};
  camera::Discovery d = [&] {
    rdv_fixtures::ScopedEnv session("RUDIVEDAVA_SESSION_DIR", "/session/dir");
    return camera::discover_with(f.table(), types::Duration(500), true, true, rdv_fixtures::settings());
  }();

  EXPECT_EQ(ids(d.cameras), (std::vector<std::string>{"gige:a", "gige:b", "scanner:sane:flat", "sim:0", "usb3:1",
                                                       "v4l2:/dev/video0", "v4l2:/dev/video1", "hub:home/door",
                                                       "hub:home/door"}));
  EXPECT_EQ(d.cameras[0].model, "GigE A");  // GigE comes before USB in the merge order
  EXPECT_EQ(d.cameras[5].model, "Webcam");
  EXPECT_EQ(d.cameras[5].serial, "v4l2:/dev/video0");
  EXPECT_EQ(d.cameras[5].address, "v4l2:/dev/video0");
  EXPECT_EQ(d.cameras[5].transport, Transport::of("media"));
  EXPECT_EQ(d.cameras[6].model, "Host camera");
  EXPECT_EQ(d.cameras[1].profile.kind, camera_profile::CameraKind::line_scan);
  EXPECT_EQ(d.cameras[2].profile.kind, camera_profile::CameraKind::document_scanner);
  EXPECT_EQ(d.warnings, (std::vector<std::string>{"ONVIF discovery: WS-Discovery: no multicast route",
                                                  "Hub garage: connection refused"}));
  EXPECT_EQ(f.hubs->log->calls, std::vector<std::string>{"hubs in /session/dir"});
}

// Host-camera discovery that fails or ends abnormally costs only its own
// cameras and says so with its label.
TEST(CameraDiscovery, NativeCameraFailuresWarnWithTheirLabel) {
  fake::Families f;
  f.gige->found = {info("gige:a", Transport::of("gig_e"), "GigE A")};
  f.media->fails = true;
  camera::Discovery failed = camera::discover_with(f.table(), types::Duration(100), false, false, rdv_fixtures::settings());
  EXPECT_EQ(ids(failed.cameras), std::vector<std::string>{"gige:a"});
  EXPECT_EQ(failed.warnings,
            std::vector<std::string>{"Native camera discovery: camera list helper: exited with status 1"});

  f.media->fails = false;
  f.media->crashes = true;
  camera::Discovery stopped = camera::discover_with(f.table(), types::Duration(100), false, false, rdv_fixtures::settings());
  EXPECT_EQ(ids(stopped.cameras), std::vector<std::string>{"gige:a"});
  EXPECT_EQ(stopped.warnings, std::vector<std::string>{"Native camera discovery worker stopped"});
}

TEST(CameraDiscovery, WorkerEndsAndMissingFamilies) {
  fake::Families f;
  f.scanner->crashes = true;
  f.usb->fails = true;
  f.media->devices = json::Value::array();  // an unexpected shape yields nothing and no warning
  auto table = f.table_with(f.onvif, fake::unbuilt::family("ONVIF", camera::Prefix{"onvif:", true}, Transport::of("media")));
  rdv_fixtures::ScopedEnv no_session("RUDIVEDAVA_SESSION_DIR", std::nullopt);
  camera::Discovery d = camera::discover_with(table, types::Duration(100), false, true, rdv_fixtures::settings());
  EXPECT_TRUE(d.cameras.empty());
  EXPECT_EQ(d.warnings, (std::vector<std::string>{"Scanner discovery worker stopped",
                                                  "USB discovery: open /dev/bus/usb/001/004: permission denied"}));
  EXPECT_EQ(f.hubs->log->calls, std::vector<std::string>{"hubs in /default/state"});

  // Without a state directory the hubs are skipped, and their warning still
  // comes after the other transports'.
  f.default_state_dir = nullptr;
  table = f.table_with(f.onvif, fake::unbuilt::family("ONVIF", camera::Prefix{"onvif:", true}, Transport::of("media")));
  camera::Discovery no_dir = camera::discover_with(table, types::Duration(100), false, true, rdv_fixtures::settings());
  EXPECT_EQ(no_dir.warnings,
            (std::vector<std::string>{"Scanner discovery worker stopped",
                                      "USB discovery: open /dev/bus/usb/001/004: permission denied",
                                      "Hub discovery: no private state directory is known; set RUDIVEDAVA_SESSION_DIR"}));

  camera::Discovery none = camera::discover_with(camera::SourceFamilies{}, types::Duration(100), true, true, rdv_fixtures::settings());
  EXPECT_TRUE(none.cameras.empty());
  EXPECT_TRUE(none.warnings.empty());
}
