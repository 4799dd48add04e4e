#include "gui/runtime/accessibility/runtime_bridge.hpp"

namespace rudivedava::gui::accessibility {

namespace {

// Assistive technologies place nodes in the window's points.
void in_points(platform::Node& node, float scale) {
  node.bounds = {node.bounds.x * scale, node.bounds.y * scale, node.bounds.width * scale, node.bounds.height * scale};
  if (node.text_run) {
    for (float& p : node.text_run->positions) p *= scale;
    for (float& w : node.text_run->widths) w *= scale;
  }
  for (auto& child : node.children) in_points(child, scale);
}

}  // namespace

std::vector<Message> RuntimeBridge::answer(runtime::WindowTree& window, const platform::Request& request,
                                           std::optional<std::uint64_t> revision, bool& walked) {
  auto effects = bridge_.sync(window.id(), request, revision);
  if (effects.raise && shell_) {
    // A window hidden or minimised comes back before its control takes the focus.
    if (shell_->mode(window.id()) == platform::WindowMode::hidden) shell_->set_mode(window.id(), platform::WindowMode::windowed);
    shell_->activate(window.id());
  }
  for (auto& walk : effects.walks) window.operate(*walk);
  walked = walked || !effects.walks.empty();
  return std::move(effects.messages);
}

std::vector<Message> RuntimeBridge::request(runtime::WindowTree& window, const platform::Request& request) {
  bool walked = false;
  return answer(window, request, std::nullopt, walked);
}

void RuntimeBridge::input(WindowId) { semantics_.event(); }

std::optional<Instant> RuntimeBridge::refresh_at(WindowId window) const { return semantics_.catch_up(window); }

std::vector<Message> RuntimeBridge::refresh(runtime::WindowTree& window) {
  // Without a listener no tree is built; when one comes, the platform asks
  // for every window's tree afresh.
  if (!publisher_.active() || !semantics_.due(window.id(), clock_())) return {};
  auto [root, fresh] = roots_.try_emplace(window.id(), 0);
  if (fresh) root->second = next_node_number();
  std::vector<Message> out;
  // A released request that only walked the tree (a caret placed) changes
  // nothing the loop would see, so the next one is released here; each
  // round releases at most one request per field, and a field holds at most
  // 64, so this ends.
  for (std::size_t round = 0; round <= text_input::NativeInput::kMaxRequests; ++round) {
    platform::Node tree = bridge_.refresh_window(
        window.id(), [&](Operation& op) { window.operate(op); },
        [&] {
          platform::Node w{.id = root->second, .role = platform::Role::window, .label = window.title()};
          w.bounds = {0, 0, window.size().width, window.size().height};
          w.children = window.nodes();
          if (const float scale = window.scale(); scale != 1.0f) in_points(w, scale);
          return w;
        });
    publisher_.publish(window.id(), std::move(tree));
    bridge_.semantics(window.id());
    bool walked = false;
    for (auto& r : bridge_.drain())
      for (auto& m : answer(window, r.request, r.revision, walked)) out.push_back(std::move(m));
    if (!walked) break;
  }
  return out;
}

void RuntimeBridge::closed(WindowId window) {
  bridge_.clear_window(window);
  roots_.erase(window);
  semantics_.forget(window);
}

}  // namespace rudivedava::gui::accessibility
