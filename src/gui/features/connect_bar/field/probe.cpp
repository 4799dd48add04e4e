#include "gui/features/connect_bar/field/probe.hpp"

#include <sys/stat.h>

#include <memory>

namespace rudivedava::gui::sidebar {

void probe_file(runtime::Threads& workers, std::string text, jobs::OneShot<bool>::Sender answer) {
  auto sender = std::make_shared<jobs::OneShot<bool>::Sender>(std::move(answer));
  try {
    workers.start("rudivedava-address", [sender, text = std::move(text)](std::stop_token) {
      struct stat st {};
      // A NUL would cut the path short: such a text names no file.
      const bool file = text.find('\0') == std::string::npos && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      sender->send(file);
    });
  } catch (const std::exception&) {
    // The sender goes with the body that never ran: the check ends unanswered.
  }
}

}  // namespace rudivedava::gui::sidebar
