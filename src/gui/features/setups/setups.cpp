/*
 * Drives the setups sheet: update turns each message into a change of State and returns an Update
 * with the task to run and the notices to show. Store jobs go to a worker thread and camera
 * operations through the sender, and both come back as further messages. The Sheet is replaced
 * whole by reset, while the counts in state.sent outlive it, so an answer to a closed sheet is
 * still counted off. A count rises only once a send has succeeded and falls as soon as its answer
 * arrives. Between messages, upkeep compares camera fingerprints and reads or compares again when
 * the camera has changed.
 */
#include "gui/features/setups/setups.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "gui/jobs/worker.hpp"
#include "gui/local_history/camera_history.hpp"
#include "gui/notice/results.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/values/values.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "json/codecs.hpp"
#include "match/match.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"
#include "sys/fingerprint.hpp"

namespace rudivedava::gui::features::setups {

namespace {

using jobs::JobKind;

// An Error carries its own text, which is preferred over what(); other exceptions have only
// what().
std::string text_of(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->text();
  return e.what();
}

// Text made only of whitespace gives an empty string. For "  a b ", first is 2 and last is 4, so
// substr(2, 3) keeps "a b" with its inner space.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(first, last - first + 1));
}

// A folder given in the context takes the place of the session's store.
setup::Store store_of(const Context& c) {
  return c.store_folder ? setup::Store(*c.store_folder) : setup::Store::session();
}

// Returns a pointer into the given span, or null for no id or an id that is not listed.
const session::CameraSnapshot* camera_in(std::span<const session::CameraSnapshot> cameras,
                                         const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& c : cameras)
    if (c.info.id == *id) return &c;
  return nullptr;
}

// A store job on one of the window's threads, answered as one message; a
// thread that cannot start answers at once with its own text.
template <class Body, class Failure>
BasicTask<Msg> off_thread(const Context& c, Body body, Failure failure) {
  try {
    // This throw is caught below, so a window without threads takes the same path as a thread that
    // fails to start. Either way a message arrives, and that message is what clears listing,
    // saving or deleting.
    if (!c.sender.threads) throw Error("no worker threads in this window");
    return jobs::on_worker<Msg>(*c.sender.threads, std::string(kWorkerName), std::move(body),
                                failure("The setup worker stopped."));
  } catch (const std::exception& e) {
    return BasicTask<Msg>::message(failure(fmt::format("Could not start the setup worker: {}", text_of(e))));
  }
}

BasicTask<Msg> list_job(Sheet& s, const Context& c) {
  // Raised before the job starts so that show does not begin a second one; the Listed message
  // lowers it, whether the job worked or not.
  s.listing = true;
  return off_thread(
      c,
      [store = store_of(c)]() -> std::optional<Msg> {
        // Exceptions are turned into a message here, on the worker, so a failure to read the store
        // reaches the sheet as text.
        try {
          return Msg(Listed{Listing{store.folder(), store.list()}});
        } catch (const std::exception& e) {
          return Msg(Listed{text_of(e)});
        }
      },
      [](std::string text) { return Msg(Listed{std::move(text)}); });
}

// Also builds the failure of a delete, as Deleted shares this type.
Saved::Failed failed_save(std::string text) { return {std::move(text)}; }

// Takes name, note and reading by value: the job runs on another thread and the sheet they came
// from may be reset before it ends.
BasicTask<Msg> save_job(const Context& c, std::string name, std::optional<std::string> note, setup::Reading reading,
                        bool replace) {
  return off_thread(
      c,
      [store = store_of(c), name = std::move(name), note = std::move(note), reading = std::move(reading),
       replace]() -> std::optional<Msg> {
        setup::Setup doc;
        try {
          doc = setup::from_read(name, note, reading);
        } catch (const std::exception& e) {
          return Msg(Saved{failed_save(text_of(e))});
        }
        try {
          store.save(doc, replace);
          return Msg(Saved{Saved::Done{doc.name, doc.values.size()}});
        } catch (const Error& e) {
          // A taken name gets its own answer, so that update can show it at the name field instead
          // of as a general error.
          if (e.has(setup::name_taken_code)) return Msg(Saved{Saved::NameTaken{e.message()}});
          return Msg(Saved{failed_save(e.text())});
        } catch (const std::exception& e) {
          return Msg(Saved{failed_save(e.what())});
        }
      },
      [](std::string text) { return Msg(Saved{failed_save(std::move(text))}); });
}

