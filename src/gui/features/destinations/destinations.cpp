/*
 * Applies messages to a Save-to picker's state and hands the writes and tests they ask for to
 * background jobs. update() ignores nearly all input while busy() holds, lets one handler change
 * the picker, and gathers the resulting events through Run. Form edits go through record_edit into
 * the editor's undo history, which step() walks in both directions. List changes are checked first
 * and then sit in list_job, the editor's saving or revert_job; busy() tests those same slots, so a
 * filled one blocks further input until it is emptied.
 */
#include "gui/features/destinations/destinations.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "error/error.hpp"
#include "gui/destinations/pattern/pattern.hpp"
#include "gui/features/destinations/picker_run.hpp"
#include "match/match.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::features::destinations {

namespace fs = std::filesystem;
namespace dp = ::rudivedava::gui::destinations;
using destination::Destination;

namespace {

constexpr std::string_view kNameLabel = "Destination name";
constexpr std::string_view kFolderLabel = "Destination folder";

void erase_errors(Editor& e, Field field) {
  std::erase_if(e.errors, [&](const auto& error) { return error.first == field; });
}

// Compares the form with its earlier copy and either extends the last undo entry or adds one.
// Typing merges when the label is the same and less than kMergeTyping has passed since the last
// edit. A merge restarts that time: edits at 0, 400 and 900 ms share one entry, and one at 1500
// ms, exactly 600 later, begins another.
void record_edit(Editor& e, const Form& before, std::string_view label, bool merge, Instant now) {
  if (before == e.form) return;
  const bool merging = merge && e.typing && e.typing->first == label &&
                       (now < e.typing->second || now - e.typing->second < kMergeTyping) && !e.undo.empty();
  if (merging) {
    e.undo.back().after = e.form;
    // Typing that returns to the entry's starting text leaves nothing to undo, so the entry goes,
    // and the next edit starts afresh instead of merging into an older one.
    if (e.undo.back().before == e.undo.back().after) {
      e.undo.pop_back();
      e.typing.reset();
    } else {
      e.typing = {label, now};
    }
  } else {
    // Makes room first, so the history stays within kUndoEntries: the 201st entry pushes out the
    // oldest.
    if (e.undo.size() >= kUndoEntries) e.undo.pop_front();
    e.undo.push_back({before, e.form, label});
    if (merge) {
      e.typing = {label, now};
    } else {
      // An edit made in one go ends the typing run; otherwise keystrokes soon after it could be
      // folded into its entry.
      e.typing.reset();
    }
  }
  // A real change invalidates the undone steps, whose forms no longer follow from this one. An
  // unchanged form returned above and keeps its redo.
  e.redo.clear();
}

// A form edit: the field's errors, the result line and a running test go.
void edit_field(Editor& e, Field field, std::string text, Instant now) {
  const Form before = e.form;
  (field == Field::Name ? e.form.name : e.form.folder) = std::move(text);
  erase_errors(e, field);
  e.result.reset();
  // A test was started on the form as it then stood, so it must not report on the new text.
  e.test_job.reset();
  record_edit(e, before, field == Field::Name ? kNameLabel : kFolderLabel, true, now);
}

// Builds a task that opens a folder dialog and publishes the answer, with for_editor choosing
// between the editor's message and the picker's. The lambdas hold copies and not the Context,
// whose references need not outlive this call.
BasicTask<Msg> ask_folder(const Context& c, std::string title, bool for_editor) {
  platform::FileDialog dialog;
  dialog.kind = platform::FileDialog::Kind::choose_folder;
  dialog.title = std::move(title);
  const platform::WindowId parent = c.window;
  return BasicTask<Msg>::step([dialog, parent, for_editor](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    shell.dialogs().ask_file(parent, dialog, [publish, for_editor](std::optional<std::string> path) {
      if (for_editor) {
        publish(dp::EditorFolderChosen{std::move(path)});
      } else {
        publish(dp::FolderChosen{std::move(path)});
      }
    });
  });
}

// Saves to a fixed folder on the drive: a volume at /media/card gives /media/card/Rudivedava. A
// destination already on that folder is selected, whatever its name. Otherwise a new entry is
// written by a job without showing the editor, unless the path is not UTF-8, the name is taken or
// validation fails; then the editor opens, filled in and with the reason.
void choose_drive(Run& r, std::size_t index) {
  Picker& p = r.p;
  // The index comes from a message and may be older than the current volumes, so one past the end
  // does nothing.
  if (index >= p.volumes.size()) return;
  const fs::path folder = p.volumes[index].path / "Rudivedava";
  for (const Destination& d : p.destinations) {
    if (dp::same_path(d.path, folder)) return r.select(d.name);
  }
  const std::string name = dp::drive_name(p.volumes[index].name);
  Editor editor = Editor::make(name, folder);
  if (!editor.errors.empty()) return r.open_with(std::move(editor));
  if (find(p, name)) {
    editor.errors = {{Field::Name, fmt::format("a destination named {} already exists; choose another name", name)}};
    return r.open_with(std::move(editor));
  }
  Destination entry = editor.to_destination();
  try {
    entry.validate();
  } catch (const Error& e) {
    editor.show_error(e.text());
    return r.open_with(std::move(editor));
  }
  // There is no previous entry here, since this adds a destination and does not edit one.
  destination::ChangedDestination change{entry, std::nullopt, p.remember_choice};
  p.list_job = ListJob{ListJob::Kind::drive, entry, r.pending(),
                       background<std::optional<std::string>>(r.c.workers, [change] { return save_change(change); })};
}

// The question closes first, whether or not the entry is still there. The name is looked up again
// because the list may have changed since the question was asked.
void confirm_remove(Run& r, const std::string& name) {
  Picker& p = r.p;
  p.removing.reset();
  const Destination* entry = find(p, name);
  if (!entry) {
    p.status = fmt::format("Destination {} is no longer in the list", name);
    p.status_is_error = true;
    return;
  }
  // The entry is copied for both the record and the job: the pointer leads into p.destinations,
  // which can be replaced while the job runs.
  p.list_job = ListJob{ListJob::Kind::remove, *entry, r.pending(),
                       background<std::optional<std::string>>(r.c.workers, [entry = *entry] { return remove_entry(entry); })};
}

// Needs an open editor. The entry is validated, then checked for a name clash, then matched with
// the one it replaces; a failure at any of these leaves the form open with its message and starts
// no job.
void save(Run& r) {
  Picker& p = r.p;
  Editor& e = *p.editor;
  Destination entry = e.to_destination();
  try {
    entry.validate();
  } catch (const Error& error) {
    return e.show_error(error.text());
  }
  // Keeping its own name is no clash: editing "A" and saving it as "A" passes, while renaming it
  // to an existing "B" is refused. A new destination has no edited name, so it is checked against
  // the whole list.
  if ((!e.edited || *e.edited != entry.name) && find(p, entry.name)) {
    e.errors = {{Field::Name, fmt::format("a destination named {} already exists; choose another name", entry.name)}};
    e.result.reset();
    return;
  }
  std::optional<Destination> previous;
  if (e.edited) {
    const Destination* d = find(p, *e.edited);
    if (!d) return e.show_error("This destination was removed; reopen the editor");
    previous = *d;
  }
  e.result.reset();
  destination::ChangedDestination change{entry, previous, p.remember_choice};
  // Filling this slot makes the picker busy, so the form cannot change under the running save.
  e.saving.emplace(entry,
                   background<std::optional<std::string>>(r.c.workers, [change] { return save_change(change); }));
  // Keeps the pattern and selection from before the save. It moves `previous` away, so it must
  // stay after the change that copies it.
  p.pending_change = PendingChange{r.pattern, p.selected, std::move(previous), r.c.now};
}

// Validates the whole entry, so a bad name also stops a folder test, but does not look for name
// clashes as save does. The job does not make the picker busy: the form can still be edited, which
// drops the test.
void test(Run& r) {
  Editor& e = *r.p.editor;
  Destination entry = e.to_destination();
  try {
    entry.validate();
  } catch (const Error& error) {
    return e.show_error(error.text());
  }
  e.result.reset();
  e.errors.clear();
  e.test_job = background<TestAnswer>(r.c.workers, [entry] { return write_test(entry); });
}

// The editor's messages; none of them without an editor.
// The editor's own messages count only while it is open.
void editor_message(Run& r, const dp::Name& n) {
  if (r.p.editor) edit_field(*r.p.editor, Field::Name, n.text, r.c.now);
}

void editor_message(Run& r, const dp::Folder& f) {
  if (r.p.editor) edit_field(*r.p.editor, Field::Folder, f.text, r.c.now);
}

void editor_message(Run& r, const dp::EditorFolderChosen& chosen) {
  if (!r.p.editor || !chosen.path) return;
  Editor& e = *r.p.editor;
  erase_errors(e, Field::Folder);
  // The form holds text that must be UTF-8, so a refused path leaves the previous folder in place
  // and only adds the error.
  if (!utf8::is_valid(*chosen.path)) {
    e.errors.emplace_back(Field::Folder, std::string(kNotUtf8));
    return;
  }
  const Form before = e.form;
  e.form.folder = *chosen.path;
  // Only an empty name is filled from the folder; a typed one is kept. Since `before` was copied
  // earlier, one undo takes back both the folder and the name.
  if (e.form.name.empty()) e.form.name = dp::folder_name(*chosen.path);
  e.result.reset();
  e.test_job.reset();
  record_edit(e, before, kFolderLabel, false, r.c.now);
}

void editor_message(Run& r, const dp::Save&) {
  if (r.p.editor) save(r);
}

void editor_message(Run& r, const dp::Test&) {
  if (r.p.editor) test(r);
}

}  // namespace

