// The screenshot scene words of the capture panel: the destinations panel
// in its states, the custom pattern, and a capture held under way.
#include "destination/destination.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"

namespace rudivedava::gui::features::capture_panel {

namespace {

using scene::Moment;
using scene::Phase;

void show_editor(State& s, std::optional<std::string> folder_error) {
  show_destination_editor(s, destination::Destination{"archive", "/media/Archive/Rudivedava"}, std::move(folder_error));
}

// Saved into the store of the state folder in use: a run's own private
// folder unless the person named one.
void show_list(State& s, std::optional<std::string> removing) {
  for (const auto& [name, folder] : {std::pair{"archive", "/media/Archive/Rudivedava"},
                                     std::pair{"line-1", "/media/Line 1/Rudivedava"}}) {
    try {
      destination::save(destination::Destination{name, folder});
    } catch (const std::exception&) {
    }
  }
  std::vector<destination::Destination> list;
  try {
    list = destination::list();
  } catch (const std::exception&) {
  }
  show_destination_list(s, std::move(list), "Saved line-1", std::move(removing));
}

constexpr scene::Entry<State> kWords[] = {
    {"inspector-capturing", Phase::live,
     [](State& s, const Moment& m) {
       if (m.selection) hold_capture(s, *m.selection);
     }},
    // A writability test whose answer never comes.
    {"testing", Phase::start_up, [](State& s, const Moment&) { hold_folder_test(s); }},
    {"folder-editor", Phase::start_up, [](State& s, const Moment&) { show_editor(s, std::nullopt); }},
    {"folder-error", Phase::start_up,
     [](State& s, const Moment&) {
       show_editor(s, "This folder is not writable. Check its permissions or choose another folder.");
     }},
    {"capture-custom", Phase::start_up, [](State& s, const Moment&) { show_custom_pattern(s); }},
    {"destinations-list", Phase::start_up, [](State& s, const Moment&) { show_list(s, std::nullopt); }},
    {"destinations-remove", Phase::start_up, [](State& s, const Moment&) { show_list(s, std::string("archive")); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::capture_panel
