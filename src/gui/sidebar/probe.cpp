#include "gui/sidebar/probe.hpp"

#include <sys/stat.h>

#include <memory>

namespace rudivedava::gui::sidebar {

std::future<bool> probe_file(runtime::Threads& workers, std::string text) {
  auto promise = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = promise->get_future();
  try {
    workers.start("rudivedava-address", [promise, text = std::move(text)](std::stop_token) {
      struct stat st {};
      // A NUL would cut the path short: such a text names no file.
      const bool file = text.find('\0') == std::string::npos && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      promise->set_value(file);
    });
  } catch (const std::exception&) {
    // The promise goes with the body that never ran: the future breaks.
  }
  return answer;
}

}  // namespace rudivedava::gui::sidebar