BasicTask<Msg> delete_job(const Context& c, std::string name) {
  return off_thread(
      c,
      [store = store_of(c), name = std::move(name)]() -> std::optional<Msg> {
        try {
          return Msg(Deleted{store.remove(name).name});
        } catch (const std::exception& e) {
          return Msg(Deleted{failed_save(text_of(e))});
        }
      },
      [](std::string text) { return Msg(Deleted{failed_save(std::move(text))}); });
}

BasicTask<Msg> scroll_to_top() {
  return BasicTask<Msg>::operation([] { return std::make_unique<SnapToStart>(sheet_body_id); });
}

BasicTask<Msg> focus(std::string_view id) {
  // The id is resolved now and captured by value, so the operation does not hold a string_view
  // whose text may be gone when it runs.
  const WidgetId w = ui::named_id(id);
  return BasicTask<Msg>::operation([w] { return std::make_unique<FocusById>(w); });
}

// Closes the sheet too, since a new Sheet has no camera, selection or pending confirmation.
// state.sent is left alone on purpose: operations in flight will still answer and count down.
void reset(State& state) { state.sheet = Sheet{}; }

// Sends a camera operation for the sheet's camera; the answer comes back
// tagged with that camera. A refusal to queue it is thrown.
template <session::Operation T, class Wrap>
BasicTask<Msg> send(const Context& c, const std::string& camera, const T& fields, Wrap wrap) {
  // The callback owns a copy of the camera id, because the reference passed in usually points into
  // the sheet, which may be reset before the answer comes.
  return completion::send(c.sender, fields, session::Call{.camera = camera},
                          [camera, wrap](completion::Answer<T> a) -> Msg { return wrap(camera, std::move(a)); });
}

BasicTask<Msg> read_camera(State& state, const Context& c) {
  Sheet& s = state.sheet;
  if (!s.camera) return {};
  // Taken before sending, so a change during the read differs from it and makes upkeep read again.
  // It is also kept when the send is refused, which stops upkeep from retrying until the camera
  // changes.
  s.read_fingerprint = camera_fingerprint(s.camera, c.cameras);
  try {
    auto task = send(c, *s.camera, session::ReadSetup{}, [](std::string camera, Result<json::Value> a) {
      return Msg(ReadAnswered{std::move(camera), std::move(a)});
    });
    // Reached only if send did not throw; a refused operation brings no answer to count down.
    ++state.sent.reading;
    return task;
  } catch (const std::exception& e) {
    s.reading = Failed{text_of(e)};
    return {};
  }
}

BasicTask<Msg> compare(State& state, const Context& c) {
  Sheet& s = state.sheet;
  if (!s.camera || !s.selected) return {};
  // A summary with a status cannot be compared, so nothing is sent. A setup that is not found, or
  // a list not yet loaded, does not stop the comparison.
  if (const auto summary = find_summary(s.list, *s.selected); summary && summary->status) return {};
  s.compare_fingerprint = camera_fingerprint(s.camera, c.cameras);
  // A confirmation was given for the old rows, and the new answer may hold others, so it has to be
  // asked for again.
  s.confirming = false;
  s.confirm_since.reset();
  session::SetupDiff fields;
  fields.name = *s.selected;
  // The comparison is allowed for any model so that the differences can be seen; the user's
  // consent is checked later, in can_restore.
  fields.allow_other_model = true;
  try {
    auto task = send(c, *s.camera, fields, [](std::string camera, Result<replies::SetupReply> a) {
      return Msg(Compared{std::move(camera), std::move(a)});
    });
    ++state.sent.comparing;
    return task;
  } catch (const std::exception& e) {
    s.comparison = Failed{text_of(e)};
    return {};
  }
}

