// A camera password stays out of every process's arguments and environment
// that another local user can read, while a camera that asks for a sign-in
// connects, streams, captures and records in a session, straight and as the
// stream of an ONVIF camera: a second user samples /proc throughout, as
// anyone on a shared computer could.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "executable.hpp"
#include <fmt/format.h>

#include "fixtures/keyring.hpp"
#include "fixtures/rtsp_sign_in.hpp"
#include "fixtures/soap_camera.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using rdv_fixtures::keyring;
using namespace std::chrono_literals;

// Only characters that percent-encoding leaves as they are: the password
// reads the same in an address as typed.
constexpr std::string_view kPassword = "Tq7-relay-Wk4xZ2";

std::string read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// A process of user 65534 that reads the arguments and the environment of
// every process it may read, over and over, until told to stop; then it
// reports each place it found the password in, and how many FFmpeg
// processes reaching a camera it saw.
class Sampler {
 public:
  explicit Sampler(std::string needle) {
    int stop[2], report[2];
    if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The test has started no thread yet, so the child may allocate.
      ::close(stop[1]);
      ::close(report[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const std::string text = sample(needle, stop[0]);
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(stop[0]);
    ::close(report[1]);
    stop_ = stop[1];
    report_ = report[0];
  }
  ~Sampler() {
    if (stop_ >= 0) ::close(stop_);
    if (report_ >= 0) ::close(report_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }

  // "sweeps N ffmpeg M", then one line per finding.
  std::string finish() {
    ::close(stop_);
    stop_ = -1;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(report_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return text;
  }

 private:
  static std::string sample(const std::string& needle, int stop) {
    std::vector<std::string> found;
    std::set<std::string> where;
    long sweeps = 0, ffmpeg = 0;
    const std::string self = std::to_string(::getpid());
    for (;;) {
      pollfd p{stop, POLLIN, 0};
      if (::poll(&p, 1, 2) != 0) break;
      ++sweeps;
      DIR* proc = ::opendir("/proc");
      if (proc == nullptr) break;
      while (dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        for (const char* what : {"cmdline", "environ"}) {
          std::string text = read_file("/proc/" + pid + "/" + what);
          if (std::string_view(what) == "cmdline" && text.find("ffmpeg") != std::string::npos &&
              text.find(std::string("-i\0rtsp://", 10)) != std::string::npos)
            ++ffmpeg;
          if (text.find(needle) == std::string::npos || !where.insert(pid + " " + what).second) continue;
          for (char& c : text)
            if (c == '\0') c = ' ';
          found.push_back(pid + " " + what + ": " + text.substr(0, 300));
        }
      }
      ::closedir(proc);
    }
    std::string out = "sweeps " + std::to_string(sweeps) + " ffmpeg " + std::to_string(ffmpeg) + "\n";
    for (std::size_t i = 0; i < found.size() && i < 20; ++i) out += found[i] + "\n";
    return out;
  }

  pid_t pid_ = -1;
  int stop_ = -1, report_ = -1;
};

// The virtual RTSP camera of `simulate run`, which asks for no sign-in:
// fixtures in front of it ask for one.
class RtspCamera : public Executable {
 protected:
  // Starts it into `camera`; its port, or 0 when it did not start.
  std::uint16_t start_camera(process::Child& camera) {
    camera = start({"--json", "simulate", "run", "--preset", "rtsp", "--rtsp-port", "0", "--onvif-port", "0",
                    "--gige-port", "0"});
    const std::string line = first_line(camera);
    if (line.empty()) {
      ADD_FAILURE() << read_all(camera.err);
      return 0;
    }
    const std::string rtsp = json::parse(line)["result"]["rtsp"].get<std::string>();
    const std::size_t colon = rtsp.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(rtsp.substr(colon + 1, rtsp.find('/', colon) - colon - 1)));
  }
};

class CameraPassword : public RtspCamera {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "reading /proc as a second user needs root to become one";
    Executable::SetUp();
    if (!keyring().ready()) GTEST_SKIP() << keyring().reason();
  }
  std::vector<std::string> env() {
    return {std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS")};
  }
};

TEST_F(CameraPassword, NoOtherUserReadsItWhileTheCameraConnectsStreamsCapturesAndRecords) {
  Sampler sampler{std::string(kPassword)};
  ASSERT_TRUE(sampler.running());

  process::Child camera;
  const std::uint16_t camera_port = start_camera(camera);
  ASSERT_NE(camera_port, 0);
  rdv_fixtures::RtspSignIn front(camera_port, "viewer", std::string(kPassword));
  const std::string address = front.url();

  // Saving the sign-in connects the camera once.
  Outcome saved = run_with_input(std::string(kPassword) + "\n",
                                 {"--timeout-ms", "30000", "login", "add", address, "--user", "viewer", "--password-stdin"},
                                 env());
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;

  process::Child serve = start({"--json", "serve", "--name", "pw"}, env());
  ASSERT_FALSE(first_line(serve).empty()) << read_all(serve.err);
  auto in_session = [&](std::vector<std::string> args) {
    std::vector<std::string> all{"--session", "pw", "--timeout-ms", "30000"};
    all.insert(all.end(), args.begin(), args.end());
    Outcome r = run(std::move(all), env());
    EXPECT_EQ(r.status, 0) << args.front() << ": " << r.out << r.err;
    return r;
  };
  in_session({"connect", address});
  in_session({"start"});
  std::this_thread::sleep_for(1s);
  in_session({"capture", "-o", dir_ + "/shot.png"});
  in_session({"record", "-o", dir_ + "/clip.mp4", "--duration", "2s"});
  in_session({"stop"});
  // An ONVIF camera hands out the stream address, and its sign-in goes on
  // to that stream as well.
  rdv_fixtures::SoapCamera onvif;
  onvif.user = "viewer";
  onvif.password = std::string(kPassword);
  onvif.main_uri = address;
  const std::string device = "onvif:" + onvif.endpoint();
  const int streams_before = front.connections();
  Outcome onvif_saved = run_with_input(std::string(kPassword) + "\n",
                                       {"--timeout-ms", "30000", "login", "add", device, "--user", "viewer",
                                        "--password-stdin"},
                                       env());
  EXPECT_EQ(onvif_saved.status, 0) << onvif_saved.out << onvif_saved.err;
  in_session({"connect", device});
  in_session({"capture", "-o", dir_ + "/onvif.png"});
  EXPECT_GT(front.connections(), streams_before) << "the ONVIF camera's stream was not read";
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);

  const std::string report = sampler.finish();
  const std::size_t first_end = report.find('\n');
  EXPECT_EQ(first_end, report.size() - 1) << "the password was readable:\n" << report;
  long sweeps = 0, ffmpeg = 0;
  std::sscanf(report.c_str(), "sweeps %ld ffmpeg %ld", &sweeps, &ffmpeg);
  // The sampler looked while FFmpeg was reaching the camera.
  EXPECT_GT(sweeps, 100) << report;
  EXPECT_GT(ffmpeg, 0) << report;
  EXPECT_TRUE(std::filesystem::file_size(dir_ + "/shot.png") > 0);
  EXPECT_TRUE(std::filesystem::file_size(dir_ + "/clip.mp4") > 0);
  EXPECT_TRUE(std::filesystem::file_size(dir_ + "/onvif.png") > 0);

  // The camera saw the sign-in FFmpeg's own client gives: a first request
  // without one, answered 401, then every request signed for the user.
  const auto seen = front.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.front().authorization);
  std::size_t signed_requests = 0;
  for (const auto& s : seen) {
    if (!s.authorization) continue;
    ++signed_requests;
    EXPECT_TRUE(s.accepted) << s.method << " " << s.uri << ": " << *s.authorization;
    EXPECT_EQ(rdv_fixtures::digest_param(*s.authorization, "uri"), s.uri);
  }
  EXPECT_GT(signed_requests, 3u);
}

// A camera whose Digest challenge offers several protections is signed in
// with the one FFmpeg's client gives, qop=auth, and captures; one whose
// challenge cannot be answered fails with the reason, naming the camera.
TEST_F(RtspCamera, IsSignedInByTheChallengeItOffersOrToldWhyNot) {
  process::Child camera;
  const std::uint16_t camera_port = start_camera(camera);
  ASSERT_NE(camera_port, 0);
  using rdv_fixtures::RtspSignIn;
  const std::string realm_nonce = fmt::format("realm=\"{}\", nonce=\"{}\"", RtspSignIn::kRealm, RtspSignIn::kNonce);

  RtspSignIn offers(camera_port, "viewer", std::string(kPassword), RtspSignIn::Scheme::digest,
                    {"Digest " + realm_nonce + ", qop=\"auth,auth-int,auth-conf\""});
  const std::string shot = dir_ + "/shot.png";
  Outcome captured = run({"--timeout-ms", "20000", "--direct", "-c",
                          fmt::format("rtsp://viewer:{}@127.0.0.1:{}/live", kPassword, offers.port()), "capture", "-o",
                          shot});
  EXPECT_EQ(captured.status, 0) << captured.err;
  EXPECT_TRUE(std::filesystem::exists(shot));
  const auto seen = offers.seen();
  ASSERT_GT(seen.size(), 1u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].accepted) << seen[i].method;
    EXPECT_EQ(rdv_fixtures::digest_param(seen[i].authorization.value_or(""), "qop"), "auth");
  }

  RtspSignIn cut(camera_port, "viewer", std::string(kPassword), RtspSignIn::Scheme::digest,
                 {"Digest realm=\"front\", nonce=\"5f2a"});
  Outcome refused = run({"--timeout-ms", "20000", "--direct", "-c",
                         fmt::format("rtsp://viewer:{}@127.0.0.1:{}/live", kPassword, cut.port()), "capture", "-o",
                         dir_ + "/cut.png"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find(fmt::format("rtsp://<redacted>@127.0.0.1:{}/live sent a Digest challenge that is cut "
                                         "short, so no sign-in can be sent",
                                         cut.port())),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find(kPassword), std::string::npos) << refused.err;
  EXPECT_EQ(cut.seen().size(), 1u);

  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
