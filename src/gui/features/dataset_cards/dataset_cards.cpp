#include "gui/features/dataset_cards/dataset_cards.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "dataset/command.hpp"
#include "dataset/export.hpp"
#include "gui/actions/actions.hpp"
#include "gui/format/format.hpp"
#include "gui/notice/results.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"
#include "storage/policy.hpp"
#include "storage/writer.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::features::dataset_cards {

namespace {

std::array<std::string*, capture::kTagCount> tag_slots(prefs::Tags& t) {
  return {&t.label, &t.line, &t.station, &t.part, &t.lot, &t.note};
}

// The preferences the window is to keep.
Update keep(std::function<void(prefs::Prefs&)> set) {
  Update u;
  u.events.push_back(events::Prefs{std::move(set)});
  return u;
}

// Why the dataset, or an export of it, did not show in the file manager.
Notice show_failed(bool exported, std::string_view why) {
  // An export that succeeded: only showing it failed.
  return {exported ? "Could not show the dataset export" : "Could not show the dataset",
          std::string(why),
          {},
          notice::Level::error};
}

// The file shown in the desktop's file manager; its failure said, at once
// or when the file manager refuses later.
void show_file(Update& u, const reveal::Opener& opener, const std::string& path, bool exported) {
  auto [failed, answer] = completion::later<Msg>();
  try {
    opener.reveal(path, [failed, exported](std::string why) { failed(ShowFailed{exported, std::move(why)}); });
    u.task.join(std::move(answer));
  } catch (const std::exception& e) {
    events::say(u.events, show_failed(exported, e.what()));
  }
}

Update open_section(events::Section::Which which, bool open) {
  Update u;
  u.events.push_back(events::Section{which, open});
  return u;
}

// What the card's three buttons ask of the person before anything is sent.
platform::FileDialog dialog_for(DatasetKind kind, const Context& context) {
  platform::FileDialog d;
  switch (kind) {
    case DatasetKind::create:
      d.kind = platform::FileDialog::Kind::save_file;
      d.title = "New dataset";
      d.directory = start_folder(context.prefs.dataset_path);
      d.file_name = new_dataset_name(context.local);
      d.filters = {{"Dataset", {"duckdb"}}};
      break;
    case DatasetKind::export_:
      // The export makes its own folder inside the one chosen.
      d.kind = platform::FileDialog::Kind::choose_folder;
      d.title = "Export dataset into folder";
      d.directory = start_folder(context.dataset ? std::optional<std::string>(context.dataset->path) : std::nullopt);
      break;
    default:
      d.kind = platform::FileDialog::Kind::open_file;
      d.title = "Open dataset";
      d.directory = start_folder(context.prefs.dataset_path);
      d.filters = {{"Dataset", {"duckdb"}}};
      break;
  }
  return d;
}

constexpr jobs::Job kOpenJob{jobs::JobKind::dataset_open};
constexpr jobs::Job kCloseJob{jobs::JobKind::dataset_close};
constexpr jobs::Job kExportJob{jobs::JobKind::dataset_export};

// Sends the dataset operation; a refusal to queue it is said at once.
template <session::Operation T, class Answered>
Update send(State& state, const completion::Sender& sender, T fields, const jobs::Job& job) {
  Update u;
  try {
    u.task = completion::send(sender, fields, session::Call{},
                              [](completion::Answer<T> a) -> Msg { return Answered{std::move(a)}; });
    u.events.push_back(events::Withdraw{});
    state.busy = true;
  } catch (const std::exception& e) {
    events::say(u.events, notice::describe_failure(job, e.what()));
  }
  return u;
}

// The catalogue switch. Without an open dataset the session is told to
// create (or not) its automatic one on the first save; with one open, only
// turning it off while the automatic file itself is open, and the person
// never chose that file, closes it.
Update auto_catalog(State& state, bool on, const Context& context, const completion::Sender& sender) {
  Update u = keep([on](prefs::Prefs& p) { p.dataset_auto = on; });
  if (context.dataset) {
    if (on || context.prefs.dataset_path || state.busy) return u;
    if (std::filesystem::path(context.dataset->path) != dataset::automatic_path()) return u;
    state.action_error.reset();
    Update closing = send<session::DatasetClose, DatasetClosed>(state, sender, session::DatasetClose{}, kCloseJob);
    // The switch is kept before what the close says.
    closing.events.insert(closing.events.begin(), u.events.begin(), u.events.end());
    return closing;
  }
  state.auto_error.reset();
  try {
    session::DatasetSetAuto fields;
    fields.enabled = on;
    u.task = completion::send(sender, fields, session::Call{},
                              [](completion::Answer<session::DatasetSetAuto> a) -> Msg { return DatasetAutoSet{std::move(a)}; });
  } catch (const std::exception& e) {
    state.auto_path.reset();
    state.auto_error = e.what();
  }
  return u;
}

Context without_dataset(const Context& c) {
  static const std::optional<dataset::DatasetStatus> none;
  Context out{none, c.prefs, c.tags_open, c.dataset_open, c.opener, c.window, c.local, c.export_policy, c.auto_error};
  return out;
}

Update auto_answered(State& state, const Result<json::Value>& reply) {
  state.auto_path.reset();
  state.auto_exists = false;
  if (!reply) {
    state.auto_error = reply.error().text();
    return {};
  }
  state.auto_error.reset();
  if (reply->is_object() && reply->contains("auto_path") && reply->at("auto_path").is_string())
    state.auto_path = reply->at("auto_path").get<std::string>();
  state.auto_exists = state.auto_path && reply->contains("auto_exists") && reply->at("auto_exists") == true;
  return {};
}

Update chosen(State& state, const DatasetChosen& c, const Context& context, const completion::Sender& sender) {
  if (!c.path || state.busy) return {};  // cancelled
  if (c.kind == DatasetKind::export_) {
    // Under the app-wide policy the storage panel last read: one that
    // cannot be read says why, rather than an export under a guessed one.
    if (const auto* why = std::get_if<std::string>(&context.export_policy)) {
      Update u;
      events::say(u.events, notice::describe_failure(
                                kExportJob, fmt::format("the app-wide storage policy is unavailable: {}", *why)));
      return u;
    }
    const std::string base = context.dataset && !context.dataset->name.empty() ? context.dataset->name : "dataset";
    dataset::Export e;
    e.output = utf8::lossy((std::filesystem::path(*c.path) / export_folder_name(base, context.local)).string());
    e.formats = dataset::or_default({});
    e.media = context.prefs.dataset_export_images ? dataset::MediaExport::images : dataset::MediaExport::none;
    e.storage = std::get<storage::StoragePolicy>(context.export_policy);
    return send<session::DatasetExport, DatasetExported>(state, sender, session::DatasetExport{std::move(e)}, kExportJob);
  }
  dataset::Open o;
  o.path = utf8::lossy(with_dataset_extension(*c.path));
  o.mode = c.kind == DatasetKind::create ? dataset::OpenMode::create : dataset::OpenMode::open;
  return send<session::DatasetOpen, DatasetOpened>(state, sender, session::DatasetOpen{std::move(o)}, kOpenJob);
}

Update action(State& state, const DatasetAction& a, const Context& context, const completion::Sender& sender) {
  switch (a.kind) {
    case DatasetKind::auto_catalog: return auto_catalog(state, a.on, context, sender);
    case DatasetKind::export_images: return keep([on = a.on](prefs::Prefs& p) { p.dataset_export_images = on; });
    default: break;
  }
  if (state.busy) return {};
  state.action_error.reset();
  switch (a.kind) {
    case DatasetKind::close:
      return send<session::DatasetClose, DatasetClosed>(state, sender, session::DatasetClose{}, kCloseJob);
    case DatasetKind::show_in_file_manager: {
      if (!context.opener || !context.dataset) return {};
      Update u;
      show_file(u, *context.opener, context.dataset->path, false);
      return u;
    }
    default: break;
  }
  // New, Open and Export ask for a file first; the answer comes back as a
  // message, so the window never waits on the dialog.
  const auto kind = a.kind;
  const auto dialog = dialog_for(kind, context);
  const platform::WindowId parent = context.window;
  Update u;
  u.task = BasicTask<Msg>::step([kind, dialog, parent](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    shell.dialogs().ask_file(parent, dialog, [kind, publish](std::optional<std::string> path) {
      publish(DatasetChosen{.kind = kind, .path = std::move(path)});
    });
  });
  return u;
}

// An open, close or export that ended: said as the window's notice; what
// worked shows in the next snapshot's dataset, what failed stays on the card.
Update answered(State& state, const jobs::Job& job, const Result<json::Value>& reply) {
  state.busy = false;
  if (reply && job.kind != jobs::JobKind::dataset_export) state.auto_path.reset();
  Update u;
  if (!reply) {
    state.action_error = format::window_words(reply.error().text());
    events::say(u.events, notice::describe_result(job, reply.error()));
  } else {
    events::say(u.events, notice::describe_result(job, *reply));
  }
  return u;
}

}  // namespace