BasicTask<Msg> show(State& state, Mode mode, const Context& c) {
  Sheet& s = state.sheet;
  s.mode = mode;
  s.scrolled = s.confirming = s.confirm_delete = false;
  s.confirm_since.reset();
  BasicTask<Msg> out = scroll_to_top();
  // Staged sheets stop here, keeping their sample data.
  if (s.still) return out;
  switch (mode) {
    case Mode::Save:
      // Clearing the old reading also blocks saving until the camera answers, because Save needs a
      // setup::Reading.
      s.reading = std::monostate{};
      out.join(read_camera(state, c));
      out.join(focus("setup-name"));
      break;
    case Mode::Compare:
      if (std::holds_alternative<NotLoaded>(s.list) && !s.listing) out.join(list_job(s, c));
      out.join(compare(state, c));
      out.join(focus("sheet-close"));
      break;
    case Mode::List:
      // Going back to the list forgets the setup and its comparison, then lists again even if a
      // list is loaded, so a setup just deleted drops out.
      s.selected.reset();
      s.comparison = Comparing{};
      if (!s.listing) out.join(list_job(s, c));
      out.join(focus("sheet-close"));
      break;
  }
  return out;
}

bool disruptive(const replies::SetupRow& row) { return row.risk == "disruptive"; }

// Restores at once if no row is disruptive. Otherwise it takes two messages: Restore at time t
// opens the confirmation, and ConfirmRestore counts only from t + kConfirmGuard on. A second
// Restore, or a confirmation that comes too early, does nothing.
Update restore(State& state, bool confirmed, const Context& c) {
  Sheet& s = state.sheet;
  Update u;
  const auto* doc = std::get_if<replies::SetupReply>(&s.comparison);
  // Checked again here and not left to the button, since the camera may have become busy between
  // drawing and pressing.
  if (!doc || !can_restore(state, c, *doc)) return u;
  if (std::any_of(doc->changes.begin(), doc->changes.end(), disruptive)) {
    if (!s.confirming) {
      // A confirmation with no question open is ignored, for example when a new comparison has
      // just withdrawn it.
      if (confirmed) return u;
      s.confirming = true;
      s.confirm_since = c.now;
      s.confirm_delete = false;
      u.task = scroll_to_top();
      return u;
    }
    if (!confirmed || !s.confirm_since || c.now - *s.confirm_since < kConfirmGuard) return u;
  }
  if (!s.camera || !s.selected) return u;
  s.confirming = false;
  s.confirm_since.reset();
  s.error.reset();
  if (s.still) return u;
  session::ApplySetup fields;
  fields.name = *s.selected;
  if (!doc->digest.empty()) fields.digest = doc->digest;
  // Taken from the reply, not from the checkbox; can_restore has already demanded the checkbox for
  // another model.
  fields.allow_other_model = doc->match == "other_model";
  fields.strict = false;
  fields.confirmed_disruptive = confirmations(*doc);
  try {
    u.task = send(c, *s.camera, fields, [](std::string camera, Result<replies::SetupReply> a) {
      return Msg(Restored{std::move(camera), std::move(a)});
    });
    ++state.sent.restoring;
  } catch (const std::exception& e) {
    // A refused send leaves the comparison in place beside the error, so the user can try again.
    s.error = text_of(e);
  }
  return u;
}

void count_down(std::uint32_t& n) {
  // The counter is unsigned, so going below zero would wrap to 4294967295 and leave the operation
  // pending for good.
  if (n > 0) --n;
}

// An answer for the camera the sheet is open for, in the mode it belongs to.
bool current(const Sheet& s, const std::string& camera, Mode mode) {
  // An empty optional is unequal to every string, so a sheet without a camera takes no answer.
  return s.open && s.mode == mode && s.camera == camera;
}

Notice info(std::string text) { return {std::move(text), std::nullopt, {}, notice::Level::info}; }

