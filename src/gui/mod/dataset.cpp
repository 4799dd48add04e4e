// The capture panel's tags and dataset cards: their model from the
// workbench, the tag texts typed, and the dataset's actions — file dialogs
// asked through the platform, the session's dataset operations, and what a
// failed one leaves on the card.
#include <filesystem>

#include <fmt/format.h>

#include "dataset/export.hpp"
#include "storage/policy.hpp"
#include "storage/writer.hpp"
#include "gui/mod/workbench.hpp"

namespace rudivedava::gui {

namespace {

using capture::DatasetKind;

// The tag's kind is the index into this array, so kind 0 writes the label and kind 5 the note;
// changing the order would send typed text to the wrong tag. The pointers reach into t itself, so
// a write through them changes the preferences directly.
std::array<std::string*, capture::kTagCount> tag_slots(prefs::Tags& t) {
  return {&t.label, &t.line, &t.station, &t.part, &t.lot, &t.note};
}

// What the card's three buttons ask of the person before anything is sent.
platform::FileDialog dialog_for(DatasetKind kind, const std::optional<dataset::DatasetStatus>& open) {
  platform::FileDialog d;
  const std::filesystem::path root = storage::capture_root();
  d.directory = root.string();
  switch (kind) {
    case DatasetKind::create:
      d.kind = platform::FileDialog::Kind::save_file;
      d.title = "New Dataset";
      d.file_name = "captures.duckdb";
      d.filters = {{"Datasets", {"duckdb"}}};
      break;
    case DatasetKind::export_: {
      // The export makes a new folder: the person names it.
      d.kind = platform::FileDialog::Kind::save_file;
      d.title = "Export Dataset";
      // An open dataset at /data/run7.duckdb gives the stem "run7" and so the suggested name
      // "run7-export"; with none open the suggestion is "dataset-export".
      const std::string stem = open ? std::filesystem::path(open->path).stem().string() : "dataset";
      d.file_name = stem + "-export";
      break;
    }
    // Whatever is neither create nor export gets the open dialog. dataset_message returns earlier
    // for close, reveal and the two switches, so those kinds do not get this far.
    default:
      d.kind = platform::FileDialog::Kind::open_file;
      d.title = "Open Dataset";
      d.filters = {{"Datasets", {"duckdb"}}};
      break;
  }
  return d;
}

}  // namespace

capture::TagTexts tag_texts(const prefs::Tags& t) { return {t.label, t.line, t.station, t.part, t.lot, t.note}; }

// Put together afresh on each call from the preferences, the panel's open sections, the last
// snapshot and the pending jobs. dataset_message calls it too, to learn whether a dataset job is
// under way.
capture::CardsModel Workbench::cards_model() const {
  capture::CardsModel m;
  m.tags = tag_texts(prefs.tags);
  m.format = prefs.format;
  m.tags_open = panel_sections.capture_tags_open;
  m.dataset_open = panel_sections.dataset_open;
  if (const auto& d = snapshot.dataset) {
    m.dataset = capture::SessionDataset{.path = d->path,
                                        .captures = d->captures,
                                        .recordings = d->recordings,
                                        .last_saved = d->last_saved,
                                        .uncatalogued = d->missed_files,
                                        .error = d->last_error};
  }
  // The session offers no automatic catalogue to its clients.
  m.auto_offered = false;
  m.automatic = capture::AutoState::off;
  m.auto_file = (storage::capture_root() / "rudivedava.duckdb").string();
  m.auto_catalog = prefs.dataset_auto;
  m.export_images = prefs.dataset_export_images;
  m.action_error = dataset_action_error;
  // One pending open, close or export is enough to make the card busy, since the three work on the
  // same session dataset.
  for (const auto& p : pending)
    if (p.job == Job::dataset_open || p.job == Job::dataset_close || p.job == Job::dataset_export) m.busy = true;
  m.can_reveal = opener != nullptr;
  return m;
}

// Sets handled to false only for messages that are not its own, so the caller can offer them
// elsewhere. New, Open and Export pass through twice: first as a DatasetAction that asks for a
// file, then as the DatasetChosen that carries the answer and sends the job.
Task Workbench::dataset_message(const Message& m, bool& handled) {
  handled = true;
  if (const auto* t = m.get<msg::CaptureTagText>()) {
    // A kind outside the array is dropped here, yet the message still counts as handled.
    if (t->kind < capture::kTagCount) *tag_slots(prefs.tags)[t->kind] = t->text;
    return {};
  }
  if (const auto* t = m.get<msg::ToggleSection>()) {
    if (t->section == capture::tags_section()) panel_sections.capture_tags_open = !panel_sections.capture_tags_open;
    else if (t->section == capture::dataset_section()) panel_sections.dataset_open = !panel_sections.dataset_open;
    else handled = false;
    return {};
  }
  const auto* d = m.get<msg::Dataset>();
  if (!d) {
    handled = false;
    return {};
  }
  const bool busy = cards_model().busy;
  if (const auto* chosen = d->input.get<capture::DatasetChosen>()) {
    // Busy is tested again for the answer because another dataset job may have been sent while the
    // dialog was open; the chosen path is then dropped.
    if (!chosen->path || busy) return {};  // cancelled
    if (chosen->kind == DatasetKind::export_) {
      dataset::Export e;
      e.output = *chosen->path;
      e.formats = dataset::or_default({});
      e.media = prefs.dataset_export_images ? dataset::MediaExport::images : dataset::MediaExport::none;
      try {
        e.storage = storage::configured_policy();
      } catch (const std::exception& ex) {
        // Reading the storage policy can throw. The export is then not sent, and the reason stays
        // on the card.
        dataset_action_error = ex.what();
        return {};
      }
      send(Job::dataset_export, std::nullopt, session::DatasetExport{std::move(e)}, false);
      return {};
    }
    dataset::Open o;
    o.path = *chosen->path;
    o.mode = chosen->kind == DatasetKind::create ? dataset::OpenMode::create : dataset::OpenMode::open;
    send(Job::dataset_open, std::nullopt, session::DatasetOpen{std::move(o)}, false);
    return {};
  }
  const auto* a = d->input.get<capture::DatasetAction>();
  if (!a) return {};
  // The two switches change only preferences, so they work while a job is pending and leave an
  // earlier error in place.
  switch (a->kind) {
    case DatasetKind::auto_catalog: prefs.dataset_auto = a->on; return {};
    case DatasetKind::export_images: prefs.dataset_export_images = a->on; return {};
    default: break;
  }
  if (busy) return {};
  // Cleared only after the busy test, so a press that is ignored keeps the last failure visible.
  dataset_action_error.reset();
  switch (a->kind) {
    case DatasetKind::close: send(Job::dataset_close, std::nullopt, session::DatasetClose{}, false); return {};
    case DatasetKind::show_in_file_manager:
      if (!opener || !snapshot.dataset) return {};
      try {
        opener->reveal(snapshot.dataset->path);
      } catch (const std::exception& e) {
        dataset_action_error = e.what();
      }
      return {};
    default: break;
  }
  // New, Open and Export ask for a file first; the answer comes back as a
  // message, so the window never waits on the dialog.
  const auto kind = a->kind;
  // The dialog is filled in now and copied into the step, which therefore needs neither the
  // workbench nor its snapshot when it runs later.
  const auto dialog = dialog_for(kind, snapshot.dataset);
  const WindowId parent = window;
  return Task::step([kind, dialog, parent](platform::Shell& shell, const Task::Publish& publish) {
    shell.dialogs().ask_file(parent, dialog, [kind, publish](std::optional<std::string> path) {
      publish(Message(msg::Dataset{DatasetInput(capture::DatasetChosen{kind, std::move(path)})}));
    });
  });
}

// Without a failure nothing is changed here: the old error already went when the action began.
void Workbench::dataset_done(const std::optional<std::string>& failure) {
  // What worked shows in the next snapshot's dataset.
  if (failure) dataset_action_error = *failure;
}

}  // namespace rudivedava::gui
