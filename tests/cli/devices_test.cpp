#include "cli/devices.hpp"

#include <gtest/gtest.h>

#include "fixtures/owner.hpp"
#include "media/native.hpp"

namespace rudivedava::cli::human {
namespace {

constexpr types::Transport kGigE = types::Transport::of("gig_e");
constexpr types::Transport kMedia = types::Transport::of("media");

TEST(DeviceTable, EmptyResultsTellWhatToTryNext) {
  const std::vector<Device> none;
  EXPECT_EQ(devices_text(rdv_fixtures::families(), none, SourceKind::scanners), "No document scanners found.\n");
  const std::string onvif = devices_text(rdv_fixtures::families(), none, SourceKind::onvif);
  EXPECT_TRUE(onvif.starts_with("No ONVIF devices answered.\nDiscovery uses multicast")) << onvif;
  EXPECT_EQ(std::count(onvif.begin(), onvif.end(), '\n'), 2);
  const std::string cameras = devices_text(rdv_fixtures::families(), none, SourceKind::cameras);
  EXPECT_EQ(std::count(cameras.begin(), cameras.end(), '\n'), 4);
  EXPECT_TRUE(cameras.ends_with("Try the simulator: --camera sim:0 (or discover --simulate); other kinds: sim:line (line "
                                "scan), sim:depth, sim:microscope or sim:thermal.\n"))
      << cameras;
}

TEST(DeviceTable, CameraRows) {
  std::vector<Device> devices = devices_of(std::vector<types::CameraInfo>{
      {.id = "192.168.1.10", .transport = kGigE, .model = "Blackfly", .serial = "1234", .address = "192.168.1.10"},
      {.id = "sim:0-SIM0001", .transport = types::Transport::of("simulator"), .model = "Pattern", .serial = "SIM0001"},
      {.id = "avfoundation:1", .transport = kMedia, .model = "Capture screen 1"},
      {.id = "avfoundation:0", .transport = kMedia, .model = "FaceTime"},
      {.id = "HUB:lab/cam", .transport = kMedia, .model = "Hub camera"},
      {.id = "rtsp://admin:secret@10.0.0.9/live",
       .transport = kMedia,
       .model = "0123456789012345678901234567890123456789"}});
  // A device the listing knows nothing of is an empty line.
  devices.push_back(Device{});
  EXPECT_EQ(devices_text(rdv_fixtures::families(), devices, SourceKind::cameras),
            "ID                               TRANSPORT  MODEL                             SERIAL\n"
            "192.168.1.10                     GigE       Blackfly                          1234\n"
            "sim:0-SIM0001                    Simulator  Pattern\n"
            "avfoundation:1                   Screen     Capture screen 1\n"
            "avfoundation:0                   Webcam     FaceTime\n"
            "HUB:lab/cam                      Hub        Hub camera\n"
            "rtsp://<redacted>@10.0.0.9/live  Media      0123456789012345678901234567890…\n"
            "\n"
            "Other simulator kinds: --camera sim:line (line scan), sim:depth, sim:microscope or sim:thermal.\n");
  // Without a simulated camera in the list, nothing is added.
  const std::vector<Device> gige = {
      device_of(types::CameraInfo{.id = "192.168.1.10", .transport = kGigE, .model = "Blackfly"})};
  EXPECT_EQ(devices_text(rdv_fixtures::families(), gige, SourceKind::cameras),
            "ID            TRANSPORT  MODEL\n"
            "192.168.1.10  GigE       Blackfly\n");
}

std::string table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  EXPECT_EQ(write_table([&](std::string_view line) { text += line; }, headers, rows), std::nullopt);
  return text;
}

TEST(TableWriter, EmptyColumnsHideAndCapsOnlyLimitTheFilling) {
  const std::vector<std::string> five = {"ID", "TRANSPORT", "MODEL", "ADDRESS", "SERIAL"};
  // No SERIAL anywhere: no SERIAL column; an empty first column stays.
  EXPECT_EQ(table(five, {{"", "GigE", "Blackfly", "10.0.0.5", ""}, {"", "USB3", "Caméra", "", ""}}),
            "ID  TRANSPORT  MODEL     ADDRESS\n"
            "    GigE       Blackfly  10.0.0.5\n"
            "    USB3       Caméra\n");
  // A 60-character id is printed whole, two spaces after it; the column is 48 wide.
  const std::string long_id(60, 'i');
  EXPECT_EQ(table(five, {{long_id, "Media", "m", "", ""}, {"sim:0", "Simulator", "m", "", ""}}),
            std::string("ID") + std::string(48, ' ') + "TRANSPORT  MODEL\n" + long_id + "  Media      m\n" + "sim:0" +
                std::string(45, ' ') + "Simulator  m\n");
  // A 33-character model against the third column's cap of 32.
  const std::string model(33, 'm');
  EXPECT_EQ(table(five, {{"a", "GigE", model, "10.0.0.5", ""}, {"b", "GigE", "Caméra", "10.0.0.6", ""}}),
            "ID  TRANSPORT  MODEL" + std::string(29, ' ') + "ADDRESS\n" + "a   GigE       " + model + "  10.0.0.5\n" +
                "b   GigE       Caméra" + std::string(28, ' ') + "10.0.0.6\n");
}

TEST(TableWriter, RowsEndWithoutWhiteSpaceAndTheFirstWriteErrorStops) {
  // The last shown cell of a row is empty, or ends in Unicode white space.
  EXPECT_EQ(format_row({0, 1, 2}, {4, 4, 4}, {"a", "b", ""}), "a     b");
  EXPECT_EQ(format_row({0, 2}, {4, 9, 4}, {"a", "skipped", "c\u3000\t"}), "a     c");
  EXPECT_EQ(format_row({0}, {1}, {"Caméra\u00a0"}), "Caméra");

  int written = 0;
  const auto failed = write_table(
      [&](std::string_view) {
        if (++written == 2) throw Error("No space left on device");
      },
      {"ID", "MODEL"}, {{"a", "m"}, {"b", "m"}, {"c", "m"}});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->text(), "No space left on device");
  EXPECT_EQ(written, 2);
}