Update answered(State& state, const ReadAnswered& r, const Context&) {
  Sheet& s = state.sheet;
  Update u;
  // Counted down before the check for relevance: an answer to a closed or switched sheet still
  // ends an operation, and pending would stay true without this.
  count_down(state.sent.reading);
  if (!current(s, r.camera, Mode::Save)) return u;
  if (!r.reply) {
    s.reading = Failed{r.reply.error().text()};
    return u;
  }
  // The result is a variant, either the setup::Reading or the error text to show in its place.
  auto read = local_history::position_error(*r.reply);
  if (auto* reading = std::get_if<setup::Reading>(&read)) s.reading = std::move(*reading);
  else s.reading = Failed{std::get<std::string>(read)};
  return u;
}

Update answered(State& state, const Compared& d, const Context&) {
  Sheet& s = state.sheet;
  Update u;
  count_down(state.sent.comparing);
  if (!current(s, d.camera, Mode::Compare)) return u;
  if (d.reply) s.comparison = *d.reply;
  else s.comparison = Failed{d.reply.error().text()};
  return u;
}

Update answered(State& state, const Restored& r, const Context& c) {
  Sheet& s = state.sheet;
  Update u;
  count_down(state.sent.restoring);
  const jobs::Job job{JobKind::apply_setup};
  if (r.reply) {
    // The outcome is announced even if the sheet has been closed or moved to another camera, as
    // the camera was changed all the same.
    events::say(u.events, notice::describe_result(job, *r.reply));
    // Success closes the sheet for that camera; a sheet open for a different one is left as it is.
    if (!s.open || s.camera == r.camera) reset(state);
    return u;
  }
  events::say(u.events, notice::describe_result(job, r.reply.error()));
  if (!s.open || s.camera != r.camera) return u;
  s.error = r.reply.error().text();
  // A failed restore may have touched the camera, so the rows are fetched anew. compare leaves
  // s.error alone, which keeps the failure visible beside them.
  if (s.mode == Mode::Compare) u.task = compare(state, c);
  return u;
}

}  // namespace

