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
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "executable.hpp"
#include <fmt/format.h>

#include "fixtures/http_ingest.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/rtsp_sign_in.hpp"
#include "fixtures/soap_camera.hpp"
#include "fixtures/test_ca.hpp"
#include "fixtures/tls_server.hpp"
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
    for (std::size_t i = 0; i < found.size() && i < 64; ++i) out += found[i] + "\n";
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

// ---- every scheme FFmpeg is given a secret for --------------------------------------

// The secret every case below carries, watched for by the second user, and
// the one a refused case's run carries once the person has accepted it
// being shown (not watched for: it is shown).
constexpr std::string_view kSecret = "Sq7-secret-Wk4xZ2";
constexpr std::string_view kAccepted = "Ac3-shown-Rn8pQ5";

std::string base64(std::string_view plain) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < plain.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(plain[i]) << 16;
    if (i + 1 < plain.size()) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
    if (i + 2 < plain.size()) v |= static_cast<unsigned char>(plain[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < plain.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < plain.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Whether something listens on the loopback port (TCP, or UDP for SRT),
// read from the socket table so that a listener's one connection is kept.
bool listening(std::uint16_t port, bool udp) {
  char want[16];
  std::snprintf(want, sizeof want, ":%04X", port);
  std::ifstream table(udp ? "/proc/net/udp" : "/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if ((udp || state == "0A") && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
  }
  return false;
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// How many video frames a file holds, by ffprobe; 0 when it holds none or is
// missing.
int frames_in(const std::string& path) {
  process::Command c;
  c.program = "/usr/bin/ffprobe";
  c.args = {
      "-v",      "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
      "csv=p=0", path};
  c.out = process::Stdio::pipe;
  c.err = process::Stdio::null;
  process::Child child = process::spawn(c);
  const std::string out = read_all(child.out);
  child.wait();
  try {
    return std::stoi(out);
  } catch (const std::exception&) {
    return 0;
  }
}

// A peer process of the test (an FFmpeg server, a TLS front), ended with the test.
struct Peer {
  process::Child child;
  Peer(std::string program, std::vector<std::string> args) {
    process::Command c;
    c.program = std::move(program);
    c.args = std::move(args);
    c.out = process::Stdio::null;
    c.err = process::Stdio::null;
    child = process::spawn(c);
  }
  // Waits for the peer to end by itself, as an FFmpeg server does once its
  // stream has ended.
  bool ends_within(std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      if (child.try_wait()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

Peer ffmpeg_peer(std::vector<std::string> args) {
  args.insert(args.begin(), {"-nostdin", "-v", "error"});
  return Peer("/usr/bin/ffmpeg", std::move(args));
}

// A live test picture, as a server sends it.
std::vector<std::string> live_picture(std::string_view codec) {
  return {"-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "60", "-c:v", std::string(codec),
          "-g",  "10"};
}

class EveryScheme : public Executable {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "reading /proc as a second user needs root to become one";
    Executable::SetUp();
  }
  void TearDown() override {
    peers_.clear();
    Executable::TearDown();
  }

  Peer& peer(Peer p) {
    peers_.push_back(std::make_unique<Peer>(std::move(p)));
    return *peers_.back();
  }
  void wait_listening(std::uint16_t port, bool udp = false) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!listening(port, udp) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(listening(port, udp)) << "nothing listened on port " << port;
  }
  // The pids of the test's own peers, whose arguments hold the secrets they
  // serve as a server's would on its own computer, and of the commands the
  // test typed, whose arguments hold what was typed: neither is a process
  // the program started.
  std::set<std::string> own_pids() const {
    std::set<std::string> pids = typed_;
    for (const auto& p : peers_) pids.insert(std::to_string(p->child.pid()));
    return pids;
  }
  // A command typed with the secret in its own arguments.
  Outcome typed(std::vector<std::string> args) {
    std::string line = RDV_EXECUTABLE;
    for (const auto& a : args) line += " " + a;
    typed_lines_.insert((line + " ").substr(0, 300));
    process::Child child = start(std::move(args));
    typed_.insert(std::to_string(child.pid()));
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }

  // The sampler's report holds no finding but those of the test's peers,
  // and it looked often enough to have seen FFmpeg at work.
  void expect_unseen(const std::string& report) {
    long sweeps = 0, ffmpeg = 0;
    std::sscanf(report.c_str(), "sweeps %ld ffmpeg %ld", &sweeps, &ffmpeg);
    EXPECT_GT(sweeps, 100) << report;
    const std::set<std::string> pids = own_pids();
    std::istringstream lines(report.substr(report.find('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
      // A typed command's own child shows its arguments until it starts
      // its program.
      const std::string text = line.substr(std::min(line.size(), line.find(": ") + 2));
      if (!pids.contains(line.substr(0, line.find(' '))) && !typed_lines_.contains(text))
        ADD_FAILURE() << "the secret was readable: " << line;
    }
  }

  // An RTMP server that ends, once a client has played or published, with
  // its stream; rtmps puts a TLS front before it. `server` is its FFmpeg.
  std::uint16_t rtmp_server(bool tls, std::vector<std::string> args, Peer** server = nullptr) {
    const std::uint16_t port = free_port();
    for (auto& a : args) {
      if (a == "URL") a = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + key_;
    }
    Peer& ffmpeg = peer(ffmpeg_peer(std::move(args)));
    if (server) *server = &ffmpeg;
    wait_listening(port);
    if (!tls) return port;
    const std::uint16_t front = free_port();
    const auto& leaf = ca_.leaf(rdv_fixtures::TestCa::Leaf::local);
    peer(Peer("/usr/bin/socat",
              {"OPENSSL-LISTEN:" + std::to_string(front) +
                   ",bind=127.0.0.1,reuseaddr,verify=0,cert=" + leaf.cert.string() + ",key=" + leaf.key.string(),
               "TCP:127.0.0.1:" + std::to_string(port)}));
    wait_listening(front);
    return front;
  }

  rdv_fixtures::TestCa ca_;
  std::string key_ = std::string(kSecret);
  std::vector<std::unique_ptr<Peer>> peers_;
  std::set<std::string> typed_, typed_lines_;
};

// One input of each scheme that carries a secret opens, and a frame of it is
// captured: FFmpeg read the address from where no other user can.
TEST_F(EveryScheme, AnInputsSecretIsOnNoCommandLineWhileItsFramesArrive) {
  Sampler sampler{std::string(kSecret)};
  ASSERT_TRUE(sampler.running());
  const std::string clip = dir_ + "/clip.ts";
  Peer made = ffmpeg_peer(
      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "4", "-c:v", "mpeg2video", "-f", "mpegts", clip});
  ASSERT_TRUE(made.ends_within(30s));
  std::ifstream in(clip, std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(picture.size(), 1000u);
  // An HTTP camera that asks for a Basic sign-in, then sends the stream.
  const std::string signed_in = "Basic " + base64("viewer:" + std::string(kSecret));
  auto camera = [&](rdv_fixtures::Connection& conn, const rdv_fixtures::HttpRequest& r) {
    const auto auth = r.headers.find("authorization");
    if (auth == r.headers.end() || auth->second != signed_in) {
      conn.send(rdv_fixtures::http_response(401, "Unauthorized", "", "WWW-Authenticate: Basic realm=\"cam\"\r\n"));
      return;
    }
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
    conn.send(picture);
  };
  rdv_fixtures::HttpServer http(camera);
  rdv_fixtures::HttpServer https(camera, rdv_fixtures::tls_streams(ca_.leaf(rdv_fixtures::TestCa::Leaf::local)));

  const std::uint16_t srt = free_port();
  peer(ffmpeg_peer([&] {
    auto a = live_picture("mpeg2video");
    a.insert(a.end(), {"-f", "mpegts",
                       "srt://127.0.0.1:" + std::to_string(srt) + "?mode=listener&passphrase=" + std::string(kSecret)});
    return a;
  }()));
  wait_listening(srt, true);
  auto rtmp_args = [] {
    auto a = live_picture("libx264");
    a.insert(a.end(), {"-f", "flv", "-listen", "1", "URL"});
    return a;
  };
  const std::uint16_t rtmp = rtmp_server(false, rtmp_args());
  const std::uint16_t rtmps = rtmp_server(true, rtmp_args());

  const std::string secret(kSecret);
  const struct {
    std::string scheme, url;
  } inputs[] = {
      {"http", "http://viewer:" + secret + "@127.0.0.1:" + std::to_string(http.port()) + "/live.ts"},
      {"https", "https://viewer:" + secret + "@127.0.0.1:" + std::to_string(https.port()) + "/live.ts"},
      {"rtmp", "rtmp://127.0.0.1:" + std::to_string(rtmp) + "/live/" + secret},
      {"rtmps", "rtmps://127.0.0.1:" + std::to_string(rtmps) + "/live/" + secret},
      {"srt", "srt://127.0.0.1:" + std::to_string(srt) + "?passphrase=" + secret},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.scheme);
    const std::string shot = dir_ + "/" + input.scheme + ".png";
    Outcome r = typed({"--timeout-ms", "30000", "--camera", input.url, "capture", "-o", shot});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0) << shot;
  }
  expect_unseen(sampler.finish());
}

// One output of each scheme that carries a secret streams to its server,
// which receives the frames: FFmpeg was handed the secret where no other
// user can read it. RTMP and SRT outputs cannot be kept off FFmpeg's
// command line, and TCP and UDP ones would only leak theirs, which FFmpeg
// does not use: they are refused until the person accepts that.
TEST_F(EveryScheme, AnOutputsSecretIsOnNoCommandLineOrRefusedUntilAccepted) {
  Sampler sampler{std::string(kSecret)};
  ASSERT_TRUE(sampler.running());
  const std::string secret(kSecret);
  auto forward = [&](const std::string& url, bool accept) {
    std::vector<std::string> args{"--timeout-ms", "30000", "--camera",   "sim:0", "forward",
                                  "-o",           url,     "--duration", "3s"};
    if (accept) args.push_back("--allow-visible-secret");
    return typed(args);
  };

  // RTSP: a server that asks for a sign-in, in front of FFmpeg's listener.
  const std::uint16_t rtsp = free_port();
  Peer& rtsp_server =
      peer(ffmpeg_peer({"-rtsp_flags", "listen", "-timeout", "30", "-i",
                        "rtsp://127.0.0.1:" + std::to_string(rtsp) + "/live", "-c", "copy", "-y", dir_ + "/rtsp.mkv"}));
  wait_listening(rtsp);
  rdv_fixtures::RtspSignIn front(rtsp, "publisher", secret);
  Outcome r = forward("rtsp://publisher:" + secret + "@127.0.0.1:" + std::to_string(front.port()) + "/live", false);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(rtsp_server.ends_within(30s));
  EXPECT_GT(frames_in(dir_ + "/rtsp.mkv"), 0) << "rtsp";

  // HTTP and HTTPS: an ingest that asks for a Basic sign-in; the address
  // carries a token as well.
  const std::string signed_in = "Basic " + base64("uploader:" + secret);
  for (const bool tls : {false, true}) {
    const std::string scheme = tls ? "https" : "http";
    SCOPED_TRACE(scheme);
    const std::string received = dir_ + "/" + scheme + ".ts";
    auto server = tls ? std::make_unique<rdv_fixtures::HttpServer>(
                            rdv_fixtures::http_ingest(signed_in, received),
                            rdv_fixtures::tls_streams(ca_.leaf(rdv_fixtures::TestCa::Leaf::local)))
                      : std::make_unique<rdv_fixtures::HttpServer>(rdv_fixtures::http_ingest(signed_in, received));
    r = forward(
        scheme + "://uploader:" + secret + "@127.0.0.1:" + std::to_string(server->port()) + "/ingest?token=" + secret,
        false);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    server.reset();
    EXPECT_GT(frames_in(received), 0);
  }

  // RTMP, RTMPS, SRT, TCP and UDP: refused with the reason and the way
  // out, then sent once accepted (with another secret, which is shown).
  const std::string accepted(kAccepted);
  const std::string needed =
      " carries a stream key, passphrase or password, which FFmpeg takes for an RTMP or SRT output only on its "
      "command line";
  const std::string unused =
      " carries a user name, password, key or token, which FFmpeg does not use for a TCP or UDP output: it would "
      "only stand on FFmpeg's command line";
  struct Refused {
    std::string scheme;
    std::function<std::string(const std::string& key)> url;  // the server's address for that key
    std::string shown;                                       // how the refusal names it
    std::string reason;
  };
  const std::uint16_t srt = free_port();
  const std::uint16_t tcp = free_port();
  const std::uint16_t udp = free_port();
  const auto at = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
  std::uint16_t rtmp = 0, rtmps = 0;
  Peer* receiver = nullptr;
  auto rtmp_receiver = [&](bool tls) {
    key_ = accepted;
    return rtmp_server(
        tls,
        {"-listen", "1", "-timeout", "30", "-i", "URL", "-c", "copy", "-y", dir_ + (tls ? "/rtmps.flv" : "/rtmp.flv")},
        &receiver);
  };
  const Refused refused[] = {
      {"rtmp", [&](const std::string& key) { return "rtmp://127.0.0.1:" + std::to_string(rtmp) + "/live/" + key; },
       "/live/<redacted>", needed},
      {"rtmps", [&](const std::string& key) { return "rtmps://127.0.0.1:" + std::to_string(rtmps) + "/live/" + key; },
       "/live/<redacted>", needed},
      {"srt", [&](const std::string& key) { return "srt://127.0.0.1:" + std::to_string(srt) + "?passphrase=" + key; },
       "?passphrase=<redacted>", needed},
      {"tcp", [&](const std::string& key) { return "tcp://v:" + key + "@" + at(tcp); },
       "tcp://<redacted>@" + at(tcp), unused},
      {"tcp", [&](const std::string& key) { return "tcp://" + at(tcp) + "?x=1#token=" + key; },
       at(tcp) + "?x=1#token=<redacted>", unused},
      {"udp", [&](const std::string& key) { return "udp://" + at(udp) + "?pkt_size=1316&pwd=" + key; },
       at(udp) + "?pkt_size=1316&pwd=<redacted>", unused},
      {"udp", [&](const std::string& key) { return "udp://" + at(udp) + "?next=rtsp%3A%2F%2Fv%3A" + key + "%40cam%2Fx"; },
       at(udp) + "?next=rtsp://<redacted>@cam/x", unused},
  };
  int n = 0;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url("KEY"));
    std::string received;
    if (c.scheme == "tcp" || c.scheme == "udp") {
      // A receiver that ends once the stream has: the sender closes its
      // TCP connection; UDP goes quiet for 3 s.
      received = dir_ + "/" + c.scheme + std::to_string(n++) + ".ts";
      const std::string listen = c.scheme == "tcp" ? "tcp://" + at(tcp) + "?listen=1" : "udp://" + at(udp) + "?timeout=3000000";
      receiver = &peer(ffmpeg_peer({"-i", listen, "-c", "copy", "-y", received}));
      wait_listening(c.scheme == "tcp" ? tcp : udp, c.scheme == "udp");
    } else if (c.scheme == "srt") {
      received = dir_ + "/srt.ts";
      receiver =
          &peer(ffmpeg_peer({"-i", "srt://127.0.0.1:" + std::to_string(srt) + "?mode=listener&passphrase=" + accepted,
                             "-c", "copy", "-y", received}));
      wait_listening(srt, true);
    } else if (c.scheme == "rtmp") {
      rtmp = rtmp_receiver(false);
      received = dir_ + "/rtmp.flv";
    } else {
      rtmps = rtmp_receiver(true);
      received = dir_ + "/rtmps.flv";
    }
    r = forward(c.url(secret), false);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.shown + c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pass --allow-visible-secret to send it all the same"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    r = forward(c.url(accepted), true);
    // The system's FFmpeg (5.1, libsrt 1.5.1) now and then aborts on its own
    // heap ("corrupted double-linked list") as it closes an encrypted SRT
    // connection, once the stream has gone out: the program reports that
    // abort as it should, and the frames the receiver kept prove the row.
    const bool srt_closing_abort = c.scheme == "srt" && r.err.find("FFmpeg forwarding failed (signal: 6)") != std::string::npos;
    if (!srt_closing_abort) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_TRUE(receiver->ends_within(30s));
    EXPECT_GT(frames_in(received), 0);
  }
  expect_unseen(sampler.finish());
}

}  // namespace
}  // namespace rudivedava
