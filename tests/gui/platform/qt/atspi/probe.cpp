// A small settings form run by the workbench's event loop on a real window:
// a button with a counter beside it, text fields (plain, masked, mixed
// direction, disabled), a radio group and a pick list, each drawn by the
// widget that announces it. Kept open for an AT-SPI client.
//
// probe OUT_DIR: prints "ready" once the first frame is on screen, then one
// line per message the form handles; after every repaint it writes the
// window's pixels to OUT_DIR/frame.ppm (and .png), replacing the file whole,
// and prints "frame N".
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"

namespace gui = rudivedava::gui;
using gui::Message;
namespace msg = gui::msg;
namespace column = gui::features::features_column;

namespace {

// The Features column's input T that a window message carries, if it is one.
template <class T>
const T* column_input(const Message& m) {
  const auto* c = m.get<msg::FeaturesColumn>();
  return c ? std::get_if<T>(&c->msg) : nullptr;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Form final : gui::runtime::Program {
  std::map<std::string, std::string> fields{
      {"address", "10.0.0.2"}, {"password", "hunter2"}, {"station", "Cam שלום 12"}, {"exposure", "-5"}};
  // What the secure field shows: a handle to these, not a copy per view.
  std::map<std::string, rudivedava::sys::SharedSecret> secrets{{"password", rudivedava::sys::SharedSecret("hunter2")}};
  std::string mode = "Single frame";
  std::string format = "BayerRG8";
  int saved = 0;

  gui::Task update(Message m) override {
    // An edit from the screen reader arrives in the native input's envelope
    // and counts only while it is current.
    if (auto* e = m.get<msg::NativeEdit>()) {
      gui::text_input::unwrap_edit(*e, [&](Message inner) { update(std::move(inner)); });
      return {};
    }
    if (auto* d = column_input<column::FeatureDraft>(m)) {
      fields[d->feature] = d->text;
      if (secrets.contains(d->feature)) secrets[d->feature] = rudivedava::sys::SharedSecret(d->text);
      say("draft " + d->feature + "=" + d->text);
    } else if (auto* s = column_input<column::SetFeature>(m)) {
      (s->feature == "mode" ? mode : format) = s->value;
      say("set " + s->feature + "=" + s->value);
    } else if (auto* x = column_input<column::ExecuteFeature>(m)) {
      ++saved;
      say("execute " + x->feature);
    }
    return {};
  }

  gui::ui::Element<Message> field(const std::string& key, const std::string& label, bool enabled,
                                  bool secure = false, std::optional<std::string> error = std::nullopt) {
    auto f = gui::text_input::text_field<Message>(label, secure ? std::string() : fields[key]);
    f.input.width = 220;
    if (secure) f.with_secret(secrets[key].handle());
    f.with_error(std::move(error));
    if (enabled)
      f.with_on_input(std::make_shared<std::function<Message(const std::string&)>>([key](const std::string& t) {
        return Message(msg::FeaturesColumn{column::FeatureDraft{key, t}});
      }));
    auto row = gui::ui::row<Message>();
    row->spacing = 10;
    row->cross = gui::ui::Align::center;
    auto caption = std::make_unique<gui::ui::Text<Message>>(label, gui::platform::Font{}, nullptr);
    auto box = std::make_unique<gui::ui::Container<Message>>(std::move(caption));
    box->width = gui::ui::Length::fixed(80);
    row->push(std::move(box));
    row->push(std::make_unique<gui::text_input::TextField<Message>>(std::move(f)));
    return row;
  }

  gui::ui::Element<Message> view(gui::WindowId) override {
    auto col = gui::ui::column<Message>();
    col->padding = 16;
    col->spacing = 12;

    auto top = gui::ui::row<Message>();
    top->spacing = 12;
    top->cross = gui::ui::Align::center;
    auto capture = gui::button::labelled<Message>("Capture & save");
    capture->on_press = msg::FeaturesColumn{column::ExecuteFeature{"capture"}};
    capture->style = gui::style::emphasis;
    top->push(std::move(capture));
    top->push(std::make_unique<gui::ui::Text<Message>>(
        "Saved " + std::to_string(saved) + (saved == 1 ? " frame" : " frames"), gui::platform::Font{}, nullptr));
    col->push(std::move(top));

    col->push(field("address", "Address", true));
    col->push(field("password", "Password", true, true));
    col->push(field("station", "Station", true));
    // The field announces its error as its description; the form shows it
    // under the field, where a reader of the screen looks for it.
    auto exposure = gui::ui::column<Message>();
    exposure->spacing = 4;
    exposure->push(field("exposure", "Exposure", false, false, "Exposure must be positive"));
    auto error_row = gui::ui::row<Message>();
    error_row->push(std::make_unique<gui::ui::Space<Message>>(gui::ui::Length::fixed(90), gui::ui::Length::fixed(1)));
    error_row->push(std::make_unique<gui::ui::Text<Message>>(
        "Exposure must be positive", gui::platform::Font{gui::platform::FontFamily::sans, 12},
        [](const gui::Palette& p) { return p.danger; }));
    exposure->push(std::move(error_row));
    col->push(std::move(exposure));

    auto members = gui::ui::row<Message>();
    members->spacing = 6;
    std::vector<Message> choices;
    for (const char* m : {"Continuous", "Single frame", "Triggered"}) {
      auto b = gui::button::labelled<Message>(m);
      b->role = gui::platform::Role::radio_button;
      b->selected = mode == m;
      b->on_press = msg::FeaturesColumn{column::SetFeature{"mode", m}};
      b->style = mode == m ? gui::style::emphasis : gui::style::secondary;
      choices.push_back(msg::FeaturesColumn{column::SetFeature{"mode", m}});
      members->push(std::move(b));
    }
    col->push(std::make_unique<gui::wrappers::radio_group::RadioGroup<Message>>(std::move(choices), std::move(members),
                                                                              "Acquisition mode"));

    auto formats = std::make_unique<gui::pick_list::Dropdown<std::string, Message>>();
    formats->options =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "BayerRG8", "RGB8"});
    formats->selected = format;
    formats->label = "Pixel format";
    formats->width = gui::ui::Length::fixed(160);
    formats->on_select = std::make_shared<std::function<Message(const std::string&)>>([](const std::string& s) {
      return Message(msg::FeaturesColumn{column::SetFeature{"format", s}});
    });
    col->push(std::move(formats));

    auto page = std::make_unique<gui::ui::Container<Message>>(std::move(col));
    page->width = page->height = gui::ui::Length::fill();
    page->background = gui::Palette::from(theme(0)).background;
    return page;
  }
  std::string title(gui::WindowId) override { return "Probe"; }
  const gui::Theme& theme(gui::WindowId) override { return gui::style::theme_for(true, false, false); }
  std::vector<gui::Subscription> subscriptions() override { return {}; }
};