Update update(State& state, const Msg& m, const Context& c) {
  // The reference stays valid through reset, which assigns a new Sheet to the same object.
  Sheet& s = state.sheet;
  return match::match(
      m,
      [&](const Open& o) -> Update {
        Update u;
        if (!o.mode) {
          // A staged sheet keeps its contents and is only marked closed.
          if (!s.still) reset(state);
          s.open = false;
          return u;
        }
        // Another sheet blocks opening this one, but not changing the mode when it is already
        // open.
        if (!s.open && c.other_sheet) return u;
        if (!c.selection) return u;
        // The order matters: reset wipes camera and open, and show needs the camera to send its
        // operation.
        reset(state);
        s.camera = *c.selection;
        s.open = true;
        u.task = show(state, *o.mode, c);
        return u;
      },
      [&](const Show& v) -> Update {
        Update u;
        // Must be worked out before show overwrites the mode it looks at.
        s.from_list = v.mode == Mode::Save && s.mode == Mode::List;
        u.task = show(state, v.mode, c);
        return u;
      },
      [&](const Listed& l) -> Update {
        s.listing = false;
        if (const auto* got = std::get_if<Listing>(&l.result)) {
          s.folder = got->folder;
          s.list = got->setups;
        } else {
          s.list = Failed{std::get<std::string>(l.result)};
        }
        return {};
      },
      [&](const NameChanged& n) -> Update {
        s.name = n.text;
        // The refusal was about the old text, so any edit withdraws it.
        s.name_error.reset();
        s.name_taken = false;
        return {};
      },
      [&](const NoteChanged& n) -> Update {
        // Cleaned at each change but trimmed only on saving, otherwise a space typed between two
        // words would vanish at once.
        s.note = clean_note(n.text);
        return {};
      },
      [&](const Scrolled& sc) -> Update {
        s.scrolled = sc.scrolled;
        return {};
      },
      [&](const ToggleSkipped&) -> Update {
        s.skipped_open = !s.skipped_open;
        return {};
      },
      [&](const ToggleMatched&) -> Update {
        s.matched_open = !s.matched_open;
        return {};
      },
      [&](const Save& save) -> Update {
        Update u;
        std::string name = trimmed(s.name);
        try {
          setup::validate_name(name);
        } catch (const Error& e) {
          s.name_error = e.message();
          return u;
        }
        const auto* reading = std::get_if<setup::Reading>(&s.reading);
        // Nothing to save without a reading, and a save already running is not doubled.
        if (!reading || s.saving || s.still) return u;
        s.saving = true;
        s.error.reset();
        std::string note = trimmed(s.note);
        // A blank note is passed as no note at all, not as an empty string.
        u.task = save_job(c, std::move(name), note.empty() ? std::nullopt : std::optional<std::string>(std::move(note)),
                          *reading, save.replace);
        return u;
      },
      [&](const Saved& saved) -> Update {
        Update u;
        s.saving = false;
        if (const auto* done = std::get_if<Saved::Done>(&saved.result)) {
          // done points into the message, not the sheet, so it can still be read after the reset.
          reset(state);
          events::say(u.events, info(fmt::format("Saved setup {} ({})", done->name,
                                                 format::plural(done->values, "setting", "settings"))));
        } else if (const auto* taken = std::get_if<Saved::NameTaken>(&saved.result)) {
          s.name_taken = true;
          std::string message = taken->message;
          // The store's message speaks of a command line option, so that ending is swapped: "X
          // exists; pass --replace to overwrite it" becomes "X exists. Replace it, or choose
          // another name." A message without the phrase is shown unchanged.
          constexpr std::string_view kCli = "; pass --replace to overwrite it";
          if (const auto at = message.find(kCli); at != std::string::npos)
            message.replace(at, kCli.size(), ". Replace it, or choose another name.");
          s.name_error = std::move(message);
        } else {
          s.error = std::get<Saved::Failed>(saved.result).text;
        }
        return u;
      },
      [&](const Select& sel) -> Update {
        Update u;
        s.selected = sel.setup;
        // Dropping the previous reply means restore finds no SetupReply until the new one arrives.
        s.comparison = Comparing{};
        // Consent to another model holds for one setup and must not carry over to the next.
        s.allow_other_model = s.confirm_delete = false;
        s.error.reset();
        u.task = show(state, Mode::Compare, c);
        return u;
      },
      [&](const AllowOtherModel& a) -> Update {
        s.allow_other_model = a.allow;
        // Changing the consent withdraws an open confirmation, so its guard time starts over.
        s.confirming = false;
        s.confirm_since.reset();
        return {};
      },
      [&](const CancelConfirm&) -> Update {
        s.confirming = false;
        s.confirm_since.reset();
        return {};
      },
      [&](const Restore&) -> Update { return restore(state, false, c); },
      [&](const ConfirmRestore&) -> Update { return restore(state, true, c); },
      [&](const ConfirmDelete& cd) -> Update {
        s.confirm_delete = cd.ask;
        return {};
      },
      [&](const Delete&) -> Update {
        Update u;
        if (!s.selected || s.deleting || s.still) return u;
        s.deleting = true;
        u.task = delete_job(c, *s.selected);
        return u;
      },
      [&](const Deleted& d) -> Update {
        Update u;
        s.confirm_delete = s.deleting = false;
        if (const auto* f = std::get_if<Saved::Failed>(&d.result)) {
          s.error = f->text;
          return u;
        }
        events::say(u.events, info(fmt::format("Deleted setup {}", std::get<std::string>(d.result))));
        // Returning to the list also starts a new listing, in which the removed setup no longer
        // appears.
        u.task = show(state, Mode::List, c);
        return u;
      },
      [&](const match::OneOf<ReadAnswered, Compared, Restored> auto& a) -> Update { return answered(state, a, c); });
}

bool keeps_up(const State& state) { return state.sheet.open && !state.sheet.still; }