TEST(DeviceTable, OnvifRows) {
  const std::vector<Device> devices = {device_of(onvif::OnvifDevice{
      .endpoint = "http://10.0.0.5/onvif/device_service",
      .addresses = {"http://10.0.0.5/onvif/device_service", "http://u:p@10.0.1.5/onvif", "http://cam.local/onvif"},
      .scopes = {"onvif://www.onvif.org/type/video", "onvif://www.onvif.org/name/Front%20Door_Cam"}})};
  EXPECT_EQ(devices_text(rdv_fixtures::families(), devices, SourceKind::onvif),
            "ENDPOINT                              NAME            OTHER ADDRESSES\n"
            "http://10.0.0.5/onvif/device_service  Front Door Cam  http://<redacted>@10.0.1.5/onvif http://cam.local/onvif\n");
}

// The addresses besides the endpoint, one cell text each, credentials
// redacted; a device without an endpoint skips only empty addresses.
TEST(DeviceTable, OtherAddressesOfAnOnvifDevice) {
  struct Case {
    onvif::OnvifDevice device;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {{.endpoint = "http://10.0.0.5/onvif", .addresses = {"http://10.0.0.5/onvif", "http://cam.local/onvif"}},
       {"http://cam.local/onvif"}},
      {{.addresses = {"", "http://a/x", "http://admin:secret@b/x"}}, {"http://a/x", "http://<redacted>@b/x"}},
      {{.endpoint = "e"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(other_addresses(device_of(c.device)), c.cells) << c.device.endpoint;
}

TEST(DeviceTable, HostCamerasShowTheNamesTheirDriverGives) {
  const auto found =
      host_cameras(media::parse_v4l2_sources("Auto-detected sources for video4linux2,v4l2:\n* /dev/video0 [Integrated "
                                             "Camera: Integrated C]\n  /dev/video2\n"));
  EXPECT_EQ(devices_text(rdv_fixtures::families(), found, SourceKind::host_cameras),
            "ID                MODEL\n"
            "v4l2:/dev/video0  Integrated Camera: Integrated C\n"
            "v4l2:/dev/video2  /dev/video2\n");
}

}  // namespace
}  // namespace rudivedava::cli::human
