// Serves the embedded browser client beside a session of one simulated
// camera, prints the page's address (with its credential) on standard
// output and runs until standard input closes. The browser test drives a
// real Chromium against it.

#include <unistd.h>

#include <cstdio>

#include "remote/routes.hpp"
#include "runtime/threads.hpp"

namespace {

using namespace rudivedava;

class OneCameraSession : public remote::SessionView {
 public:
  session::SessionSnapshot build_snapshot() override {
    session::SessionSnapshot s;
    session::CameraSnapshot camera;
    camera.info.id = "sim:0";
    camera.info.vendor = "Rudivedava";
    camera.info.model = "<Simulated> camera";
    s.cameras.push_back(camera);
    return s;
  }
  void note_client_read() override {}
  bool ready() override { return true; }
  std::chrono::system_clock::time_point started_at() override { return start_; }
  std::uint64_t wait_newer(std::uint64_t, std::chrono::milliseconds) override { return 0; }
  std::pair<std::vector<session::activity::SessionActivity>, std::uint64_t> activity_records() override {
    return {};
  }
  remote::AnalyticsHealth analytics_health() override { return {}; }
  std::optional<std::string> active_camera() override { return std::nullopt; }
  std::optional<std::pair<std::uint64_t, types::SharedFrame>> latest_frame_tagged(std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_of(std::string_view) override { return std::nullopt; }
  std::future<json::Value> submit(const std::optional<std::string>&, const session::SessionCommand&,
                                  const session::SessionActor&) override {
    throw Error("this test session runs no operations");
  }

 private:
  std::chrono::system_clock::time_point start_ = std::chrono::system_clock::now();
};

}  // namespace

int main() {
  runtime::Threads threads;
  auto server = remote::Server::start_with(std::make_shared<remote::SessionRoutes>(std::make_shared<OneCameraSession>()),
                                           ipc::SocketAddress{false, "127.0.0.1", 0}, {}, threads);
  std::printf("%s\n", server.remote_url().c_str());
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