Update upkeep(State& state, const Context& c) {
  Sheet& s = state.sheet;
  Update u;
  if (!keeps_up(state)) return u;
  // The sheet cannot work without its camera, so it closes in any mode once the camera leaves the
  // list.
  if (!camera_in(c.cameras, s.camera)) {
    reset(state);
    return u;
  }
  const std::uint64_t now = camera_fingerprint(s.camera, c.cameras);
  if (s.mode == Mode::Compare) {
    if (s.compare_fingerprint == now) return u;
    // While an operation is pending the stored fingerprint stays old, so the difference is found
    // again on a later call and the comparison is delayed, not lost.
    if (!pending(state, c, JobKind::setup_diff) && !pending(state, c, JobKind::apply_setup)) u.task = compare(state, c);
  } else if (s.mode == Mode::Save) {
    // No new read during a save, and none while one is under way. read_camera stores the new
    // fingerprint, so one change leads to one read.
    if ((!s.read_fingerprint || *s.read_fingerprint != now) && !s.saving && !pending(state, c, JobKind::read_setup))
      u.task = read_camera(state, c);
  }
  return u;
}

// ---- facts ----

std::uint64_t camera_fingerprint(const std::optional<std::string>& camera,
                                 std::span<const session::CameraSnapshot> cameras) {
  // One running FNV-1a hash, each piece continuing from the last, so both the order and the
  // content of the pieces count.
  std::uint64_t h = sys::kFnv1aOffset;
  const auto bytes = [&h](const void* p, std::size_t n) {
    h = sys::fnv1a_64(std::string_view(static_cast<const char*>(p), n), h);
  };
  // The integer's bytes go in as they lie in memory, so the result depends on the machine's byte
  // order and suits comparison within one process.
  const auto word = [&](std::uint64_t v) { bytes(&v, sizeof v); };
  const auto flag = [&](bool b) {
    const unsigned char c = b ? 1 : 0;
    bytes(&c, 1);
  };
  // Ends each string with a byte that UTF-8 text cannot contain, so "ab" then "c" does not feed
  // the same bytes as "a" then "bc".
  constexpr unsigned char kEnd = 0xFF;
  word(camera ? 1 : 0);
  if (!camera) return h;
  bytes(camera->data(), camera->size());
  bytes(&kEnd, 1);
  const auto* snap = camera_in(cameras, camera);
  if (!snap) return h;
  flag(snap->streaming);
  flag(snap->forwarding.has_value());
  // Only the number of active jobs counts, so a job's progress alone does not set off another read
  // or comparison.
  word(static_cast<std::uint64_t>(
      std::count_if(snap->jobs.begin(), snap->jobs.end(), [](const auto& j) { return j.active(); })));
  flag(snap->auto_.has_value());
  // Covers the applied flag as well as the token, so undoing or redoing an entry changes the hash
  // though the list keeps its length.
  for (const auto& e : snap->history.entries) {
    bytes(e.token.data(), e.token.size());
    bytes(&kEnd, 1);
    flag(e.applied);
    word(e.last_changed_at_us);
  }
  return h;
}

std::optional<setup::Summary> find_summary(const std::variant<NotLoaded, std::vector<setup::Summary>, Failed>& list,
                                           std::string_view name) {
  // A list that is not loaded or has failed gives no summary, the same as an unknown name.
  const auto* setups = std::get_if<std::vector<setup::Summary>>(&list);
  if (!setups) return std::nullopt;
  // Folds only A to Z, whatever the locale: "Bench-Basler" finds "bench-basler", while letters
  // outside ASCII must match byte for byte.
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  for (const auto& s : *setups)
    if (s.name.size() == name.size() &&
        std::equal(s.name.begin(), s.name.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
      return s;
  return std::nullopt;
}

std::string saved_camera_label(const std::optional<setup::Summary>& summary) {
  return summary ? setup::label(summary->vendor, summary->model) : std::string("another camera model");
}

// Drops control characters and cuts the note at setup::kMaxNoteChars, counting characters and not
// bytes, so a multi-byte character is not split by the limit. Line breaks and tabs are removed
// without a space in their place: "a", tab, "b" becomes "ab".
std::string clean_note(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < setup::kMaxNoteChars) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Keeps a sequence cut off at the end of the text from reaching past it.
    n = std::min(n, text.size() - i);
    const std::string_view one = text.substr(i, n);
    i += n;
    char32_t cp = c;
    // Only two-byte sequences need decoding, because U+0080 to U+009F are encoded in two bytes. C2
    // 85 gives 0x85 and is dropped; C3 A9 gives 0xE9 and is kept. Longer sequences pass on their
    // lead byte, which is 0xE0 or more.
    if (n == 2) cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(one[1]) & 0x3F);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) continue;
    out += one;
    ++kept;
  }
  return out;
}

