// How a timed forward that ends badly says why: a stream to an SRT listener
// that no client joins names the stream and why nothing was sent, not a
// recording that was kept; a failure that repeats the one before it is told
// with its cause every time; an FFmpeg that never ends is said to have
// timed out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

// A port of `type` on the loopback address that was free a moment ago.
int free_loopback_port(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

TEST_F(Executable, AStreamToAListenerNoClientJoinsSaysSo) {
  const int port = free_loopback_port(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener";
  const std::string text = "the stream to " + url +
                           " ended after 2s without a viewer: no client connected to its listener, so no video was "
                           "sent; start the receiver while forward runs, or give a longer --duration";

  const Outcome human = run({"--direct", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"});
  EXPECT_EQ(human.status, 1) << human.err;
  EXPECT_NE(human.err.find("rudivedava: " + text + "\n"), std::string::npos) << human.err;
  EXPECT_EQ(human.err.find("recording"), std::string::npos) << human.err;

  const Outcome machine = run({"--json", "--direct", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"});
  EXPECT_EQ(machine.status, 1) << machine.err;
  const json::Value answer = json::parse(machine.out);
  EXPECT_EQ(answer.at("error").at("code"), "operation_failed") << machine.out;
  EXPECT_EQ(answer.at("error").at("message"), text) << machine.out;
}


class ForwardEnd : public Executable {
 protected:
  // A session's serve process, started with `env`; false when it did not
  // say it was ready.
  bool start_serve(process::Child& serve, const std::string& name, std::vector<std::string> env = {}) {
    serve = start({"--json", "serve", "--name", name}, std::move(env));
    return !first_line(serve).empty();
  }
};

// The same failure over and over in one session: each forward ends with
// its cause and its category, not only the first (the text it repeats is
// no older for being the same).
TEST_F(ForwardEnd, AForwardThatFailsAsTheOneBeforeItSaysWhyAllTheSame) {
  const int port = free_loopback_port(SOCK_STREAM);
  ASSERT_NE(port, 0);
  process::Child serve;
  ASSERT_TRUE(start_serve(serve, "again")) << read_all(serve.err);
  const std::string url = "rtsp://viewer:Rp4-again-Zk7@127.0.0.1:" + std::to_string(port) + "/live";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("forward " + std::to_string(i + 1));
    const bool machine = i % 2 == 1;
    std::vector<std::string> args{"--session", "again", "-c", "sim:0", "forward", "-o", url, "--duration", "3s"};
    if (machine) args.insert(args.begin(), "--json");
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::string said = machine ? r.out : r.err;
    EXPECT_NE(said.find("Forwarding stopped: "), std::string::npos) << said;
    EXPECT_NE(said.find("Connection refused"), std::string::npos) << said;
    EXPECT_EQ(said.find("before its duration elapsed"), std::string::npos) << said;
    EXPECT_EQ(said.find("Rp4-again-Zk7"), std::string::npos) << said;
    if (machine) {
      EXPECT_EQ(json::parse(r.out).at("error").at("code"), "unavailable") << r.out;
    }
  }
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// An FFmpeg that takes its whole stream and then never ends, deaf to
// SIGTERM, is killed at the shutdown deadline: with and without a session,
// the forward says so, not that a recording changed or was kept.
TEST_F(ForwardEnd, AForwardWhoseFFmpegHangsAtTheEndSaysItTimedOut) {
  const std::filesystem::path hang = std::filesystem::path(dir_) / "ffmpeg";
  std::ofstream(hang) << "#!/bin/sh\ncase \"$*\" in *udp://*) trap '' TERM; cat >/dev/null; exec sleep 60;; esac\n"
                         "exec ffmpeg \"$@\"\n";
  std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
  const std::vector<std::string> env{"RUDIVEDAVA_FFMPEG=" + hang.string()};
  const int port = free_loopback_port(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  const std::string url = "udp://127.0.0.1:" + std::to_string(port);
  const std::string text = "FFmpeg forwarding shutdown timed out; subprocess was terminated";
  const auto expect_timed_out = [&](const Outcome& r) {
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    const json::Value answer = json::parse(r.out);
    EXPECT_EQ(answer.at("error").at("code"), "timeout") << r.out;
    EXPECT_NE(answer.at("error").at("message").get<std::string>().find(text), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("recording"), std::string::npos) << r.out;
  };

  expect_timed_out(run({"--json", "--direct", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"}, env));
  const Outcome human = run({"--direct", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"}, env);
  EXPECT_EQ(human.status, 4) << human.err;
  EXPECT_NE(human.err.find(text), std::string::npos) << human.err;
  EXPECT_EQ(human.err.find("recording"), std::string::npos) << human.err;

  process::Child serve;
  ASSERT_TRUE(start_serve(serve, "hang", env)) << read_all(serve.err);
  for (int i = 0; i < 2; ++i)
    expect_timed_out(run({"--json", "--session", "hang", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"}));
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// An FFmpeg whose push fails and that then holds on, deaf to SIGTERM, for
// longer than its stop waits: however the looks at the session fall in
// that time (a forward that should have run on, and one whose end was
// near), the forward ends with the failure and its category, never as a
// stop someone asked for or as done.
TEST_F(ForwardEnd, APushThatFailsWhileFFmpegHangsInItsStopSaysWhy) {
  const std::filesystem::path hang = std::filesystem::path(dir_) / "ffmpeg";
  std::ofstream(hang) << "#!/bin/sh\ncase \"$*\" in *udp://*)\n"
                         "  trap '' TERM\n"
                         "  echo 'udp://127.0.0.1: Connection refused' >&2\n"
                         "  head -c 100000 >/dev/null\n"
                         "  exec 0<&-\n"
                         "  exec sleep 5;;\n"
                         "esac\nexec ffmpeg \"$@\"\n";
  std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
  const int port = free_loopback_port(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  const std::string url = "udp://127.0.0.1:" + std::to_string(port);
  process::Child serve;
  ASSERT_TRUE(start_serve(serve, "push", {"RUDIVEDAVA_FFMPEG=" + hang.string()})) << read_all(serve.err);
  for (const char* duration : {"20s", "4s", "2s"}) {
    SCOPED_TRACE(duration);
    const Outcome r = run({"--json", "--session", "push", "-c", "sim:0", "forward", "-o", url, "--duration", duration});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const json::Value answer = json::parse(r.out);
    if (!answer.contains("error")) {
      ADD_FAILURE() << r.out;
      continue;
    }
    EXPECT_EQ(answer.at("error").at("code"), "unavailable") << r.out;
    const std::string said = answer.at("error").at("message").get<std::string>();
    EXPECT_NE(said.find("Forwarding stopped: "), std::string::npos) << said;
    EXPECT_NE(said.find("Connection refused"), std::string::npos) << said;
  }
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