BasicTask<Msg> resume_auto(State& state, const Context& context, const completion::Sender& sender) {
  if (!context.prefs.dataset_auto || context.dataset) return {};
  return auto_catalog(state, true, context, sender).task;
}

std::string new_dataset_name(const std::tm& local) {
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return fmt::format("dataset-{}.duckdb", date);
}

std::string with_dataset_extension(std::string path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name.find('.', 1) == std::string::npos) path += ".duckdb";
  return path;
}

std::string export_folder_name(std::string_view base, const std::tm& local) {
  std::string name(base);
  // One component inside the chosen folder, whatever the dataset's name.
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty() || name == "." || name == "..") name = "dataset";
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return fmt::format("{}-export-{}", name, stamp);
}

std::string start_folder(const std::optional<std::string>& file) {
  if (file) {
    const auto parent = std::filesystem::path(*file).parent_path();
    if (!parent.empty()) return parent.string();
  }
  return storage::capture_root().string();
}

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

capture::TagTexts tag_texts(const prefs::Tags& t) { return {t.label, t.line, t.station, t.part, t.lot, t.note}; }

capture::CardsModel model(const State& state, const Context& context) {
  capture::CardsModel m;
  m.tags = tag_texts(context.prefs.tags);
  m.format = context.prefs.format;
  m.tags_open = context.tags_open;
  m.dataset_open = context.dataset_open;
  if (const auto& d = context.dataset) {
    m.dataset = capture::SessionDataset{.path = d->path,
                                        .captures = d->captures,
                                        .recordings = d->recordings,
                                        .last_saved = d->last_saved,
                                        .uncatalogued = d->missed_files,
                                        .error = d->last_error};
  }
  // The switch's own failure, else the session's failed open on a save.
  const auto& auto_error = state.auto_error ? state.auto_error : context.auto_error;
  m.automatic = capture::auto_state(auto_error, state.auto_path);
  m.auto_error = auto_error;
  m.auto_file = state.auto_path.value_or(dataset::automatic_path().string());
  m.auto_file_exists = state.auto_path && state.auto_exists;
  m.auto_catalog = context.prefs.dataset_auto;
  m.export_images = context.prefs.dataset_export_images;
  m.action_error = state.action_error;
  m.busy = state.busy;
  m.can_reveal = context.opener != nullptr;
  return m;
}