// Cuts the "at feature = value" part out of a reason: "could not set at Gain = 3: read-only"
// becomes "could not set: read-only". Without " = " after the first " at ", the words are ordinary
// text and the reason is returned whole.
std::string short_reason(std::string_view reason) {
  const auto at = reason.find(" at ");
  if (at == std::string_view::npos) return std::string(reason);
  const std::string_view after = reason.substr(at + 4);
  if (after.find(" = ") == std::string_view::npos) return std::string(reason);
  std::string out(reason.substr(0, at));
  if (const auto colon = after.find(": "); colon != std::string_view::npos) out += after.substr(colon);
  return out;
}

bool pending(const State& state, const Context& c, JobKind kind) {
  // The three kinds the sheet sends have their own counts; any other kind starts from 0 and
  // depends on what other clients are doing.
  const std::uint32_t own = kind == JobKind::read_setup     ? state.sent.reading
                            : kind == JobKind::setup_diff   ? state.sent.comparing
                            : kind == JobKind::apply_setup ? state.sent.restoring
                                                            : 0;
  return own > 0 || jobs::other_client_busy(c.activity, jobs::Job{kind}, state.sheet.camera, c.actor);
}

// The automatic change is kept outside doc.changes and counts as one more, so a reply with no rows
// can still be restored.
std::size_t change_count(const replies::SetupReply& doc) { return doc.changes.size() + (change_row(doc) ? 1 : 0); }

std::size_t disruptive_count(const replies::SetupReply& doc) {
  return static_cast<std::size_t>(std::count_if(doc.changes.begin(), doc.changes.end(), disruptive));
}

bool can_restore(const State& state, const Context& c, const replies::SetupReply& doc) {
  // A pending comparison also forbids restoring, because the rows on show are about to be
  // replaced.
  return change_count(doc) > 0 && !doc.blocked && (doc.match != "other_model" || state.sheet.allow_other_model) &&
         !c.busy.undo && !c.busy.editor_saving && !c.busy.camera_changes &&
         !pending(state, c, JobKind::apply_setup) && !pending(state, c, JobKind::setup_diff);
}

bool camera_change_in_flight(const State& state, const Context& c) {
  // Not the opposite of can_restore: this one also looks at edits awaiting an answer and at
  // balance, and ignores comparisons.
  return c.busy.undo || c.busy.edits_awaiting || c.busy.camera_changes || c.busy.balance ||
         pending(state, c, JobKind::apply_setup);
}

std::vector<setup::Confirmed> confirmations(const replies::SetupReply& doc) {
  std::vector<setup::Confirmed> out;
  for (const auto& row : doc.changes)
    if (disruptive(row))
      if (auto confirmed = setup::Confirmed::of_change(json::value_of(row))) out.push_back(std::move(*confirmed));
  return out;
}

std::vector<std::string> disruptive_lines(const replies::SetupReply& doc) {
  std::vector<std::string> out;
  const json::Value none(nullptr);
  for (const auto& row : doc.changes) {
    if (!disruptive(row)) continue;
    const std::string banks = banks_text(row.at);
    // Runs from the camera's value to the saved one, so the sample TriggerMode row reads from Off
    // to On. A missing side is formatted as JSON null, and empty banks add no extra space.
    out.push_back(fmt::format("{}{} {} \u2192 {}", row.feature, banks.empty() ? "" : " " + banks,
                              value_text(row.current ? *row.current : none), value_text(row.saved ? *row.saved : none)));
  }
  return out;
}

}  // namespace rudivedava::gui::features::setups
