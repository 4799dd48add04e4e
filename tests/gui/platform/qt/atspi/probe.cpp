// A window with a small published accessibility tree, kept open for an
// AT-SPI client; prints the requests the client sends, one per line.
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "gui/platform/qt/qt.hpp"

using namespace gui::platform;

struct Handler final : EventHandler {
  qt::Shell* shell = nullptr;
  void on_event(const Event& e) override {
    if (auto r = std::get_if<Request>(&e.event)) {
      std::printf("request node=%llu action=%d text=%s\n", static_cast<unsigned long long>(r->node),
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
  Node root{.id = 1, .role = Role::Window, .label = "Probe"};
  root.children.push_back(Node{.id = 2, .role = Role::Button, .label = "Capture & save",
                               .actions = {Action::Click, Action::Focus}, .bounds = {10, 10, 120, 30}});
  root.children.push_back(Node{.id = 3, .role = Role::TextInput, .label = "Address", .value = "10.0.0.2",
                               .text_selection = TextSelection{{3, 4}, {3, 4}}, .actions = {Action::Focus},
                               .bounds = {10, 50, 200, 30}});
  shell.accessibility().publish(id, root);
  shell.activate(id);
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(20000, [] { QGuiApplication::quit(); });
  shell.run(h);
}
