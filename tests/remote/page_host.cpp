// Serves the embedded browser client beside an in-process session whose
// cameras run in worker processes, in a private session and state folder,
// prints the page's address (with its credential) and that folder on
// standard output, and runs until standard input closes. The browser test
// drives a real Chromium against it.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "remote/server.hpp"
#include "remote/session_view.hpp"
#include "runtime/threads.hpp"
#include "session/handle.hpp"

int main() {
  using namespace rudivedava;
  std::string pattern = (std::filesystem::temp_directory_path() / "rdv-page-XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  ::chmod(dir.c_str(), 0700);
  ::setenv("RUDIVEDAVA_SESSION_DIR", dir.c_str(), 1);
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  ::setenv("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE, 1);
  ::setenv("RUDIVEDAVA_FRAME_BYTES", "4194304", 1);
  int status = 0;
  {
    auto session = session::SessionHandle::create();
    try {
      runtime::Threads threads;
      auto server = remote::Server::start_with(remote::session_routes(session, false, false),
                                               ipc::SocketAddress{false, "127.0.0.1", 0}, {}, threads);
      std::printf("%s\n%s\n", server.remote_url().c_str(), dir.c_str());
      std::fflush(stdout);
      char c;
      while (::read(STDIN_FILENO, &c, 1) > 0) {
      }
      session.shutdown();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "page host: %s\n", e.what());
      status = 1;
      session.shutdown();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
