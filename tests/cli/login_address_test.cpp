// Which camera an ONVIF id or serial given to login add and remove with
// --session names: looked up in the session's discovered devices first,
// then among its connected cameras, ONVIF cameras only.

#include <gtest/gtest.h>

#include "cli/cli_parse.hpp"
#include "cli/fake_session.hpp"
#include "cli/login/login.hpp"
#include "error/error.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::cli::login {
namespace {

using namespace std::chrono_literals;

types::CameraInfo camera(std::string id, types::Transport transport, std::string serial) {
  types::CameraInfo info;
  info.id = std::move(id);
  info.transport = transport;
  info.serial = std::move(serial);
  return info;
}

TEST(LoginAddress, AnOnvifSerialOrIdResolvesAmongTheSessionsDiscoveredDevices) {
  SessionDir dir;
  FakeSession bench("bench", [](const Received& r) -> json::Value {
    if (r.op != "status") return json::Value::object();
    session::SessionSnapshot s;
    // A non-ONVIF device with the serial comes first and is passed over.
    s.devices = {camera("gige:00-11-22-33-44-55", types::Transport::of("gig_e"), "SN-7"),
                 camera("onvif://10.0.0.7:8080", types::Transport::of("media"), "SN-7"),
                 camera("onvif://10.0.0.8:80", types::Transport::of("media"), "SN-8")};
    session::CameraSnapshot connected;
    connected.info = camera("onvif://10.0.0.9:80", types::Transport::of("media"), "SN-9");
    s.cameras.push_back(connected);
    // Connected under a serial that a discovered device also has.
    session::CameraSnapshot twin;
    twin.info = camera("onvif://10.0.0.10:80", types::Transport::of("media"), "SN-8");
    s.cameras.push_back(twin);
    return s.to_value();
  });
  const Invocation host = parsed({"login", "list"});
  const std::optional<std::string> session = "bench";
  struct Case {
    std::string typed, address;
  } cases[] = {
      {"SN-7", "onvif://10.0.0.7:8080"},
      {"SN-8", "onvif://10.0.0.8:80"},  // the discovered device before the connected camera
      {"SN-9", "onvif://10.0.0.9:80"},  // connected only
      {"onvif://10.0.0.7:8080", "onvif://10.0.0.7:8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_address(c.typed, session, 5s, host), c.address) << c.typed;

  // An address is taken as it stands: the session is not asked.
  const std::size_t asked = bench.port->received().size();
  EXPECT_EQ(resolve_address("rtsp://10.0.0.7/live", session, 5s, host), "rtsp://10.0.0.7/live");
  EXPECT_EQ(bench.port->received().size(), asked);

  // A serial no ONVIF camera of the session has stays what was typed, and
  // that is no sign-in address.
  for (const std::string typed : {"SN-0", "gige:00-11-22-33-44-55"}) {
    try {
      (void)resolve_address(typed, session, 5s, host);
      ADD_FAILURE() << typed << " resolved";
    } catch (const Error& e) {
      EXPECT_NE(e.text().find("sign-in is supported for rtsp://, rtsps:// and onvif: addresses"), std::string::npos)
          << e.text();
    }
  }
}

TEST(LoginAddress, AStatusThatDoesNotReadAsTheSessionsRecordMatchesNothing) {
  SessionDir dir;
  // The device is there, but the answer lacks what every status carries.
  FakeSession bench("bench", [](const Received& r) -> json::Value {
    if (r.op != "status") return json::Value::object();
    return json::Value{
        {"devices",
         json::Value::array({camera("onvif://10.0.0.7:8080", types::Transport::of("media"), "SN-7").to_value()})}};
  });
  try {
    (void)resolve_address("SN-7", std::string("bench"), 5s, parsed({"login", "list"}));
    ADD_FAILURE() << "SN-7 resolved";
  } catch (const Error& e) {
    EXPECT_NE(e.text().find("sign-in is supported for rtsp://, rtsps:// and onvif: addresses"), std::string::npos)
        << e.text();
  }
}

}  // namespace
}  // namespace rudivedava::cli::login
