#pragma once
// The workbench as the command line reaches it. The window, its toolkit and
// the Qt platform live in librudivedava-gui.so beside the executable, opened
// on the first call, so that every other command starts without loading Qt.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera/families.hpp"
#include "efficiency/efficiency.hpp"
#include "error/error.hpp"
#include "resources/limits.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::tools::context {
class Sources;
}
namespace rudivedava::assistant::credentials {
struct TokenCache;
}
namespace rudivedava::assistant::vision {
class VisionCache;
}

namespace rudivedava::gui::launch {

// What the built-in assistant reaches besides the session: the process's
// tool sources (destinations, storage, encoders), its Google tokens and
// its vision answers, all owned by the process and outliving the window.
// Without them the assistant's operations say there is no session.
struct AssistantParts {
  std::shared_ptr<tools::context::Sources> sources;
  rudivedava::assistant::credentials::TokenCache* tokens = nullptr;
  std::shared_ptr<rudivedava::assistant::vision::VisionCache> vision;
};

// A camera the command line asked for that did not connect.
struct ConnectFailure {
  std::string camera;  // as given
  Error error;
};

struct Request {
  // The process owner's source families, which name the cameras shown.
  std::reference_wrapper<const camera::SourceFamilies> families;
  // The process's efficiency decision, which the window's setting feeds.
  std::reference_wrapper<efficiency::State> efficiency;
  // The process owner's resource monitor: the limits in force and the host.
  std::reference_wrapper<::rudivedava::resources::Monitor> resources;
  // The session of this process, as the desktop's client.
  std::shared_ptr<session::Client> session;
  std::string session_name = "gui";
  bool include_simulated = false;
  std::optional<std::string> screenshot_path;
  std::uint32_t screenshot_cameras = 1;
  // Shown as the window's connect field shows its own failures.
  std::optional<ConnectFailure> connect_failure;
  // The camera the command line connected for the window: its live view
  // starts as a camera connected in the window does.
  std::optional<std::string> connected_camera;
  // Installs the action the process runs on Ctrl-C, termination and
  // hang-up (off signal context); throws when it cannot.
  std::function<void(std::function<void()>)> install_interrupts;
  AssistantParts assistant;
};

// A screenshot run's home folder, set for the whole process before its
// session starts: the captures folder and every path under it read the same
// on every machine. Nothing is written there.
inline constexpr const char* kScreenshotHome = "/home/user";

// The host a screenshot run decides Automatic performance for, whatever
// machine it runs on: eight cores, 16 GiB of memory, on mains power.
inline constexpr efficiency::HostFacts kScreenshotHost{.memory_total = std::uint64_t{16} << 30,
                                                       .memory_available = std::uint64_t{12} << 30,
                                                       .cpu_cores = 8};

class Layer {
 public:
  // Runs the window application on this (the main) thread until its last
  // window has closed.
  virtual void run_capture(const Request& request) = 0;

 protected:
  ~Layer() = default;
};

// Loads the module on the first call and runs the window application. A
// module that cannot be opened fails with an `unavailable` error naming it.
void run_capture(const Request& request);

}  // namespace rudivedava::gui::launch

extern "C" rudivedava::gui::launch::Layer* rudivedava_gui_layer();
