#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "camera/camera.hpp"
#include "camera/fake_families.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/temp_dir.hpp"

using namespace rudivedava;
using camera::Camera;
using fake::info;
using types::Transport;
using Strings = std::vector<std::string>;

namespace {

const types::Duration kTimeout(1000);
const std::optional<camera::Login> kLogin = camera::Login{"viewer", "s3cret"};

using fake::failure;

Strings all_calls(const fake::Families& f) {
  Strings out;
  for (auto* log : {f.simulator->log.get(), f.gige->log.get(), f.onvif->log.get(), f.scanner->log.get(),
                    f.hubs->log.get(), f.media->log.get()}) {
    out.insert(out.end(), log->calls.begin(), log->calls.end());
  }
  return out;
}

}  // namespace

TEST(CameraOpening, EachSelectorShapeReachesItsFamily) {
  const rdv_fixtures::TempDir tmp;
  const std::filesystem::path file = tmp / "rdv-open-test.mkv";
  std::ofstream(file) << "x";
  const std::vector<types::CameraInfo> known = {
      info("gige:00112233aabb", Transport::of("gig_e"), "Acme Mono", "SN-1", "192.168.1.20"),
      info("scanner:sane:flat", Transport::of("scanner"), "Known flatbed"),
      info("hub:home/door", Transport::of("media"), "Door", "door-serial", "hub:home/door?stream=sub"),
      info("media-cam", Transport::of("media"), "Capture card", "cap-1"),
  };
  struct Case {
    std::string selector;
    Strings calls;
    std::string model;  // of the opened camera's identity
  };
  const Case cases[] = {
      {"ONVIF:http://cam/onvif", {"onvif connect ONVIF:http://cam/onvif as viewer"}, "IP camera"},
      {"hub:home/porch", {"hub connect hub:home/porch"}, "Door"},
      {"sim:0", {"simulator open sim:0"}, "Pattern camera"},
      {"192.168.1.10", {"gige probe 192.168.1.10", "gige open gige:192.168.1.10"}, "Probed"},
      {"gige:192.168.1.10", {"gige probe 192.168.1.10", "gige open gige:192.168.1.10"}, "Probed"},
      {"gige:00112233aabb", {"gige open gige:00112233aabb"}, "Acme Mono"},
      {"acme mono", {"gige open gige:00112233aabb"}, "Acme Mono"},
      // Validation asks the scanner layer once; a known record is then reused.
      {"scanner:sane:flat", {"scanner info scanner:sane:flat", "scanner open scanner:sane:flat"}, "Known flatbed"},
      {"scanner:sane:other",
       {"scanner info scanner:sane:other", "scanner info scanner:sane:other", "scanner open scanner:sane:other"},
       "Flatbed"},
      {"door-serial", {"hub connect hub:home/door?stream=sub"}, "Door"},
      {"cap-1", {"media open media-cam"}, "Capture card"},
      {"rtsp://cam/live", {"media url rtsp://cam/live as viewer"}, "Stream"},
      {file.string(), {"media url " + file.string() + " as viewer"}, "Stream"},
  };
  for (const auto& c : cases) {
    fake::Families f;
    Camera cam = Camera::open_with_login(f.table(), c.selector, known, kTimeout, kLogin, rdv_fixtures::settings());
    EXPECT_EQ(all_calls(f), c.calls) << c.selector;
    EXPECT_EQ(cam.info().model, c.model) << c.selector;
  }
}

TEST(CameraOpening, FailuresOpenNothing) {
  const std::vector<types::CameraInfo> twins = {info("usb3:1", Transport::of("usb3"), "Twin", "SN"),
                                                info("usb3:2", Transport::of("usb3"), "Twin", "SN")};
  struct Case {
    std::string selector;
    std::vector<types::CameraInfo> known;
    std::string error;
  };
  const Case cases[] = {
      {"SN", twins, "camera 'SN' is ambiguous: it matches 2 cameras: usb3:1 (Twin), usb3:2 (Twin); pass a camera ID or "
                    "serial"},
      {"Lab Camera", {}, "camera 'Lab Camera' not found; run rudivedava discover to list cameras"},
      {"SIM:0", {}, "camera 'SIM:0' not found; did you mean sim:0?"},
      {"gige:1.2.3", {}, "GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10"},
  };
  for (const auto& c : cases) {
    fake::Families f;
    EXPECT_EQ(failure([&] { Camera::open_with_login(f.table(), c.selector, c.known, kTimeout, std::nullopt, rdv_fixtures::settings()); }),
              c.error)
        << c.selector;
    EXPECT_TRUE(all_calls(f).empty()) << c.selector;
  }

  // A family this build lacks is refused, not pretended.
  fake::Families f;
  const auto table = f.table_with(f.usb, fake::unbuilt::family("USB3 Vision", camera::Prefix{}, Transport::of("usb3")));
  EXPECT_EQ(failure([&] { Camera::open_with_login(table, "usb3:1", twins, kTimeout, std::nullopt, rdv_fixtures::settings()); }),
            "camera selector 'usb3:1' needs the USB3 Vision source, which this build does not include");
}

TEST(CameraOpening, UnparsableDescriptionReleasesTheBackend) {
  fake::Families f;
  f.media->state = fake::make_state();
  f.media->state->xml = "<RegisterDescription";
  std::string err = failure(
      [&] { Camera::open_with_login(f.table(), "rtsp://cam/live", {}, kTimeout, std::nullopt, rdv_fixtures::settings()); });
  EXPECT_TRUE(err.starts_with("parse camera GenICam XML: invalid GenICam XML")) << err;
  EXPECT_TRUE(f.media->state->released);
}

// Families claim by strength: an existing file outranks a GigE address,
// never a family's own prefix, and a GigE prefix outranks a media form.
TEST(CameraOpening, ClaimsOfFilesAddressesAndPrefixes) {
  const rdv_fixtures::TempDir tmp;
  struct InDirectory {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(before); }
  } in_tmp(tmp.path());
  for (const char* name : {"gige:10.0.0.9", "10.0.0.8", "sim:0"}) std::ofstream(name) << "x";
  struct Case {
    std::string selector;
    Strings calls;
  };
  const Case cases[] = {
      {"gige:10.0.0.9", {"media url gige:10.0.0.9 as viewer"}},
      {"10.0.0.8", {"media url 10.0.0.8 as viewer"}},
      {"10.0.0.7", {"gige probe 10.0.0.7", "gige open gige:10.0.0.7"}},
      {"sim:0", {"simulator open sim:0"}},
  };
  for (const auto& c : cases) {
    fake::Families f;
    Camera::open_with_login(f.table(), c.selector, {}, kTimeout, kLogin, rdv_fixtures::settings());
    EXPECT_EQ(all_calls(f), c.calls) << c.selector;
  }
  fake::Families f;
  EXPECT_EQ(failure([&] { camera::validate_selector_shape(f.table(), "gige://cam"); }),
            "GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10");
}