Editor Editor::make(std::string name, const fs::path& folder) {
  Editor e;
  e.form.name = std::move(name);
  if (utf8::is_valid(folder.native())) {
    e.form.folder = folder.native();
  } else {
    // The entry in errors is also how choose_drive learns that the path cannot be used as it is.
    e.errors.emplace_back(Field::Folder, std::string(kNotUtf8));
  }
  return e;
}

Destination Editor::to_destination() const {
  constexpr std::string_view space = " \t\n\r\f\v";
  std::string_view name = form.name;
  // "  Lab " becomes "Lab". For a name of spaces only, the first search finds nothing and the view
  // becomes empty; the second then returns npos, and adding 1 wraps it to 0, so the name stays
  // empty.
  const auto first = name.find_first_not_of(space);
  name = first == std::string_view::npos ? std::string_view() : name.substr(first);
  name = name.substr(0, name.find_last_not_of(space) + 1);
  return {std::string(name), fs::path(form.folder)};
}

// Validation reports one failure at a time, so the form is probed repeatedly with the fields
// already blamed replaced by other values. With both fields bad, one pass blames the first, the
// next blames the second, and a third ends the loop. Fields are recognised by how the error text
// begins, so rewording those messages would send them to the result line instead.
void Editor::show_error(std::string_view text) {
  std::vector<std::pair<Field, std::string>> blamed;
  if (text.starts_with("destination names") || text.starts_with("a folder destination")) {
    auto is_blamed = [&](Field f) {
      return std::any_of(blamed.begin(), blamed.end(), [&](const auto& b) { return b.first == f; });
    };
    for (;;) {
      Destination probe = to_destination();
      if (is_blamed(Field::Name)) probe.name = "destination";
      if (is_blamed(Field::Folder)) {
        std::error_code ec;
        // The error_code form does not throw when there is no temporary folder, and /tmp then
        // takes its place.
        probe.path = fs::temp_directory_path(ec);
        if (ec) probe.path = "/tmp";
      }
      std::string why;
      try {
        probe.validate();
        break;
      } catch (const Error& e) {
        why = e.text();
      }
      std::optional<Field> field;
      if (why.starts_with("destination names")) field = Field::Name;
      if (why.starts_with("a folder destination")) field = Field::Folder;
      // Stops on a failure that names neither field, or one already replaced; without the second
      // test the loop could repeat forever.
      if (!field || is_blamed(*field)) break;
      blamed.emplace_back(*field, std::move(why));
    }
  }
  if (!blamed.empty()) {
    errors = std::move(blamed);
    result.reset();
  } else {
    // The flag marks the line as an error. Errors already under the fields are left as they are.
    result = std::pair<std::string, bool>{capitalised(text), true};
  }
}

