#include "cli/serve.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/capture.hpp"
#include "cli/capture_summary.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "doctor/doctor.hpp"
#include "json/codecs.hpp"
#include "gui/launch/launch.hpp"
#include "ipc/server.hpp"
#include "app/services.hpp"
#include "remote/http.hpp"
#include "remote/server.hpp"
#include "remote/routes.hpp"
#include "runtime/settings.hpp"
#include "runtime/threads.hpp"
#include "session/local_client.hpp"
#include "tools/context/system.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::cli {

namespace {

// A screenshot run never changes a person's stores: without a session folder
// of its own it runs in a private one (0700) made for the run and removed at
// its end. It is set before the session and its threads start.
class ScratchSessionDir {
 public:
  static std::optional<ScratchSessionDir> unless_set() {
    if (const char* set = std::getenv("RUDIVEDAVA_SESSION_DIR"); set && *set) return std::nullopt;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rudivedava-screenshot-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw Error::os(errno, "create a private session folder for the screenshot run");
    ::setenv("RUDIVEDAVA_SESSION_DIR", pattern.c_str(), 1);
    return ScratchSessionDir(pattern);
  }
  ScratchSessionDir(ScratchSessionDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchSessionDir& operator=(ScratchSessionDir&&) = delete;
  ~ScratchSessionDir() {
    if (path_.empty()) return;
    ::unsetenv("RUDIVEDAVA_SESSION_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  explicit ScratchSessionDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

using session::Op;
using session::op_of;
using session::SessionCommand;

// Request and connection threads get this long to finish once the session
// is down; every one of them waits on the session at most that long.
constexpr auto kServerThreadsBound = std::chrono::seconds(30);

remote::WebSource web_source(const cmd::Serve& serve) {
  remote::WebSource web;
  if (serve.web_dir) web.directory = remote::validate_web_root(*serve.web_dir);
  return web;
}

}  // namespace

bool is_loopback_listen(const SocketAddress& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.ip.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, address.ip.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void run_serve(const Invocation& cli, const cmd::Serve& serve) {
  if (cli.session) throw invalid_input("serve creates a new session; omit --session");
  // The web root is checked before any camera is opened or name claimed.
  std::optional<remote::WebSource> web;
  if (serve.listen) web = web_source(serve);

  // Without a session name the context opens the session in this process,
  // connects --camera first, and shuts the session down on Ctrl-C.
  RequestContext context = session_context(cli);
  const session::SessionHandle handle = *context.temporary;
  if (serve.stream) request_session(context, SessionCommand(session::Start{}));
  attach_dataset_option(context, serve.dataset);
  send_auto(context, serve.auto_args);

  // Released in reverse order: the browser server, then the request server
  // (descriptor and lock), then their threads.
  runtime::Threads threads(kServerThreadsBound);
  ipc::Server requests = ipc::Server::start_with_kind(cli.services.families(), std::make_shared<session::LocalClient>(handle),
                                                      serve.name, ipc::SessionKind::serve, threads);
  std::optional<remote::Server> browser;
  if (serve.listen) {
    const bool ipv6 = serve.listen->ip.find(':') != std::string::npos;
    // The browser's client opens no more than the serve options grant,
    // whatever passed the routes' own checks.
    session::LocalAccess access;
    access.allow_hubs = serve.allow_hubs;
    access.allow_saved_sign_ins = serve.allow_saved_sign_ins;
    remote::CommandPolicy policy;
    policy.allow_hubs = serve.allow_hubs;
    policy.allow_saved_sign_ins = serve.allow_saved_sign_ins;
    browser.emplace(remote::Server::start_with(
        std::make_shared<remote::SessionRoutes>(std::make_shared<session::LocalClient>(handle, access),
                                               cli.services.families(), cli.services.resources(),
                                               cli.services.ledgers(), std::move(policy)),
        ipc::SocketAddress{ipv6, serve.listen->ip, serve.listen->port}, std::move(*web), threads));
  }

  summary::ServeReady ready{.session = serve.name, .pid = static_cast<std::uint64_t>(::getpid())};
  if (browser) ready.remote_url = browser->remote_url();
  print_record(cli, ready, [&](const summary::ServeReady& r) { write_stdout(summary::serve_banner(serve.name, r)); });
  if (browser) {
    write_stderr("rudivedava: the browser address above carries this session's access credential; whoever has it "
                 "controls the cameras, so keep it out of logs and shared screens\n");
    if (!is_loopback_listen(*serve.listen)) {
      write_stderr("rudivedava: warning: " + browser->local_addr().to_string() +
                   " is reachable from other computers; anyone with the printed address controls the cameras and "
                   "writes files as this user\n");
    }
  }
  if (!cli.json) doctor::print_warnings(cli.services.settings().efficiency().current(), *cli.services.programs());

  handle.wait_until_shut_down();
  handle.shutdown();
}

void run_gui(const Invocation& cli, const cmd::Gui& gui) {
  const std::optional<ScratchSessionDir> scratch =
      gui.screenshot ? ScratchSessionDir::unless_set() : std::nullopt;
  // The run's pattern cameras, opened by workers that inherit this, show
  // one still picture, so that the same scene gives the same frames.
  if (gui.screenshot) ::setenv(transport::simulator::kStillVariable, "1", 1);
  if (gui.screenshot) ::setenv("HOME", gui::launch::kScreenshotHome, 1);
  // The session of this process, shut down when the context goes, on every
  // path. --camera is connected first; a camera that fails to connect opens
  // the window all the same, which shows the failure (or asks for the
  // sign-in) as its connect field would.
  RequestContext context = session_context(cli, ConnectFirst::no);
  const session::SessionHandle handle = *context.temporary;
  // What the command line does before the window opens, it does for the
  // window: recorded as the window's own actor and door, unless the person
  // named an actor.
  session::LocalAccess desktop;
  desktop.origin = session::ActivityOrigin::gui;
  desktop.actor = session::SessionActor::process(session::ProcessRole::desktop);
  if (!cli.actor) {
    context.actor = desktop.actor;
    context.client = std::make_shared<session::LocalClient>(handle, desktop);
  }
  std::optional<gui::launch::ConnectFailure> connect_failure;
  std::optional<std::string> connected;
  try {
    connected = connect_first(context);
  } catch (const Error& e) {
    // A screenshot shows its prepared scene: there is no one to tell.
    if (gui.screenshot) throw;
    connect_failure = gui::launch::ConnectFailure{*cli.camera, e};
  }
  attach_dataset_option(context, gui.dataset);

  runtime::Threads threads(kServerThreadsBound);
  ipc::Server requests = ipc::Server::start_with_kind(cli.services.families(), std::make_shared<session::LocalClient>(handle),
                                                      gui.name, ipc::SessionKind::gui, threads);

  // A screenshot run's window decides Automatic for the scene's host, so
  // that its Performance line and picture rate are the same on every machine.
  std::optional<runtime::Settings> scene_settings;
  if (gui.screenshot) {
    const char* mode = std::getenv("RUDIVEDAVA_EFFICIENCY");
    scene_settings.emplace(gui::launch::kScreenshotHost,
                           efficiency::parse_environment_mode(mode ? std::optional<std::string_view>(mode) : std::nullopt));
    if (cli.efficiency) scene_settings->efficiency().configure(*cli.efficiency);
  }
  gui::launch::Request request{
      .families = cli.services.families(),
      .efficiency = scene_settings ? scene_settings->efficiency() : cli.services.settings().efficiency(),
      .resources = cli.services.resources()};
  request.session = std::make_shared<session::LocalClient>(handle, desktop);
  request.session_name = gui.name;
  request.include_simulated = cli.simulate;
  if (gui.screenshot) request.screenshot_path = gui.screenshot->string();
  request.screenshot_cameras = gui.screenshot_cameras;
  request.connect_failure = std::move(connect_failure);
  request.connected_camera = std::move(connected);
  request.install_interrupts = [](std::function<void()> action) { take_over_interrupts(std::move(action)); };
  // The window's assistant reaches the process's tools, tokens and vision
  // answers, which outlive it.
  request.assistant.sources = std::make_shared<::rudivedava::tools::context::System>(*cli.services.programs(), cli.services.families(),
                                                                       cli.services.ledgers());
  request.assistant.tokens = &cli.services.google_tokens();
  request.assistant.vision = cli.services.vision_answers();
  gui::launch::run_capture(request);
  handle.shutdown();
}

}  // namespace rudivedava::cli
