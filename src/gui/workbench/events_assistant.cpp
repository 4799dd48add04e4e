// What the window does with the assistant's events, and with what the
// Features column and the sheet layer ask of the assistant (events.cpp holds
// the shared events).
// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/workbench/scrolling.hpp"

namespace rudivedava::gui {

// ---- assistant ----

namespace {

// Whether a text field holds the keyboard: a field announces itself just
// before its focusable state.
class FindTyping final : public Operation {
 public:
  explicit FindTyping(std::shared_ptr<bool> typing) : typing_(std::move(typing)) {}
  void text_input(std::optional<WidgetId>, const Rect&) override { field_ = true; }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (field_ && f.is_focused()) *typing_ = true;
    field_ = false;
  }

 private:
  std::shared_ptr<bool> typing_;
  bool field_ = false;
};

// The keyboard to the widget unless the walk before found someone typing.
class FocusUnlessTyping final : public Operation {
 public:
  FocusUnlessTyping(WidgetId id, std::shared_ptr<bool> typing) : id_(id), typing_(std::move(typing)) {}
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (*typing_) return;
    if (id == id_) f.focus();
    else f.unfocus();
  }

 private:
  WidgetId id_;
  std::shared_ptr<bool> typing_;
};

// An approval arrived on the task sheet: its card scrolled into view (its
// buttons with it), then the keyboard to its field, one Tab before them,
// unless the person is typing in another field, whose text must not go
// into the card.
Task show_approval(std::string field, WindowId window) {
  Task t = Task::operation(
      [card = ui::named_id(features::assistant::tasks::kApprovalCardWidget)] { return scrolling::locate(card); });
  auto typing = std::make_shared<bool>(false);
  t.join(Task::operation([typing] {
    *typing = false;
    return std::make_unique<FindTyping>(typing);
  }));
  t.join(
      Task::operation([id = ui::named_id(field), typing] { return std::make_unique<FocusUnlessTyping>(id, typing); }));
  t.join(scrolling::to_focus(window));
  return t;
}

}  // namespace

Task Workbench::on(features::assistant::SaveDialog e) {
  // A review thread waits for the path: the dialog shows over this window.
  return Task::step([parent = window, asked = std::move(e.asked)](platform::Shell& shell, const Task::Publish&) {
    shell.dialogs().ask_file(parent, asked.dialog, asked.answer);
  });
}

Task Workbench::on(features::assistant::KeyMarked e) {
  // A key the prompt-measurement card shares: it reads its status again.
  if (e.provider.index() <= 2) return Task::message(settings_msg(features::settings_window::RefreshKeyStatus{}));
  return {};
}

Task Workbench::on(features::assistant::ApprovalFocus e) { return show_approval(std::move(e.field), window); }

Task Workbench::on(features::assistant::DatasetControl) {
  prefs.tab = prefs::Tab::capture;
  layout_message(features::layout::HoldSidebar{});
  panel_sections.dataset_open = true;
  return {};
}

Task Workbench::on(features::assistant::CameraControl e) {
  layout_message(features::layout::OpenInspector{.at_once = true});
  return Task::message(msg::RevealCamera{std::move(e.camera)});
}

Task Workbench::on(features::assistant::QuickCommandAsked) {
  // Settings give way to the panel, which opens as its own input.
  route_next(settings_msg(features::settings_window::ShowSettings{false}));
  return Task::message(assistant_msg(features::assistant::ShowPanel{true}));
}

Task Workbench::on(features::assistant::Follow e) {
  switch (e.link) {
    case features::assistant::Link::settings:
      return Task::message(settings_msg(features::settings_window::ShowSettings{true}));
    case features::assistant::Link::destination_editor:
      return Task::message(capture_destinations_msg(::rudivedava::gui::destinations::OpenEditor{}));
  }
  return {};
}

// The Features column's and the sheet layer's asks of the assistant.
Task Workbench::on(features::features_column::StopAssistantTask) {
  namespace a = features::assistant;
  route_next(assistant_msg(a::task_input(a::tasks::input::Stop{})));
  return {};
}

Task Workbench::on(features::features_column::TakeOverCamera e) {
  namespace a = features::assistant;
  route_next(assistant_msg(a::task_input(a::tasks::input::TakeOver{std::move(e.camera)})));
  return {};
}

Task Workbench::on(features::sheets::StopAssistant) {
  assistant_task_running = false;
  features::assistant::stop_for_app_quit(assistant->task_sheet);
  return {};
}

}  // namespace rudivedava::gui
