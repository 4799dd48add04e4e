// The program's own registry: each selector form reaches the family that
// owns it, a record opens through its owner, an existing file is media, and
// the stored transport words are those of the registered families.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "camera/camera.hpp"
#include "camera/selector.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "sources/sources.hpp"

using namespace rudivedava;

namespace {

std::string failure(auto&& fn) { return rdv_fixtures::error_of(fn, "ok"); }

types::CameraInfo record(std::string id, types::Transport transport, std::string serial) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = transport;
  c.serial = std::move(serial);
  return c;
}

}  // namespace

constexpr std::string_view kOnvifForms =
    "ONVIF source must be onvif:http://HOST[:PORT]/PATH, onvif:https://HOST[:PORT]/PATH or "
    "onvif://HOST[:PORT][/PATH]";

TEST(SourceRegistry, EachSelectorFormReachesItsFamily) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  struct Case {
    const char* selector;
    std::string shape;       // of validate_selector_shape
    std::string validation;  // of validate_selector
    bool explicit_;
  };
  const std::string gige = "GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10";
  const Case cases[] = {
      {"gige:1.2.3", gige, gige, true},
      {"gige:", gige, gige, true},
      {"gige:00112233445g", gige, gige, true},
      {"gige:192.168.001.1", gige, gige, true},
      {"gige:00112233aabb", "ok", "ok", true},
      {"gige:00112233AaBb", "ok", "ok", true},
      {"gige:10.100.100.1", "ok", "ok", true},
      {"10.0.0.1", "ok", "ok", true},
      {"192.168.1.256", "'192.168.1.256' is not a valid IPv4 address; use A.B.C.D or gige:A.B.C.D",
       "'192.168.1.256' is not a valid IPv4 address; use A.B.C.D or gige:A.B.C.D", false},
      {"sim:", "simulator selector needs a name, for example sim:0",
       "simulator selector needs a name, for example sim:0", true},
      {"sim:replay:/nonexistent/rdv", "ok", "cannot inspect simulation source /nonexistent/rdv: No such file or directory",
       true},
      {"rdv://cam", "unsupported media protocol rdv", "unsupported media protocol rdv", true},
      {"v4l2:/dev/video0", "ok", "ok", true},
      {"ONVIF:http://cam/onvif", "ok", "ok", true},
      {"onvif:ftp://cam/", std::string(kOnvifForms), std::string(kOnvifForms), true},
      {"scanner:sane:test", "ok", "ok", true},
      {"scanner:twain:x", "scanner selector must be scanner:sane:DEVICE, for example scanner:sane:test:0",
       "scanner selector must be scanner:sane:DEVICE, for example scanner:sane:test:0", true},
      {"Hub:home/door?stream=hd", "hub stream must be auto, mjpeg, snapshot or rtsp",
       "hub stream must be auto, mjpeg, snapshot or rtsp", true},
      {"Lab Camera", "ok", "ok", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { camera::validate_selector_shape(families, c.selector); }), c.shape) << c.selector;
    EXPECT_EQ(failure([&] { camera::validate_selector(families, c.selector); }), c.validation) << c.selector;
    EXPECT_EQ(camera::is_explicit_selector(families, c.selector), c.explicit_) << c.selector;
  }
}

TEST(SourceRegistry, OpensThroughTheOwnerOfTheRecord) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  const types::Duration timeout = std::chrono::seconds(2);
  camera::Camera sim = camera::Camera::open_with_login(families, "sim:0", {}, timeout, std::nullopt, rdv_fixtures::settings());
  EXPECT_EQ(sim.info().id, "sim:0");
  EXPECT_EQ(sim.info().transport, types::Transport::of("simulator"));

  // A known hub camera belongs to the hubs, whether its record has the hub
  // transport or was written as media before hub cameras had their own:
  // it is opened through its saved hub.
  const rdv_fixtures::TempDir state;
  const rdv_fixtures::ScopedEnv session("RUDIVEDAVA_SESSION_DIR", state.path().string());
  for (const auto transport : {types::Transport::of("hub"), types::Transport::of("media")}) {
    const std::vector<types::CameraInfo> known = {record("hub:home/door", transport, "door-1"),
                                                  record("usb3:7", types::Transport::of("usb3"), "u-7")};
    EXPECT_EQ(failure([&] {
                camera::Camera::open_with_login(families, "door-1", known, timeout, std::nullopt, rdv_fixtures::settings());
              }),
              "hub home not found; list hubs with `rudivedava hub list`")
        << transport.word();
  }
}

// An existing file is checked as media even when its name reads like a
// GigE address, while the same name without the file is a GigE selector.
TEST(SourceRegistry, AnExistingFileIsCheckedAsMedia) {
  const camera::SourceFamilies& families = rdv_fixtures::families();
  const rdv_fixtures::TempDir tmp;
  struct InDirectory {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(before); }
  } in_tmp(tmp.path());
  EXPECT_EQ(failure([&] { camera::validate_selector(families, "gige:10.0.0.9"); }), "ok");
  std::ofstream("gige:10.0.0.9") << "x";
  EXPECT_EQ(failure([&] { camera::validate_selector(families, "gige:10.0.0.9"); }), "unsupported media protocol gige");
}

// Records are read far below the families, so the words they read are kept
// with the transport; every one of them is the transport of a family this
// program registers, and every family's transport is one of them.
TEST(SourceRegistry, TheStoredTransportWordsAreThoseOfTheRegisteredFamilies) {
  std::vector<std::string_view> registered;
  for (const auto& family : rdv_fixtures::families().all()) {
    if (const auto& transport = family->facts().transport) registered.push_back(transport->word());
  }
  std::vector<std::string_view> stored(types::Transport::kWords.begin(), types::Transport::kWords.end());
  std::sort(registered.begin(), registered.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(registered, stored);
}
