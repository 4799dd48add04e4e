// The pickers' periodic work: the answers of their jobs taken without
// waiting, and the polls of destinations.json, of the mounted drives and of
// the selected folder started when due.
#include <algorithm>

#include <fmt/format.h>

#include "error/error.hpp"
#include "gui/destinations/pattern/pattern.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/destinations/picker_run.hpp"

namespace rudivedava::gui::features::destinations {

namespace dp = ::rudivedava::gui::destinations;
using destination::Destination;

namespace {

constexpr std::string_view kChangeUnanswered = "the change stopped without an answer";

bool due(const std::optional<Instant>& last, Instant now, std::chrono::nanoseconds every) {
  return !last || (now >= *last && now - *last >= every);
}

void save_answer(Run& r) {
  Picker& p = r.p;
  if (!p.editor || !p.editor->saving) return;
  auto answer = p.editor->saving->second.poll();
  if (!answer) return;
  Editor& e = *p.editor;
  const std::optional<std::string> failure =
      *answer ? **answer : std::optional<std::string>("saving stopped without an answer");
  if (failure) {
    e.saving.reset();
    p.pending_change.reset();
    return e.show_error(*failure);
  }
  const std::string name = e.saving->first.name;
  std::optional<Destination> after = e.to_destination();
  try {
    after->validate();
  } catch (const Error&) {
    after.reset();
  }
  const PendingChange from = p.pending_change.value_or(r.pending());
  p.pending_change.reset();
  p.recent.changed_at[name] = r.c.now;
  p.status = fmt::format("Saved {}", name);
  p.status_is_error = false;
  r.back_to_list();
  p.loaded_at.reset();
  r.select(name);
  r.record(from, from.before, std::move(after));
}

// A removal or a drive destination written by its job.
void list_answer(Run& r) {
  Picker& p = r.p;
  if (!p.list_job) return;
  auto answer = p.list_job->job.poll();
  if (!answer) return;
  ListJob done = std::move(*p.list_job);
  p.list_job.reset();
  const std::optional<std::string> failure =
      *answer ? **answer : std::optional<std::string>(kChangeUnanswered);
  if (done.kind == ListJob::Kind::drive) {
    if (failure) {
      Editor editor = Editor::make(done.entry.name, done.entry.path);
      editor.show_error(*failure);
      return r.open_with(std::move(editor));
    }
    p.loaded_at.reset();
    r.select(done.entry.name);
    r.record(done.from, std::nullopt, done.entry);
    p.status = fmt::format("Saving to {}", done.entry.name);
    p.status_is_error = false;
    return;
  }
  if (failure) {
    p.status = *failure;  // the store's own words: the list stays as it is
    p.status_is_error = true;
    return;
  }
  p.loaded_at.reset();
  r.record(done.from, done.entry, std::nullopt);
  p.status = fmt::format("Removed {}; its files are untouched", done.entry.name);
  p.status_is_error = false;
  r.asked.focus = "sheet-close";
}

void preferred_answer(Run& r) {
  Picker& p = r.p;
  if (!p.preferred_job) return;
  auto answer = p.preferred_job->poll();
  if (!answer) return;
  p.preferred_job.reset();
  if (*answer && **answer) {
    p.status = capitalised(fmt::format("remember the chosen destination: {}", ***answer));
    p.status_is_error = true;
  }
  if (p.preferred_next) {
    auto next = std::move(*p.preferred_next);
    p.preferred_next.reset();
    r.want_preferred(std::move(next));
  }
}

// The next poll of destinations.json starts afresh: a poll already running
// may have read the file before this picker's own write.
void restart_list_poll(Watch& w) {
  w.list_job.reset();
  w.list.reset();
  w.list_polled_at.reset();
}

// An undo or redo of a list change made by its job: the list as the store
// has it now, the pattern and selection of that side of the change.
void revert_answer(Run& r) {
  Picker& p = r.p;
  if (!p.revert_job) return;
  auto answer = p.revert_job->job.poll();
  if (!answer) return;
  RevertJob done = std::move(*p.revert_job);
  p.revert_job.reset();
  Reverted reverted = answer->value_or(Reverted{std::string(kChangeUnanswered), {}});
  r.asked.reverted = !reverted.failure;
  if (reverted.failure) {
    p.status = std::move(*reverted.failure);
    p.status_is_error = true;
    return;
  }
  p.destinations = std::move(reverted.list);
  p.loaded_at = r.c.now;
  r.pattern = done.undoing ? done.change.pattern_before : done.change.pattern_after;
  p.selected = done.undoing ? done.change.selected_before : done.change.selected_after;
  p.folder_status.reset();
  p.status.reset();
  p.status_is_error = false;
  restart_list_poll(*p.watch);
}

// The list read again after the picker's own writes, as a job: its answer
// replaces the list, and a fresh poll follows so that no older one lands
// on top of it.
void forced_read(Run& r) {
  Picker& p = r.p;
  if (p.read_job) {
    auto answer = p.read_job->poll();
    if (!answer) return;
    p.read_job.reset();
    r.apply_list(answer->value_or(std::vector<Destination>{}));
    return;
  }
  if (p.loaded_at) return;
  p.read_job = background<std::vector<Destination>>(r.c.workers, [] { return read_list(); });
  restart_list_poll(*p.watch);
}

void poll_watch(Run& r) {
  Picker& p = r.p;
  const Instant now = r.c.now;
  Watch& w = *p.watch;
  if (w.list_job) {
    if (auto answer = w.list_job->poll()) {
      w.list_job.reset();
      if (*answer && **answer) {
        w.stamp = std::move((**answer)->stamp);
        w.list = std::move((**answer)->list);
        ++w.list_generation;
      }
    }
  }
  if (!w.list_job && due(w.list_polled_at, now, kListEvery)) {
    w.list_polled_at = now;
    std::optional<FileStamp> previous;
    if (w.list) previous = w.stamp;
    w.list_job = background<std::optional<ListAnswer>>(r.c.workers, [previous] { return poll_list(previous); });
  }
  if (w.volumes_job) {
    if (auto answer = w.volumes_job->poll()) {
      w.volumes_job.reset();
      if (*answer) {
        w.volumes = std::move(**answer);
        ++w.volumes_generation;
      }
    }
  }
  if (!w.volumes_job && due(w.volumes_polled_at, now, kVolumesEvery)) {
    w.volumes_polled_at = now;
    w.volumes_job = background<std::vector<volumes::Volume>>(r.c.workers, [] { return poll_volumes(); });
  }
  if (w.list_generation != p.list_generation) {
    p.list_generation = w.list_generation;
    if (w.list && !p.read_job) r.apply_list(*w.list);
  }
  if (w.volumes_generation != p.volumes_generation) {
    p.volumes_generation = w.volumes_generation;
    if (w.volumes) p.volumes = *w.volumes;
  }
}

// The status shown is of this folder and was read within the last 2 s.
bool folder_fresh(const Picker& p, const Destination& entry, Instant now) {
  return p.folder_status && dp::same_path(p.folder_status->path, entry.path) && p.folder_checked_at &&
         (now < *p.folder_checked_at || now - *p.folder_checked_at <= kSameFolderFor);
}

void folder_check(Run& r) {
  Picker& p = r.p;
  // A check that ended without answering is tried again at a later tick,
  // so a worker set that refuses threads is not asked on every tick.
  bool unanswered = false;
  if (p.folder_job) {
    if (auto answer = p.folder_job->poll()) {
      p.folder_job.reset();
      if (*answer) {
        p.folder_status = std::move(**answer);
      } else {
        unanswered = true;
      }
    }
  }
  const Destination* entry = p.selected ? find(p, *p.selected) : nullptr;
  if (!entry) {
    p.folder_status.reset();
    return;
  }
  // A check still running (a hung folder) is never started again beside it.
  if (p.folder_job || unanswered) return;
  const Instant now = r.c.now;
  if (folder_fresh(p, *entry, now)) return;
  p.folder_checked_at = now;
  auto check = r.c.check ? r.c.check : std::function<FolderStatus(const std::filesystem::path&)>(check_folder);
  p.folder_job = background<FolderStatus>(r.c.workers, [check, folder = entry->path] { return check(folder); });
}

void test_answer(Run& r) {
  Picker& p = r.p;
  if (!p.editor || !p.editor->test_job) return;
  auto answer = p.editor->test_job->poll();
  if (!answer) return;
  Editor& e = *p.editor;
  e.test_job.reset();
  if (!*answer) {
    e.result = std::pair<std::string, bool>{capitalised("the check stopped without an answer"), true};
  } else if ((*answer)->failed) {
    e.result = std::pair<std::string, bool>{capitalised((*answer)->text), true};
  } else {
    e.result = std::pair<std::string, bool>{std::move((*answer)->text), false};
  }
}

}  // namespace

bool tick_due(const Picker& p, Instant now) {
  if (p.pending_change || (p.editor && (p.editor->saving || p.editor->test_job))) return true;
  if (p.list_job || p.revert_job || p.preferred_job || p.read_job || !p.loaded_at || p.folder_job) return true;
  const Destination* entry = p.selected ? find(p, *p.selected) : nullptr;
  if (entry ? !folder_fresh(p, *entry, now) : p.folder_status.has_value()) return true;
  Watch& w = *p.watch;
  // A poll still running has nothing to take and starts no other beside
  // it: its tick would only look, on every tick of the poll's reading.
  const auto polling = [now](const auto& job, const std::optional<Instant>& polled_at, auto every) {
    return job ? job->ended() : due(polled_at, now, every);
  };
  return polling(w.list_job, w.list_polled_at, kListEvery) ||
         polling(w.volumes_job, w.volumes_polled_at, kVolumesEvery) || w.list_generation != p.list_generation ||
         w.volumes_generation != p.volumes_generation;
}

Update tick(Picker& p, const Context& c) {
  Run r(p, c);
  if (!p.editor || !p.editor->saving) p.pending_change.reset();
  save_answer(r);
  list_answer(r);
  revert_answer(r);
  preferred_answer(r);
  forced_read(r);
  poll_watch(r);
  folder_check(r);
  test_answer(r);
  return {{}, r.finish()};
}

}  // namespace rudivedava::gui::features::destinations