Picker load_at_boot(bool remember_choice, bool for_recordings, Instant now) {
  Picker p;
  p.remember_choice = remember_choice;
  p.for_recordings = for_recordings;
  // A file that cannot be read must not keep the window from starting: the picker then has an
  // empty list and no selection.
  try {
    destination::File f = destination::read();
    p.destinations = std::move(f.destinations);
    if (remember_choice) p.selected = std::move(f.preferred);
  } catch (const std::exception&) {
  }
  // Set after a failed read too, because an empty loaded_at would ask for another read at the next
  // tick.
  p.loaded_at = now;
  return p;
}

// Reads and writes on the calling thread. The selection changes only after the preferred choice
// was written, so a failed write returns its text with the old selection kept, though the list is
// already the fresh one. Choosing none, "This computer", skips the read.
std::optional<std::string> select_preferred(Picker& p, const std::optional<std::string>& name) {
  if (name) {
    std::vector<Destination> list;
    try {
      list = destination::list();
    } catch (const Error& e) {
      return e.text();
    }
    if (std::none_of(list.begin(), list.end(), [&](const Destination& d) { return d.name == *name; }))
      return fmt::format("Destination {} no longer exists", *name);
    p.destinations = std::move(list);
  }
  if (p.remember_choice) {
    try {
      destination::set_preferred(name);
    } catch (const Error& e) {
      return e.text();
    }
  }
  p.selected = name;
  // The status described the folder selected before.
  p.folder_status.reset();
  return std::nullopt;
}

