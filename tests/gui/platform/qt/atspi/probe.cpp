// A window with a small published accessibility tree (a button, the text
// fields, a radio group and a drop-down as the widgets publish them), kept open for an
// AT-SPI client; prints the requests the client sends, one per line.
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "gui/platform/qt/qt.hpp"
#include "gui/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/text_input/text_field.hpp"
#include "gui/widgets/radio_group.hpp"

using namespace rudivedava::gui::platform;
namespace gui = rudivedava::gui;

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
  auto id = shell.open_window({.title = "Probe", .size = {320, 240}});
  // Node numbers come from the process-wide counter the widgets draw from.
  Node root{.id = gui::accessibility::next_node_number(), .role = Role::window, .label = "Probe"};
  const auto button = gui::accessibility::next_node_number();
  button_node = button;
  root.children.push_back(Node{.id = button, .role = Role::button, .label = "Capture & save",
                               .actions = {Action::click, Action::focus}, .bounds = {10, 10, 120, 30}});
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

  // A radio group of three modes: the group's node lists its members, whose
  // nodes are the buttons' own.
  using Btn = gui::button::Button<std::string>;
  std::vector<gui::button::ButtonState<std::string>> member_states(3);
  std::vector<Node> members;
  const char* modes[] = {"Continuous", "Single frame", "Triggered"};
  for (int i = 0; i < 3; ++i) {
    Btn b;
    b.label = modes[i];
    b.role = Role::radio_button;
    b.selected = i == 1;
    b.on_press = modes[i];
    gui::button::operate(b, member_states[i], {10.0f + 100 * i, 170, 90, 24});
    members.push_back(member_states[i].record.node);
  }
  gui::widgets::radio_group::RadioGroup<std::string> group{{"Continuous", "Single frame", "Triggered"}, "Acquisition mode"};
  gui::widgets::radio_group::RadioGroupState<std::string> group_state;
  struct None final : gui::Operation {} none;
  gui::widgets::radio_group::operate(group, group_state, {10, 170, 300, 24},
                                     [&](gui::Operation& op) {
                                       for (auto& st : member_states) op.custom(st.record.widget_id, {}, &st.record);
                                     },
                                     none);
  Node group_node = group_state.record.node;
  group_node.children = members;
  root.children.push_back(group_node);

  // A drop-down of pixel formats, closed.
  gui::pick_list::Dropdown<std::string, std::string> formats;
  formats.options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "BayerRG8"});
  formats.selected = "BayerRG8";
  formats.label = "Pixel format";
  formats.on_select = std::make_shared<std::function<std::string(const std::string&)>>([](const std::string& s) { return s; });
  auto formats_state = gui::pick_list::initial_state(formats);
  gui::pick_list::diff(formats, formats_state);
  gui::pick_list::operate(formats, formats_state, {10, 200, 140, 28});
  root.children.push_back(formats_state.control.node);

  shell.accessibility().publish(id, root);
  shell.activate(id);
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(20000, [] { QGuiApplication::quit(); });
  shell.run(h);
}
