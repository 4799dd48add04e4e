// Captures from the virtual RTSP camera of simulate run, straight and
// through its ONVIF device, with the default time-out, as a user tries it
// first.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

std::string head_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(8, '\0');
  in.read(bytes.data(), 8);
  return bytes;
}

TEST_F(Executable, AClientJoiningTheVirtualRtspCameraGetsAPictureAtOnce) {
  // The default preset: 1280x720 H.264 at 15 frames/s, one key frame a second.
  process::Child camera = start({"--json", "simulate", "run", "--rtsp-port", "0", "--onvif-port", "0", "--gige-port", "0"});
  const std::string line = first_line(camera);
  ASSERT_FALSE(line.empty()) << read_all(camera.err);
  const json::Value ready = json::parse(line)["result"];
  const std::string rtsp = ready["rtsp"].get<std::string>();
  std::string onvif = ready["onvif"].get<std::string>();
  ASSERT_TRUE(onvif.starts_with("http://")) << onvif;
  onvif = "onvif://" + onvif.substr(7, onvif.find('/', 7) - 7);

  // Each capture joins at a different point between key frames.
  int n = 0;
  for (const std::string& source : {rtsp, rtsp, rtsp, onvif}) {
    const std::string file = dir_ + "/shot-" + std::to_string(++n) + ".png";
    Outcome shot = run({"--direct", "-c", source, "capture", "-o", file});
    EXPECT_EQ(shot.status, 0) << source << ": " << shot.err;
    EXPECT_EQ(head_of(file), "\x89PNG\r\n\x1a\n") << source;
  }

  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