State boot(Instant now) {
  State s{load_at_boot(true, false, now), load_at_boot(false, true, now)};
  // A Picker makes its own Watch by default; without this line the two would poll separately.
  s.recording.watch = s.capture.watch;
  return s;
}

bool busy(const Picker& p) {
  return (p.editor && p.editor->saving) || p.list_job || p.read_job || p.revert_job;
}

bool busy(const State& state) {
  return std::ranges::any_of(std::array{&state.capture, &state.recording}, [](const Picker* p) {
    return busy(*p) || p->preferred_job || (p->editor && p->editor->test_job);
  });
}

namespace {

// One form edit taken off one history and put on the other, the form as
// it was before it (undo) or after it (redo).
bool step(Picker& p, bool forward) {
  if (!p.editor || p.editor->saving) return false;
  Editor& e = *p.editor;
  std::deque<DraftChange>& from = forward ? e.redo : e.undo;
  std::deque<DraftChange>& to = forward ? e.undo : e.redo;
  if (from.empty()) return false;
  DraftChange change = std::move(from.back());
  from.pop_back();
  // The form is copied before the change moves to the other history whole, so the same entry
  // serves undo and redo.
  e.form = forward ? change.after : change.before;
  e.errors.clear();
  e.result.reset();
  e.test_job.reset();
  // Keeps the next keystroke from merging into an entry made before this step.
  e.typing.reset();
  to.push_back(std::move(change));
  return true;
}

}  // namespace

bool undo(Picker& p) { return step(p, false); }
bool redo(Picker& p) { return step(p, true); }

Picker* editing(State& state) {
  for (Picker* p : {&state.capture, &state.recording}) {
    if (p->editor && !p->editor->saving) return p;
  }
  return nullptr;
}

// The cast checks no type: the record must be one these pickers made. A null change stays null.
const Change* change_of(const local_history::DestinationChange& record) {
  return static_cast<const Change*>(record.change.get());
}

Update revert(Picker& p, const local_history::DestinationChange& record, bool undoing, const Context& c) {
  Run r(p, c);
  const Change* change = change_of(record);
  if (!change || busy(p)) {
    if (change) {
      p.status = "A destination change is still running";
      p.status_is_error = true;
    }
    // A refusal still has to be reported as an ended revert, so the caller is not left waiting for
    // a job that never started.
    r.asked.reverted = false;
    return {{}, r.finish()};
  }
  const destination::RecordedChange recorded{change->before, change->after, change->selected_before,
                                             change->selected_after};
  const auto direction = undoing ? destination::Direction::undo : destination::Direction::redo;
  // The job works on its own copy of the entries and selections; the slot keeps the full Change,
  // which also has the output patterns.
  p.revert_job = RevertJob{*change, undoing,
                           background<Reverted>(c.workers, [recorded, follow = p.remember_choice, direction] {
                             return revert_entry(recorded, follow, direction);
                           })};
  return {{}, r.finish()};
}