bool busy(const State& state) { return state.busy; }

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender) {
  return match::match(
      message,
      [&](const CaptureTagText& t) -> Update {
        if (t.kind >= capture::kTagCount) return {};
        return keep([kind = t.kind, text = t.text](prefs::Prefs& p) { *tag_slots(p.tags)[kind] = text; });
      },
      [&](const DatasetAction& a) -> Update { return action(state, a, context, sender); },
      [&](const DatasetChosen& c) -> Update { return chosen(state, c, context, sender); },
      [&](const DatasetOpened& o) -> Update {
        Update u = answered(state, kOpenJob, o.reply);
        // The session drops its automatic file before any open: one that failed
        // left nothing open, and nothing would be catalogued until told again.
        if (!o.reply && context.prefs.dataset_auto) u.task = auto_catalog(state, true, context, sender).task;
        return u;
      },
      [&](const DatasetClosed& c) -> Update {
        Update u = answered(state, kCloseJob, c.reply);
        // The snapshot may still show the file just closed.
        if (c.reply && context.prefs.dataset_auto)
          u.task = auto_catalog(state, true, without_dataset(context), sender).task;
        return u;
      },
      [&](const DatasetExported& e) -> Update {
        Update u = answered(state, kExportJob, e.reply);
        // The export's folder is shown with its README selected.
        const auto* output =
            e.reply && e.reply->is_object() && e.reply->contains("output") ? &(*e.reply)["output"] : nullptr;
        if (output && output->is_string() && context.opener)
          show_file(u, *context.opener, (std::filesystem::path(output->get<std::string>()) / "README.md").string(),
                    true);
        return u;
      },
      [&](const ShowFailed& f) -> Update {
        Update u;
        events::say(u.events, show_failed(f.exported, f.reason));
        return u;
      },
      [&](const DatasetAutoSet& a) -> Update { return auto_answered(state, a.reply); },
      [&](const ToggleSection& t) -> Update {
        if (t.section == Section::tags) return open_section(events::Section::Which::capture_tags, !context.tags_open);
        return open_section(events::Section::Which::dataset, !context.dataset_open);
      },
      [&](const FillInTag& f) -> Update {
        if (f.kind >= capture::kTagCount) return {};
        Update u = open_section(events::Section::Which::capture_tags, true);
        u.task = BasicTask<Msg>::operation(
            [id = ui::named_id(fmt::format("capture-tag-{}", capture::tag_specs()[f.kind].key))] {
              return std::make_unique<FocusById>(id);
            });
        return u;
      });
}

}  // namespace rudivedava::gui::features::dataset_cards
