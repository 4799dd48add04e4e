// The advice a user gets when an ONVIF camera is given in the wrong form,
// followed as it is written, against the virtual camera of simulate run.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "executable.hpp"
#include "fixtures/closed_port.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

// The text after `marker` up to the next space or the end of its line.
std::string word_after(const std::string& text, const std::string& marker) {
  auto at = text.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return text.substr(at, text.find_first_of(" \n", at) - at);
}

TEST_F(Executable, OnvifAdviceNamesAnAddressThatWorksAsWritten) {
  // What is under test is the advice, not speed: a time-out that a loaded
  // machine cannot exhaust.
  const std::vector<std::string> patient = {"--timeout-ms", "10000"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), patient.begin(), patient.end());
    return run(std::move(args));
  };
  process::Child camera = start({"--json", "simulate", "run", "--rtsp-port", "0", "--onvif-port", "0", "--gige-port", "0"});
  const std::string line = first_line(camera);
  ASSERT_FALSE(line.empty()) << read_all(camera.err);
  const std::string service = json::parse(line)["result"]["onvif"].get<std::string>();  // http://127.0.0.1:P/onvif/device_service
  const std::string authority = service.substr(7, service.find('/', 7) - 7);

  // The device service given as a stream: the hint keeps its port and holds
  // no placeholder, and the address it names captures.
  Outcome wrong = with({"--direct", "-c", service, "capture", "-o", dir_ + "/a.png"});
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(wrong.err.find("<redacted>"), std::string::npos) << wrong.err;
  const std::string selector = word_after(wrong.err, "or use ");
  EXPECT_EQ(selector, "onvif://" + authority + "/onvif/device_service") << wrong.err;
  Outcome right = with({"--direct", "-c", selector, "capture", "-o", dir_ + "/b.png"});
  EXPECT_EQ(right.status, 0) << right.err;

  // A bare HOST:PORT for onvif resolve: the refusal names the resolve forms
  // and the command to run, which then lists the camera's stream.
  Outcome bare = with({"onvif", "resolve", authority});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err.find("onvif:http://"), std::string::npos) << bare.err;
  const std::string endpoint = word_after(bare.err, "for example: rudivedava onvif resolve ");
  EXPECT_EQ(endpoint, service) << bare.err;
  Outcome resolved = with({"--json", "onvif", "resolve", endpoint});
  EXPECT_EQ(resolved.status, 0) << resolved.err;

  // Nothing listening: said as such, once.
  const std::string closed = "http://127.0.0.1:" + std::to_string(rdv_fixtures::closed_port()) + "/onvif/device_service";
  Outcome refused = with({"onvif", "resolve", closed});
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(refused.err, "rudivedava: cannot reach the ONVIF device service at " + closed +
                             ": Connection refused; check the address and port, and that the camera's ONVIF service "
                             "is turned on\n");

  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
