// What the connect field says connecting will try, and the labels of host
// capture devices and camera choices.
#include "gui/features/connect_bar/field/plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/connect_bar/field/probe.hpp"
#include "gui/format/format.hpp"

namespace rudivedava::gui {
namespace {

// Builds a camera with its address left empty, so a test that needs one sets it afterwards. The
// transport defaults to gig_e, so webcam, screen and hub cases have to pass media themselves.
types::CameraInfo camera(std::string id, std::string vendor, std::string model, std::string serial,
                         types::Transport transport = types::Transport::of("gig_e")) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.vendor = std::move(vendor);
  c.model = std::move(model);
  c.serial = std::move(serial);
  c.transport = transport;
  return c;
}

TEST(ConnectPlan, FirstRuleThatAppliesGivesTheLine) {
  // Each entry serves particular cases: the two hub cameras have escaped ids (%20, %2F) for
  // matching encoded text, and the third is found by typing its serial, 21900001.
  const std::vector<types::CameraInfo> known = {
      camera("hub:home/front%20door", "Home Assistant", "Front Door", "fd-1"),
      camera("hub:home/a%2Fb", "Frigate", "Yard", "y-1"),
      camera("gige:192.168.1.20", "Basler", "acA1300", "21900001"),
  };
  struct Case {
    const char* text;
    // Handed in by the case rather than read from disk: no clip.mp4 is created here, yet the same
    // text gives the video file line with a_file and no line with not_probed.
    FileState file;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", FileState::a_file, std::nullopt},
      {"onvif:http://user@cam.local:8080/onvif/device_service", FileState::not_probed, "Will try ONVIF at cam.local:8080"},
      {"ONVIF:http://cam.local/onvif", FileState::not_probed, "Will try ONVIF at cam.local"},
      {"hub:", FileState::not_probed, "Hub cameras look like hub:NAME/CAMERA"},
      {"hub:home", FileState::not_probed, "Hub cameras look like hub:NAME/CAMERA"},
      // The camera part is compared in its encoded form, options left out.
      {"hub:home/front%20door?stream=mjpeg&fps=2", FileState::not_probed, "Will open Front Door from Home Assistant hub home"},
      {"Hub:home/a%2fb", FileState::not_probed, "Will open Yard from Frigate hub home"},
      {"hub:home/back%20door", FileState::not_probed, "Will try back door on hub home"},
      {"sim:replay:/tmp/clip.mp4", FileState::not_probed, "Will loop the test file or folder as a simulated camera"},
      {"sim:0", FileState::not_probed, "Will try a simulated camera"},
      {"scanner:sane:test:0", FileState::not_probed, "Will try a document scanner"},
      {"rtsp://admin:pw@10.0.0.5:554/stream/1/", FileState::not_probed, "Will try RTSP at 10.0.0.5:554/stream/1"},
      {"file:///tmp/clip.mp4", FileState::not_probed, "Will try the video file"},
      {"avfoundation:0", FileState::not_probed, "Will try a webcam"},
      {"V4L2:/dev/video0", FileState::not_probed, "Will try a webcam"},
      {"clip.mp4", FileState::a_file, "Will try the video file"},
      {"gige:192.168.1.20", FileState::not_probed, "Will try GigE Vision at 192.168.1.20"},
      {"gige:gige:10.0.0.1", FileState::not_probed, "Will try GigE Vision at 10.0.0.1"},
      {"192.168.1.20", FileState::not_a_file, "Will try GigE Vision at 192.168.1.20"},
      // A file of the typed name comes before an address, not before a
      // family's own prefix.
      {"192.168.1.20", FileState::a_file, "Will try the video file"},
      {"gige:10.0.0.1", FileState::a_file, "Will try the video file"},
      {"sim:0", FileState::a_file, "Will try a simulated camera"},
      {"192.168.1.256", FileState::not_a_file, std::nullopt},
      {"192.168.01.2", FileState::not_a_file, std::nullopt},
      // Three dotted numbers are no address: the known cameras, then nothing.
      {"10.0.1", FileState::not_a_file, std::nullopt},
      {"21900001", FileState::not_a_file, "Will try acA1300 · S/N 21900001"},
      {"clip.mp4", FileState::not_probed, std::nullopt},
  };
  // The failure message prints the text alone, so for texts listed twice, such as `sim:0`, the
  // expected line tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(connect_plan_text(c.text, known, c.file, rdv_fixtures::families()), c.want) << c.text;
}

TEST(LocalDevices, KindsAndLabels) {
  using T = types::Transport;
  const auto& families = rdv_fixtures::families();
  // The kind depends on id, name and transport together. This camera and the last one below share
  // name and transport, and only the rtsp id makes that one not local.
  EXPECT_EQ(local_device_kind(camera("avfoundation:1", "", "Capture screen 0", "", T::of("media")), families),
            LocalKind::screen);
  EXPECT_EQ(local_device_kind(camera("v4l2:/dev/video0", "", "HD Webcam", "", T::of("media")), families),
            LocalKind::webcam);
  // Same id and name as the webcam above: the gig_e transport alone rules it out.
  EXPECT_EQ(local_device_kind(camera("v4l2:/dev/video0", "", "HD Webcam", "", T::of("gig_e")), families),
            LocalKind::not_local);
  EXPECT_EQ(local_device_kind(camera("rtsp://h/x", "", "Capture screen 0", "", T::of("media")), families),
            LocalKind::not_local);

  // No transport is passed here, so the id's prefix decides whether there is a label at all. What
  // follows the prefix is shown when it is a number (`avfoundation:1` gives #1) or a device path;
  // an empty rest or a `video=` name gives "this computer" instead.
  const std::tuple<const char*, const char*, std::optional<std::string>> labels[] = {
      {"avfoundation:1", "Capture screen 0", "#1 · Screen"},
      {"avfoundation:0", "FaceTime HD Camera", "#0 · Webcam"},
      {"dshow:video=Integrated Camera", "Integrated Camera", "Webcam · this computer"},
      {"v4l2:", "HD Webcam", "Webcam · this computer"},
      {"v4l2:/dev/video2", "HD Webcam", "/dev/video2 · Webcam"},
      {"rtsp://host/x", "HD Webcam", std::nullopt},
  };
  for (const auto& [id, name, want] : labels) EXPECT_EQ(local_camera_label(id, name), want) << id;
}

TEST(LocalDevices, ChoiceDetailLines) {
  const auto& families = rdv_fixtures::families();
  auto webcam = camera("v4l2:/dev/video0", "", "HD Webcam", "", types::Transport::of("media"));
  EXPECT_EQ(welcome_choice_label(webcam, families), "/dev/video0 · Webcam");
  auto gige = camera("gige:10.0.0.7", "Basler", "acA1300", "21900001");
  EXPECT_EQ(welcome_choice_label(gige, families), "S/N 21900001 · GigE");
  // The serial is still set, so this shows that an address takes its place in the label.
  gige.address = "10.0.0.7";
  EXPECT_EQ(welcome_choice_label(gige, families), "10.0.0.7 · GigE");
  auto hub = camera("hub:home/porch", "Home Assistant", "Porch", "porch", types::Transport::of("media"));
  EXPECT_EQ(welcome_choice_label(hub, families), "S/N porch · Home Assistant") << "a hub camera's vendor names its hub";
  auto bare = camera("gige:10.0.0.9", "Basler", "acA1300", "");
  // The expected text is built with camera_label, so this checks that the label falls back to the
  // id's own wording without fixing that wording here.
  EXPECT_EQ(welcome_choice_label(bare, families), format::camera_label(families, bare.id) + " · GigE")
      << "neither address nor serial: the id tells it";
}

TEST(FileProbe, AnswersForTheTextExactlyAsTyped) {
  rdv_fixtures::TempDir dir;
  // The trailing space is part of the file's name. A check that trimmed its text would look for
  // `clip.mp4`, which doesn't exist, and answer false.
  const auto padded = (dir.path() / "clip.mp4 ").string();
  // The temporary stream closes at the end of this statement, so the file is written before any
  // probe runs.
  std::ofstream(padded) << "x";
  runtime::Threads workers;
  const std::pair<std::string, bool> cases[] = {
      {padded, true},
      {padded.substr(0, padded.size() - 1), false},  // the name without its space
      {dir.path().string(), false},                  // a folder is no file
      {padded + std::string(1, '\0') + "x", false},
  };
  // The answer as handed to the receiver, once it is in.
  const auto probe = [&](const std::string& text) {
    auto [tx, rx] = jobs::OneShot<bool>::make();
    // The optional keeps "no answer" (nullopt) apart from "not a file" (false).
    std::promise<std::optional<bool>> got;
    auto answer = got.get_future();
    // Registered before the sender is handed over, so the receiver is in place before an answer
    // can come. The callback holds `got` by reference, so this lambda must not return before it
    // has run.
    rx.on_ready([&got](std::optional<bool> is_file) { got.set_value(is_file); });
    sidebar::probe_file(workers, text, std::move(tx));
    // Blocks until the callback has run. There is no timeout: a probe that neither answers nor
    // gives up its sender would hang the test.
    return answer.get();
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(probe(text), std::optional(want)) << text;
  // Has to come after the table above, whose rows need running workers. The file still exists, so
  // the missing answer below comes from the stopped workers and not from the path.
  workers.stop();
  EXPECT_EQ(probe(padded), std::nullopt) << "a worker that never started ends the check without an answer";
}

}  // namespace
}  // namespace rudivedava::gui
