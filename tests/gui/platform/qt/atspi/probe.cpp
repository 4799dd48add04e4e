// A window with a small published accessibility tree, kept open for an
// AT-SPI client; prints the requests the client sends, one per line.
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "gui/platform/qt/qt.hpp"
#include "gui/text_input/text_field.hpp"

using namespace gui::platform;

std::uint64_t button_node = 0;

struct Handler final : EventHandler {
  qt::Shell* shell = nullptr;
  void on_event(const Event& e) override {
    if (auto r = std::get_if<Request>(&e.event)) {
      std::printf("request node=%s action=%d text=%s\n", r->node == button_node ? "button" : "other",
                  static_cast<int>(r->action), r->text.value_or("").c_str());
      std::fflush(stdout);
    }
  }
  void draw(WindowId, Renderer& r) override { r.fill_rect({0, 0, 320, 200}, gui::Color{1, 1, 1, 1}); }
};

int main(int argc, char** argv) {
  qt::Shell shell(argc, argv);
  Handler h;
  h.shell = &shell;
  shell.attach(h);
  auto id = shell.open_window({.title = "Probe", .size = {320, 200}});
  // Node numbers come from the process-wide counter the widgets draw from.
  Node root{.id = gui::accessibility::next_node_number(), .role = Role::Window, .label = "Probe"};
  const auto button = gui::accessibility::next_node_number();
  button_node = button;
  root.children.push_back(Node{.id = button, .role = Role::Button, .label = "Capture & save",
                               .actions = {Action::Click, Action::Focus}, .bounds = {10, 10, 120, 30}});
  // The text fields publish the nodes their own operate step builds.
  using Field = gui::text_input::TextField<std::string>;
  auto on_input = std::make_shared<std::function<std::string(const std::string&)>>(
      [](const std::string& t) { return t; });
  struct Collect final : gui::Operation {
    const gui::accessibility::Record<std::string>* record = nullptr;
    void custom(std::optional<gui::WidgetId>, const gui::Rect&, std::any state) override {
      if (auto* r = std::any_cast<gui::accessibility::Record<std::string>*>(&state)) record = *r;
    }
  };
  auto publish_field = [&](Field field, gui::Rect bounds) {
    gui::text_input::TextFieldState<std::string> state;
    gui::text_input::diff(field, state);
    state.editor.set_focus({});
    state.editor.caret(4);
    Collect c;
    gui::text_input::operate(field, state, c, {shell.shaper(), nullptr, {}, bounds});
    root.children.push_back(c.record->node);
  };
  publish_field(gui::text_input::text_field<std::string>("Address", "10.0.0.2").with_on_input(on_input),
                {10, 50, 200, 30});
  publish_field(gui::text_input::text_field<std::string>("Password", "hunter2").with_on_input(on_input).with_secure(true),
                {10, 90, 200, 30});
  publish_field(gui::text_input::text_field<std::string>("Exposure", "-5").with_error("Exposure must be positive"),
                {10, 130, 200, 30});
  shell.accessibility().publish(id, root);
  shell.activate(id);
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(20000, [] { QGuiApplication::quit(); });
  shell.run(h);
}
