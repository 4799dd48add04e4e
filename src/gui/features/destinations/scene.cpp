// The screenshot scene words of the Save-to pickers: the destinations
// sheet as it opens and on its list, with a removal question, the editor
// (empty, or with a folder
// problem, or with a write test whose answer never comes), and the capture
// pattern counted as a custom one.
#include <exception>

#include "gui/features/destinations/destinations.hpp"

namespace rudivedava::gui::features::destinations {

namespace {

using scene::Moment;
using scene::Phase;

const destination::Destination kArchive{"archive", "/media/Archive/Rudivedava"};

// Saved into the store of the state folder in use: a run's own private
// folder unless the person named one.
void show_list(State& s, std::optional<std::string> removing) {
  for (const destination::Destination& d : {kArchive, destination::Destination{"line-1", "/media/Line 1/Rudivedava"}}) {
    try {
      destination::save(d);
    } catch (const std::exception&) {
    }
  }
  Picker& p = s.capture;
  try {
    p.destinations = destination::list();
  } catch (const std::exception&) {
  }
  p.manager_open = true;
  p.status = "Saved line-1";
  p.status_is_error = false;
  if (removing) {
    p.status.reset();
    p.removing = removing;
    p.remove_focus = std::move(removing);
  }
}

void show_editor(State& s) {
  Picker& p = s.capture;
  p.manager_open = true;
  p.removing.reset();
  p.status.reset();
  if (!p.editor) p.editor = Editor::make(kArchive.name, kArchive.path);
}

constexpr scene::Entry<State> kWords[] = {
    // The capture picker's sheet open on whatever the store holds.
    {"destinations", Phase::start_up, [](State& s, const Moment&) { s.capture.manager_open = true; }},
    // The picker as Manage, Add Folder… and the editor's first field leave
    // it: the sheet open on an empty editor.
    {"editor", Phase::start_up,
     [](State& s, const Moment&) {
       Picker& p = s.capture;
       p.manager_open = true;
       p.status.reset();
       p.removing.reset();
       p.remove_focus.reset();
       p.editor = Editor::make("", "");
     }},
    // The sheet open with the editor's writability test under way (when
    // the editor is open); its answer never comes.
    {"testing", Phase::start_up,
     [](State& s, const Moment&) {
       s.capture.manager_open = true;
       if (s.capture.editor) s.capture.editor->test_job = Job<TestAnswer>(std::make_shared<Job<TestAnswer>::Slot>());
     }},
    {"folder-editor", Phase::start_up, [](State& s, const Moment&) { show_editor(s); }},
    {"folder-error", Phase::start_up,
     [](State& s, const Moment&) {
       show_editor(s);
       s.capture.editor->errors = {
           {Field::Folder, "This folder is not writable. Check its permissions or choose another folder."}};
     }},
    {"capture-custom", Phase::start_up, [](State& s, const Moment&) { s.capture.custom_naming = true; }},
    {"destinations-list", Phase::start_up, [](State& s, const Moment&) { show_list(s, std::nullopt); }},
    {"destinations-remove", Phase::start_up, [](State& s, const Moment&) { show_list(s, std::string("archive")); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::destinations