Update update(Picker& p, const Msg& m, const Context& c) {
  Update u;
  Run r(p, c);
  // While one of the picker's jobs runs, only the sheet's scrolling counts.
  if (!std::holds_alternative<dp::BodyScrolled>(m) && busy(p)) return u;
  match::match(
      m, [&](const dp::BodyScrolled& s) { p.body_scrolled = s.scrolled; }, [&](const dp::Undo&) { undo(p); },
      [&](const dp::Redo&) { redo(p); },
      [&](const dp::Choose& x) {
        // Choosing the current destination again keeps custom naming; moving to another ends it.
        if (x.choice.destination != p.selected) p.custom_naming = false;
        r.select(x.choice.destination);
      },
      [&](const dp::Pattern& x) {
        if (x.text != r.pattern) {
          // Compares the old pattern with the typed one, so it must run before the pattern is
          // replaced.
          p.custom_naming = dp::typed_is_custom(r.pattern, x.text, r.where());
          r.pattern = x.text;
        }
        r.select(p.selected);
      },
      [&](const dp::Naming& x) {
        p.custom_naming = x.naming == dp::naming_presets::Naming::Custom;
        r.pattern = dp::apply_naming(r.pattern, x.naming, r.where());
        r.select(p.selected);
      },
      [&](const dp::ChooseFolder&) { u.task = ask_folder(c, "Save captures in", false); },
      [&](const dp::FolderChosen& x) {
        if (!x.path) return;
        if (!utf8::is_valid(*x.path)) {
          p.status = std::string(kNotUtf8);
          p.status_is_error = true;
          return;
        }
        r.pattern = dp::in_folder(r.pattern, *x.path, p.for_recordings);
      },
      [&](const dp::ChooseDrive& x) { choose_drive(r, x.index); },
      [&](const dp::Manage&) {
        // Tested before the flag is set, so a sheet that is already open is not reported as opened
        // again.
        if (!p.manager_open) r.asked.sheet_opened = true;
        p.manager_open = true;
        p.status.reset();
        p.body_scrolled = false;
      },
      [&](const dp::CloseSheet&) {
        p.manager_open = false;
        r.back_to_list();
      },
      [&](const dp::Edit& x) {
        p.removing.reset();
        const Destination* d = find(p, x.destination);
        if (!d) return;
        Editor e = Editor::make(d->name, d->path);
        // Marks the form as an edit: save uses this name to find the entry being replaced.
        e.edited = d->name;
        p.editor = std::move(e);
        r.asked.focus = "destination-name";
        p.remove_focus.reset();
        p.body_scrolled = false;
        r.asked.scroll_to_top = true;
      },
      [&](const dp::OpenEditor&) {
        // A form already open keeps what was typed in it: the sheet comes
        // forward on it rather than on a blank one.
        if (!p.editor) return r.open_with(Editor::make("", ""));
        if (!p.manager_open) r.asked.sheet_opened = true;
        p.manager_open = true;
        // An open removal question keeps the focus.
        if (!p.removing) r.asked.focus = "destination-name";
      },
      [&](const dp::AddFolder&) {
        // Replaces a form that is already open with a blank one, unlike OpenEditor.
        p.editor = Editor::make("", "");
        r.asked.focus = "destination-name";
        p.removing.reset();
        p.remove_focus.reset();
        p.body_scrolled = false;
        r.asked.scroll_to_top = true;
      },
      [&](const dp::AskRemove& x) {
        if (x.destination) {
          p.remove_focus = x.destination;
          p.removing = x.destination;
          r.asked.focus = "destination-remove-cancel";
        } else {
          r.withdraw_question();
        }
      },
      [&](const dp::Cancel&) {
        // Cancel steps back one level at a time: an open question first, and the editor only on
        // the next Cancel.
        if (p.removing) {
          r.withdraw_question();
        } else {
          r.back_to_list();
        }
      },
      [&](const dp::ConfirmRemove& x) { confirm_remove(r, x.destination); },
      [&](const dp::ChooseEditorFolder&) {
        if (p.editor) u.task = ask_folder(c, "", true);
      },
      // The panel that owns the output field takes it.
      [&](const dp::OutputEdited&) {},
      [&](const match::OneOf<dp::Name, dp::Folder, dp::EditorFolderChosen, dp::Save, dp::Test> auto& e) {
        editor_message(r, e);
      });
  // A return inside a handler leaves only its lambda, so the events are gathered here for early
  // exits too.
  u.events = r.finish();
  return u;
}

}  // namespace rudivedava::gui::features::destinations
