#pragma once
// The bridge as the event loop's accessibility: after each pass that may
// have changed a window it collects and publishes the window's tree and
// lets the text fields release their held-back requests; a request from
// the screen reader is answered on the window's tree at once.

#include <map>

#include "gui/runtime/accessibility/bridge.hpp"
#include "gui/runtime/accessibility/semantics.hpp"
#include "gui/message/message.hpp"
#include "gui/runtime/runtime.hpp"

namespace rudivedava::gui::accessibility {

class RuntimeBridge final : public runtime::Accessibility {
 public:
  // With a shell, a focus request raises its window.
  explicit RuntimeBridge(platform::AccessibilityPublisher& publisher, platform::Shell* shell = nullptr)
      : publisher_(publisher), shell_(shell) {}

  std::vector<Message> refresh(runtime::WindowTree& window) override;
  std::vector<Message> request(runtime::WindowTree& window, const platform::Request& request) override;
  void closed(WindowId window) override;
  void input(WindowId window) override;
  void forget_actions(WindowId window) override { bridge_.clear_window(window); }
  std::optional<Instant> refresh_at(WindowId window) const override;
  // The clock of the collections (tests step it by hand).
  void set_clock(std::function<Instant()> clock) { clock_ = std::move(clock); }

  Bridge<Message>& bridge() { return bridge_; }

 private:
  std::vector<Message> answer(runtime::WindowTree& window, const platform::Request& request,
                              std::optional<std::uint64_t> revision, bool& walked);
  platform::AccessibilityPublisher& publisher_;
  platform::Shell* shell_;
  Bridge<Message> bridge_;
  std::map<WindowId, std::uint64_t> roots_;  // each window node's number
  Semantics semantics_;
  std::function<Instant()> clock_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace rudivedava::gui::accessibility