// Writes the frame as a binary PPM (what the test script reads) and a PNG
// (for a person), each through a temporary file so a reader never sees half.
void write_frame(const gui::Image& image, const std::filesystem::path& dir) {
  const auto ppm = dir / "frame.ppm", tmp = dir / "frame.ppm.tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    const auto& px = *image.pixels;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) out.write(reinterpret_cast<const char*>(&px[i]), 3);
  }
  std::filesystem::rename(tmp, ppm);
  gui::platform::qt::save_png(image, (dir / "frame.png.tmp").string());
  std::filesystem::rename(dir / "frame.png.tmp", dir / "frame.png");
}

// The loop as the shell's handler, telling after each paint what is on
// screen.
struct Watch final : gui::platform::EventHandler {
  gui::runtime::Runtime& loop;
  gui::platform::qt::Shell& shell;
  std::filesystem::path dir;
  gui::WindowId window = 0;
  int frames = 0;
  bool posted = false;
  Watch(gui::runtime::Runtime& l, gui::platform::qt::Shell& s, std::filesystem::path d)
      : loop(l), shell(s), dir(std::move(d)) {}

  void on_event(const gui::platform::Event& e) override { loop.on_event(e); }
  void draw(gui::WindowId w, gui::platform::Renderer& r) override {
    loop.draw(w, r);
    painted();
  }
  void draw_region(gui::WindowId w, gui::platform::Renderer& r, const std::vector<gui::Rect>& region) override {
    loop.draw_region(w, r, region);
    painted();
  }
  std::optional<std::vector<gui::Rect>> damage(gui::WindowId w) override { return loop.damage(w); }

  // The frame is complete once the paint returned: grab it on the next turn.
  void painted() {
    if (posted) return;
    posted = true;
    shell.post([this] {
      posted = false;
      auto image = shell.grab(window);
      if (!image || image->empty()) return;
      write_frame(*image, dir);
      if (frames++ == 0) say("ready");
      say("frame " + std::to_string(frames));
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  int qt_argc = 1;
  gui::platform::qt::Shell shell(qt_argc, argv);
  Form form;
  gui::accessibility::RuntimeBridge bridge(shell.accessibility());
  gui::runtime::Runtime loop(shell, form, &bridge);
  Watch watch(loop, shell, dir);
  shell.attach(watch);
  watch.window = shell.open_window({.title = "Probe", .size = {400, 330}});
  loop.start();
  shell.activate(watch.window);
  // A client that hangs must not keep the probe alive.
  QTimer::singleShot(120000, [] { QGuiApplication::quit(); });
  shell.run(watch);
}
