// The window's capture panel: its model from the workbench, the messages of
// its fields, and what a capture's reply leaves for it to show.
#include <charconv>
#include <limits>

#include "destination/resolve.hpp"
#include "engine/output.hpp"
#include "gui/destinations/destinations.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/ui/scrollable.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui {

namespace {

std::string trimmed(std::string_view t) {
  const auto a = t.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return std::string(t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1));
}

template <class T>
std::optional<T> whole(std::string_view text) {
  const std::string t = trimmed(text);
  T v{};
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// What the engine says of an output before anything is sent.
std::optional<std::string> output_problem(const std::string& output) {
  try {
    destination::validate_output(std::nullopt, output);
    engine::validate_output(output);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

capture::PanelModel Workbench::capture_model() const {
  capture::PanelModel m;
  const auto* camera = selected_camera();
  m.camera_selected = camera != nullptr;
  m.selected_camera = selection;
  if (camera) {
    m.kind = camera->info.profile.kind;
    m.scanner = camera->info.transport == types::Transport::scanner;
  }
  m.output = prefs.output;
  m.output_problem = output_problem(prefs.output);
  m.count = prefs.count;
  m.format = prefs.format;
  m.timeout_ms = prefs.timeout_ms;
  m.scan_timeout_ms = prefs.scan_timeout_ms;
  m.typed = typed_fields;
  m.options_open = panel_sections.capture_options_open;
  m.shell_open = shell_card_open;
  for (const auto& p : pending)
    if (p.job == Job::capture) m.pending_captures.push_back(p.camera);
  m.last_save = last_capture;
  m.last_save_destination = last_capture_destination;
  m.last_error = last_capture_error;
  m.saved_counts = captures_by_camera;
  m.copied = copied;
  m.now = now;
  m.spinner_origin = spinner_origin;
  m.session_name = session_name;
  return m;
}

ui::Element<Message> Workbench::panel_list(const Palette& palette) const {
  const auto a = layout_animations();
  if (!stage::panel_visible(a.sidebar, a.sidebar_opening)) return nullptr;
  auto body = std::make_unique<ui::Container<Message>>(capture::capture_panel(capture_model(), palette));
  body->padding = 18;
  body->width = ui::Length::fill();
  auto scroll = std::make_unique<ui::Scrollable<Message>>(std::move(body));
  scroll->id = ui::named_id("sidebar");
  auto col = ui::column<Message>();
  col->width = ui::Length::fixed(284);
  col->height = ui::Length::fill();
  col->push(std::move(scroll));
  col->main_lengths = {ui::Length::fill()};
  auto column = std::make_unique<ui::Container<Message>>(std::move(col));
  column->background = palette.surface;
  column->height = ui::Length::fill();
  return column;
}

Task Workbench::capture_message(const Message& m, bool& handled) {
  handled = true;
  if (const auto* n = m.get<msg::NumberText>()) {
    // A valid text sets the value; the text is kept while it differs from
    // how the value reads, so what was typed is never lost.
    std::optional<std::string> shown;
    if (n->kind == Num::count && num_text_valid(n->kind, n->text)) {
      if (auto v = whole<std::uint32_t>(n->text)) prefs.count = *v, shown = std::to_string(*v);
    } else if (n->kind == Num::timeout && num_text_valid(n->kind, n->text)) {
      if (auto v = whole<std::uint64_t>(n->text)) prefs.timeout_ms = *v, shown = std::to_string(*v);
    } else if (n->kind != Num::count && n->kind != Num::timeout) {
      handled = false;
      return {};
    }
    if (shown && *shown == n->text) typed_fields.erase(n->kind);
    else typed_fields[n->kind] = n->text;
    return {};
  }
  if (const auto* f = m.get<msg::CaptureFormat>()) {
    for (const auto& c : capture::formats())
      if (c.value == f->choice.value) prefs.format = c.value;
    return {};
  }
  if (const auto* d = m.get<msg::CaptureDestinations>()) {
    if (const auto* in = destinations::input_of(d->input))
      if (const auto* e = std::get_if<destinations::OutputEdited>(in)) prefs.output = e->text;
    return {};
  }
  if (const auto* t = m.get<msg::ToggleSection>()) {
    if (t->section == capture::options_section()) panel_sections.capture_options_open = !panel_sections.capture_options_open;
    else if (t->section == capture::shell_section()) shell_card_open = !shell_card_open;
    else handled = false;
    return {};
  }
  handled = false;
  return {};
}

void Workbench::note_capture(const std::optional<std::string>& camera, const json::Value& reply) {
  std::vector<std::string> files;
  if (auto f = reply.find("files"); f != reply.end() && f->is_array())
    for (const auto& v : *f)
      if (v.is_string()) files.push_back(v.get<std::string>());
  const auto counted = camera ? camera : selection;
  if (counted && last_capture_error && last_capture_error->camera == counted) last_capture_error.reset();
  if (files.empty()) return;
  if (counted) captures_by_camera[*counted] += files.size();
  capture::LastSave save;
  save.path = files.back();
  save.camera = camera;
  save.saved_at = now;
  save.files = files.size();
  if (auto fr = reply.find("frames"); fr != reply.end() && fr->is_array() && !fr->empty()) {
    const auto& last = fr->back();
    auto w = last.find("width"), h = last.find("height");
    auto side = [&](json::Value::const_iterator v) -> std::optional<std::uint32_t> {
      if (v == last.end() || !v->is_number_integer()) return std::nullopt;
      const auto n = v->get<std::int64_t>();
      if (n <= 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      return static_cast<std::uint32_t>(n);
    };
    if (auto sw = side(w), sh = side(h); sw && sh) save.frame_size = std::pair{*sw, *sh};
  }
  last_capture = std::move(save);
  last_capture_destination.reset();
  if (auto d = reply.find("destination"); d != reply.end() && d->is_string())
    last_capture_destination = d->get<std::string>();
}

void Workbench::note_capture_error(const std::optional<std::string>& camera, const std::string& message) {
  last_capture_error = capture::CaptureError{camera, message};
}

}  // namespace rudivedava::gui
