/*
 * Turns the column's messages into session operations and folds the answers back into State.
 * update dispatches a message to a function that queues an operation and, once the send has not
 * thrown, adds a record of it to State; the completion becomes an answer message that takes the
 * record out again and settles errors, drafts, notices and the undo history. The busy queries, the
 * undo guard and the slider's follow-up all read these records, so one left behind or missing
 * changes what the column allows. Operations sent to several cameras carry a Bulk kind and end in
 * one summary instead of separate notices.
 */
#include "gui/features/features_column/features_column.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "gui/features/features_column/exposure.hpp"
#include "gui/features/features_column/feature_editor_view.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/format/format.hpp"
#include "gui/notice/results.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

using jobs::Job;
using jobs::JobKind;

// A job's outcome as the window's notice says it, in the words every job
// of that kind has.
void tell(std::optional<Notice> n, Update& u) { events::say(u.events, std::move(n)); }
// The column's own words: an error unless said otherwise.
void tell(Update& u, std::string text, std::optional<std::string> detail, notice::Level level = notice::Level::error) {
  events::say(u.events, Notice{std::move(text), std::move(detail), {}, level});
}
void tell_failure(const Job& job, std::string_view failure, Update& u) { tell(notice::describe_failure(job, failure), u); }

// An automatic-control operation's kind of job: a change of the balance,
// a switch to manual, or a switch to auto mode.
Job auto_job(bool balance_change, bool manual) {
  // The balance is tested first, so a balance change is named as one whatever `manual` says; only
  // the rest are split into manual and automatic.
  return {balance_change ? JobKind::auto_balance : manual ? JobKind::manual : JobKind::auto_control};
}
Job stream_job(bool start) { return {start ? JobKind::start : JobKind::stop}; }
Job feature_job(const std::string& feature, bool command) {
  return {.kind = command ? JobKind::execute : JobKind::set, .feature = feature};
}
const Job kFeaturesJob{JobKind::features};

// Sends the operation for the selected camera; a refusal to queue it is
// said at once.
template <session::Operation T>
BasicTask<Msg> auto_task(State& state, const std::string& camera, const T& fields, bool balance_change, Bulk bulk,
                         const completion::Sender& sender) {
  // Whatever the send throws leaves this function before the record is added. send_auto and
  // send_to_each catch it, so a refused operation leaves no record that no answer would ever take
  // out.
  auto task = completion::send(sender, fields, session::Call{.camera = camera},
                               [camera, balance_change, bulk](completion::Answer<T> a) -> Msg {
                                 // Whether it was a switch to manual is fixed here from the
                                 // operation's type, since the record in auto_under_way does not
                                 // hold it and auto_answered needs it to name the job.
                                 return AutoAnswered{camera, balance_change, std::move(a), bulk,
                                                     std::is_same_v<T, session::Manual>};
                               });
  // These three values are the ones auto_answered searches by, so they must equal those captured
  // for the answer above.
  state.auto_under_way.push_back({camera, balance_change, bulk});
  return task;
}

template <session::Operation T>
Update send_auto(State& state, const std::string& camera, const T& fields, bool balance_change,
                 const completion::Sender& sender) {
  // For one camera on its own: Bulk::none keeps the answer out of any batch, so its outcome is
  // told by itself.
  Update u;
  try {
    u.task = auto_task(state, camera, fields, balance_change, Bulk::none, sender);
    // Reached only when the operation was queued; a refusal skips it and the update carries the
    // failure's notice instead.
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    tell_failure(auto_job(balance_change, std::is_same_v<T, session::Manual>), e.what(), u);
  }
  return u;
}

// The kind of job an operation sent to several cameras is, as its
// summary words it.
Job bulk_job(Bulk bulk) {
  switch (bulk) {
    case Bulk::start: return stream_job(true);
    case Bulk::stop: return stream_job(false);
    case Bulk::automatic: return auto_job(false, false);
    case Bulk::manual: return auto_job(false, true);
    case Bulk::none: break;
  }
  // Bulk::none ends here with an empty Job. speak_batch asks with the key of a batch, and
  // send_to_each makes batches only for the four kinds above.
  return {};
}

// The summary of the kind's batch, which has had its last answer: its
// failures, or, when every camera did it, what the last answer says.
void speak_batch(State& state, std::map<Bulk, notice::Batch>::iterator batch, std::optional<Notice> said, Update& u) {
  // Job, verb and summary are all read through the iterator, so they have to be taken before the
  // erase below makes it invalid.
  const Job job = bulk_job(batch->first);
  // Only the two stream kinds have a verb; the automatic and manual batches pass an empty one to
  // the summary.
  const std::string_view verb = batch->first == Bulk::start ? "start" : batch->first == Bulk::stop ? "stop" : "";
  const auto summary = bulk_result_notice(batch->second, notice::BatchWords{notice::failure_title(job), verb});
  // Erased before anything is told, so the next operation of this kind begins with a new Batch and
  // does not count these answers again.
  state.batches.erase(batch);
  // Without a summary the last answer's own notice is told, which may be none, as it always is for
  // streams.
  if (summary) tell(u, summary->text, summary->detail);
  else tell(std::move(said), u);
}

// One answer of an operation (`said`: the notice of a success, when it is
// to be told): said at once when it was sent alone, the batch's summary
// when it was the batch's last answer.
void answered(State& state, const Job& job, Bulk bulk, const std::optional<std::string>& failure,
              std::optional<Notice> said, Update& u) {
  // The batch is found by kind alone. An answer sent alone, or one whose batch is no longer kept,
  // gets the end iterator and is told at once.
  const auto batch = bulk == Bulk::none ? state.batches.end() : state.batches.find(bulk);
  if (batch == state.batches.end()) {
    if (failure) tell_failure(job, *failure, u);
    else tell(std::move(said), u);
    return;
  }
  // answered counts this answer in, and is true when it was the last. Until then nothing is said,
  // and the `said` of an earlier answer is dropped: with three cameras switched, the first two
  // answers are silent and the third brings the summary.
  if (batch->second.answered(failure)) speak_batch(state, batch, std::move(said), u);
}

// The answer for the camera ends the first of its operations of that kind.
Update auto_answered(State& state, const AutoAnswered& a) {
  auto& list = state.auto_under_way;
  // These records have no start time, so two alike cannot be told apart. Taking out exactly one
  // per answer keeps the number of records equal to the answers still to come.
  const auto it = std::find_if(list.begin(), list.end(), [&](const AutoUnderWay& u) {
    return u.camera == a.camera && u.balance_change == a.balance_change && u.bulk == a.bulk;
  });
  if (it != list.end()) list.erase(it);
  Update u;
  // Besides the failure's notice, an error with this code asks for the camera to be reopened. The
  // stream, write and feature reading answers do the same.
  if (!a.reply && a.reply.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{a.camera});
  const auto failure = a.reply ? std::nullopt : std::optional(a.reply.error().text());
  const Job job = auto_job(a.balance_change, a.manual);
  answered(state, job, a.bulk, failure, a.reply ? notice::describe_result(job, *a.reply) : std::nullopt, u);
  return u;
}

// The kind and feature of an operation as the undo history keeps it.
std::string job_word(bool start) { return start ? "start" : "stop"; }
// A write of Gain gives "set:Gain"; a command gives "execute:" and its name. The word goes to
// change_of_reply with the change, and for streams it also tells the batches of one direction from
// those of the other.
std::string job_word(const PendingChange& c) {
  return (c.kind == PendingChange::Kind::write ? "set:" : "execute:") + c.feature;
}

// Sends a stream start or stop and keeps it under way; throws the refusal.
BasicTask<Msg> stream_task(State& state, const std::string& camera, bool start, Bulk bulk, Instant started,
                           const completion::Sender& sender) {
  // The start instant travels with the answer. stream_answered uses it to find the very record
  // sent, and change_done to find the others sent in the same go. One converter serves both
  // operations, as both answer with a StreamReply.
  auto to_msg = [camera, start, bulk, started](Result<session::StreamReply> a) -> Msg {
    StreamAnswered out{camera, start, started, bulk};
    if (!a) {
      out.change = unexpected(std::move(a).error());
    } else {
      out.control_taken_again = a->control_taken_again;
      out.change = std::move(a->camera_change);
    }
    return out;
  };
  auto task = start ? completion::send(sender, session::Start{}, session::Call{.camera = camera}, to_msg)
                    : completion::send(sender, session::Stop{}, session::Call{.camera = camera}, to_msg);
  // Added at the back, because newest_stream takes the last match as the newest. A send that
  // throws never gets here.
  state.streams.push_back({camera, start, started, bulk});
  return task;
}

// A stream start or stop on its own: a refusal is said at once.
Update send_stream(State& state, const std::string& camera, bool start, Instant now, const completion::Sender& sender) {
  Update u;
  try {
    u.task = stream_task(state, camera, start, Bulk::none, now, sender);
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    tell_failure(stream_job(start), e.what(), u);
  }
  return u;
}

// ---- the undo history ----

// What a failed replay of one change says: the direction and the entry
// under way ("Could not undo Set Gain = 12").
std::string could_not_restore(const local_history::History& history) {
  // This reads the entry in flight, so callers take the text before finish_history ends the
  // replay; afterwards the direction and label could no longer be relied on.
  if (!history.in_flight) return "Could not restore camera change";
  return std::string(history.in_flight->second ? "Could not undo " : "Could not redo ") + history.in_flight->first.label;
}

// Ends the replay the history has in flight. A batch's message is told as an error and takes the
// place of what the history says; otherwise the history's own words are told as information. The
// error of a single change is added by the caller after this returns.
void finish_history(State& state, bool success, const std::optional<std::string>& batch_message, Update& u) {
  const auto said = state.history.finish(success);
  if (batch_message) tell(u, "Could not restore camera batch", *batch_message);
  else if (said) tell(u, *said, std::nullopt, notice::Level::info);
}

// The camera's feature texts: those of the camera loaded here, or those
// kept for another (made when it has none).
local_history::FeatureTexts texts_of(State& state, const std::string& camera) {
  // feature_drafts and feature_base hold the texts of one camera, feature_drafts_camera. Those of
  // the others are in stored_feature_drafts, where follow_texts moves them, so the camera decides
  // which pair is the right one.
  if (camera == state.feature_drafts_camera) return {state.feature_drafts, state.feature_base};
  auto& kept = state.stored_feature_drafts[camera];
  return {kept.drafts, kept.base};
}

// What the field of the feature a change sets held as the replay is sent.
std::optional<local_history::Remembered> remembered_text(
    const State& state, const local_history::camera_history::Change& change) {
  auto feature = local_history::set_feature(change.job);
  // A stream start or stop, for example, sets no feature, so there is no field to remember.
  if (!feature) return std::nullopt;
  // Stays null when nothing is kept for the camera. The lookup goes through find on a const State,
  // so unlike texts_of it makes no empty entry.
  const std::map<std::string, std::string>* typed = nullptr;
  if (change.camera == state.feature_drafts_camera) typed = &state.feature_drafts;
  else if (auto it = state.stored_feature_drafts.find(change.camera); it != state.stored_feature_drafts.end())
    typed = &it->second.drafts;
  // `typed` stays empty when the feature has no draft, which is kept apart from a draft that is an
  // empty text.
  local_history::Remembered out{change.camera, std::move(*feature), std::nullopt};
  if (typed)
    if (auto it = typed->find(out.feature); it != typed->end()) out.typed = it->second;
  return out;
}

// Sends the replay of one change, its task joined to the update's.
std::optional<Error> submit_replay(State& state, const local_history::camera_history::Change& change, bool undo,
                                   const completion::Sender& sender, Update& u) {
  // Errors are returned and not thrown, because the batch code calls this through replayer and has
  // to learn of a refusal as a value. None means the replay is on its way.
  try {
    u.task.join(completion::send(
        sender, session::ReplayCameraChange{change.token, undo}, session::Call{.camera = change.camera},
        [camera = change.camera, token = change.token](completion::Answer<session::ReplayCameraChange> a) -> Msg {
          Replayed out{camera, token};
          if (!a) out.reply = unexpected(std::move(a).error());
          else out.reply = ReplayedState{std::move(a->features), std::move(a->history)};
          return out;
        }));
    // There is room for one replay at a time. A batch therefore sends its next change only after
    // replayed has cleared this one.
    state.replay.emplace(change.camera, change.token);
    state.replay_text = remembered_text(state, change);
    return std::nullopt;
  } catch (const Error& e) {
    // An Error is handed on whole, with its codes; from other exceptions only the text is kept.
    return e;
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

local_history::SubmitReplay replayer(State& state, const completion::Sender& sender, Update& u) {
  // The function refers to state, sender and the update and owns none of them, so it must not
  // outlive the call it is made in. replayed and undo_redo pass it straight to continue_batch and
  // start_batch.
  return [&state, &sender, &u](const local_history::camera_history::Change& change, bool undo) {
    return submit_replay(state, change, undo, sender, u);
  };
}

// A write or command of the feature still on its way: it has the newer
// word on the feature's error and "changed" mark than one answered now.
bool newer_write_pending(const State& state, PendingChange::Kind kind, const std::optional<std::string>& camera,
                         const std::string& feature) {
  // The answered write must already be out of state.writes, or it would count as its own
  // successor; feature_answered erases it first. The kind is compared too, so a pending command
  // does not hold back the outcome of a write.
  return std::any_of(state.writes.begin(), state.writes.end(), [&](const WriteUnderWay& w) {
    return w.change.kind == kind && w.change.feature == feature && w.change.camera == camera;
  });
}

// A write or command of the feature answered: its error shows or goes, and
// an accepted write marks the feature as just changed.
void settle_feature(State& state, const std::string& feature, PendingChange::Kind kind,
                    const std::optional<std::string>& failure, Instant now) {
  if (failure) {
    // The earlier "changed" mark is left to fade by itself; a failure adds none.
    state.feature_errors[feature] = *failure;
    return;
  }
  state.feature_errors.erase(feature);
  // A command that went through clears its error but changes no shown value of its own, so it gets
  // no mark.
  if (kind != PendingChange::Kind::write) return;
  auto& fades = state.feature_fades;
  // Marks that have run out are dropped whenever a new one is set, which keeps the map from
  // growing. With a fade of 2 s, a mark set at 10 s stays at 11.9 s and goes at 12 s.
  std::erase_if(fades.marks, [&](const auto& mark) { return !(now < mark.second + fades.fade); });
  fades.marks[feature] = now;
}

// A write, command, stream start or stop that the session answered: the
// feature's error or accepted mark, the typed text that has done its work,
// and the change it recorded, on its own or with the others of its batch
// once the last of them is in.
void change_done(State& state, const Context& context, const std::string& camera, const PendingChange* write,
                 const std::string& job, Instant started, bool in_batch, const std::optional<std::string>& failure,
                 std::optional<replies::ChangeSummary> summary) {
  // Errors, marks and drafts here belong to the selected camera, so an answer for another camera
  // leaves them alone; its change is still recorded further down. Streams pass no write and skip
  // this as well.
  if (write && camera == context.selection && !newer_write_pending(state, write->kind, camera, write->feature)) {
    const auto& feature = write->feature;
    settle_feature(state, feature, write->kind, failure, context.now);
    // The draft goes only if it still equals the text that was sent. With "12" sent and "125"
    // typed since, the field keeps "125". A command has no value, so it never matches a draft.
    if (!failure) {
      // The typed text is now the camera's value; the draft has done its work.
      if (auto d = state.feature_drafts.find(feature); d != state.feature_drafts.end() && d->second == write->value)
        state.feature_drafts.erase(d);
    }
  }
  // Stays empty after a failure or when the reply has no summary, and then a single operation
  // records nothing.
  std::optional<local_history::camera_history::Change> change;
  if (summary && !failure) change = local_history::change_of_reply(*summary, job);
  if (in_batch) {
    // stream_answered has already erased its own record, so a match here is an answer still
    // missing. all_streaming gives every camera the same context.now, which is what ties the
    // records of one batch together.
    const bool others = std::any_of(state.streams.begin(), state.streams.end(), [&](const StreamUnderWay& s) {
      return s.bulk != Bulk::none && s.started == started && job_word(s.start) == job;
    });
    // A failed camera is reported as well, with no change, so that the batch can still come to its
    // end. Without an entry there is nothing to record at this point.
    auto entry = state.bulk_camera_changes.completed(job, started, std::move(change), others);
    if (!entry) return;
    // A batch goes into the history directly, so the states of its changes are entered here, token
    // by token. A single change goes through record_change, which is given the same map.
    if (const auto* batch = std::get_if<local_history::CameraBatch>(&entry->edit))
      for (const auto& c : batch->changes) state.camera_change_states[c.token] = {true, c.last_changed_at_us};
    // An entry can also hold just one change; it is then recorded as any single change is, and
    // undone with one replay.
    if (auto* one = std::get_if<local_history::CameraChange>(&entry->edit)) {
      local_history::camera_history::record_change(state.history, state.camera_change_states, one->change, started);
      return;
    }
    state.history.record(std::move(*entry));
    return;
  }
  if (change)
    local_history::camera_history::record_change(state.history, state.camera_change_states, *change, started);
}

// The record is erased before change_done runs, which looks for newer writes of the same feature
// among those left.
Update feature_answered(State& state, const FeatureAnswered& a, const Context& context) {
  using Kind = PendingChange::Kind;
  // The value tells the two apart: write always puts a text into its answer, and execute never
  // does.
  const Kind kind = a.value ? Kind::write : Kind::command;
  auto& list = state.writes;
  // The value and the start instant are compared too, so with two writes of one feature under way
  // the answer ends its own record. Held records, which the scene functions add without sending
  // anything, are passed over.
  const auto it = std::find_if(list.begin(), list.end(), [&](const WriteUnderWay& w) {
    return !w.held && w.change.kind == kind && w.change.camera == a.camera && w.change.feature == a.feature &&
           w.change.value == a.value && w.change.started == a.started;
  });
  if (it != list.end()) list.erase(it);
  Update u;
  std::optional<std::string> failure;
  if (!a.change) {
    // Told as another client's failure is: in the window's words.
    failure = format::window_words(a.change.error().text());
    if (a.change.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{a.camera});
  }
  // Built from the answer and not from the record, so the outcome is settled even if no record was
  // found.
  const PendingChange done{kind, a.camera, a.feature, a.value, a.started};
  change_done(state, context, a.camera, &done, job_word(done), a.started, false, failure,
              a.change ? *a.change : std::nullopt);
  // The job is made afresh for the notice, as job_word's text serves the history and not the
  // window's words.
  const Job job = feature_job(a.feature, kind == Kind::command);
  // Made, but nothing to undo it with: said in place of the plain success,
  // and nothing recorded.
  answered(state, job, Bulk::none, failure, a.history_unavailable ? std::nullopt : a.said, u);
  if (!failure && a.history_unavailable)
    tell(u, "Change completed · undo unavailable", *a.history_unavailable, notice::Level::warning);
  return u;
}

// Ends the record, then hands the change to the history and the outcome to the notices. The record
// has to go first, since change_done counts those left to see whether the batch is complete.
Update stream_answered(State& state, const StreamAnswered& a, const Context& context) {
  auto& list = state.streams;
  const auto it = std::find_if(list.begin(), list.end(), [&](const StreamUnderWay& s) {
    return !s.held && s.camera == a.camera && s.start == a.start && s.started == a.started && s.bulk == a.bulk;
  });
  if (it != list.end()) list.erase(it);
  Update u;
  std::optional<std::string> failure;
  if (!a.change) {
    failure = a.change.error().text();
    if (a.change.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{a.camera});
  }
  // No write is passed: a stream start or stop has no feature whose error, mark or draft would
  // need settling.
  change_done(state, context, a.camera, nullptr, job_word(a.start), a.started, a.bulk != Bulk::none, failure,
              a.change ? *a.change : std::nullopt);
  // A success gives no notice of its own, so a camera that simply starts or stops says nothing
  // here.
  answered(state, stream_job(a.start), a.bulk, failure, std::nullopt, u);
  // Told even for a camera of a batch, since this is about the one camera and the batch's summary
  // has no place for it.
  if (!failure && a.control_taken_again)
    tell(u, "Reconnected the camera",
         "The camera had forgotten this connection (it restarted), so it was connected again, as Reconnect does, "
         "before its stream started.",
         notice::Level::info);
  // Raised after a failure too.
  u.events.push_back(StreamChanged{});
  return u;
}

Update replayed(State& state, const Replayed& r, const completion::Sender& sender) {
  // Both fields are cleared before anything else, because continue_batch below may send the next
  // replay, and submit_replay then fills them again. Clearing them later would wipe out the new
  // replay's record.
  state.replay.reset();
  const auto remembered = std::exchange(state.replay_text, std::nullopt);
  Update u;
  std::optional<Error> failure;
  if (r.reply) {
    // The reply brings the camera's own history; the state of the replayed change is taken from it
    // by token, for single changes and batches alike.
    if (auto s = local_history::replay_state(r.reply->history, r.token)) state.camera_change_states[r.token] = *s;
    // The value a replayed set put back shows at once, for whichever camera.
    if (remembered && remembered->camera == r.camera) {
      const auto& features = r.reply->features;
      const auto f = std::find_if(features.begin(), features.end(),
                                  [&](const genicam::FeatureInfo& x) { return x.name == remembered->feature; });
      if (f != features.end())
        local_history::refresh_restored_text(texts_of(state, r.camera), *remembered, value_text_of(*f));
    }
  } else {
    // The error is kept whole rather than as text, since continue_batch takes it to decide how the
    // batch goes on.
    failure = r.reply.error();
  }
  // No batch is being restored, so this answer ends the undo or redo. The title is made first
  // because it needs the entry that is still in flight.
  if (!state.batch_restore) {
    const std::string title = could_not_restore(state.history);
    finish_history(state, !failure, std::nullopt, u);
    if (failure) tell(u, title, failure->text());
    return u;
  }
  // Taken out of the state while the batch moves on, and put back only if it still waits for an
  // answer. An ended batch thus leaves batch_restore empty, which settings_busy reads as not busy.
  auto restore = std::exchange(state.batch_restore, std::nullopt);
  auto next = local_history::continue_batch(std::move(*restore), failure, replayer(state, sender, u));
  if (auto* still = std::get_if<local_history::BatchRestore>(&next)) {
    state.batch_restore = std::move(*still);
    return u;
  }
  // The batch is over: everything was replayed, or it stopped with a message of its own.
  const auto& outcome = std::get<local_history::BatchOutcome>(next);
  finish_history(state, outcome.success, outcome.message, u);
  return u;
}

// ---- writes and commands ----

// Starts a write of the text to the selected camera; a text the feature
// refuses, or a refused submission, becomes the feature's error.
Update write(State& state, const std::string& feature, const std::string& text, const Context& context,
             const completion::Sender& sender) {
  Update u;
  const auto* c = context.selected;
  // Without a selected camera nothing is sent and no error is shown.
  if (!c || !context.selection) return u;
  // A refusal shows in two places, as the feature's error in the column and as a notice. The draft
  // stays, so the text can be corrected.
  const auto refused = [&](const char* why) {
    state.feature_errors[feature] = why;
    tell_failure(feature_job(feature, false), why, u);
  };
  // A value the feature cannot take never leaves the window.
  for (const auto& f : *c->features) {
    // A name that is not in the list passes this loop unchecked and goes to the session as it is.
    if (f.name != feature) continue;
    try {
      f.validate_input(text);
    } catch (const std::exception& e) {
      refused(e.what());
      return u;
    }
    break;
  }
  const std::string camera = *context.selection;
  // Camera, feature, text and instant go unchanged into both the answer and the record.
  // feature_answered compares them all, so a difference in one would leave the write pending for
  // good.
  const Instant started = context.now;
  try {
    u.task = completion::send(sender, session::Set{feature, text}, session::Call{.camera = camera},
                              [camera, feature, text, started](completion::Answer<session::Set> a) -> Msg {
                                FeatureAnswered out{camera, feature, text, started};
                                if (!a) {
                                  out.change = unexpected(std::move(a).error());
                                } else {
                                  // Described first, while the reply is whole: the lines below
                                  // move parts out of it.
                                  out.said = notice::describe_result(feature_job(feature, false), *a);
                                  out.change = std::move(a->camera_change);
                                  out.history_unavailable = std::move(a->history_unavailable);
                                }
                                return out;
                              });
    state.writes.push_back({{PendingChange::Kind::write, camera, feature, text, started}});
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    refused(e.what());
  }
  return u;
}

Update execute(State& state, const std::string& feature, const Context& context, const completion::Sender& sender) {
  // With no selection there is no camera to send to, and the press is ignored.
  if (!context.selection) return {};
  const std::string camera = *context.selection;
  // Starting and stopping acquisition are the session's own stream operations.
  if (feature == "AcquisitionStart" || feature == "AcquisitionStop") {
    // A start or stop already on its way to this camera makes a second press do nothing, whichever
    // of the two it asks for.
    if (stream_pending(state, camera)) return {};
    return send_stream(state, camera, feature == "AcquisitionStart", context.now, sender);
  }
  Update u;
  const Instant started = context.now;
  try {
    u.task = completion::send(sender, session::Execute{feature}, session::Call{.camera = camera},
                              [camera, feature, started](completion::Answer<session::Execute> a) -> Msg {
                                // The missing value is what marks the answer as a command's in
                                // feature_answered.
                                FeatureAnswered out{camera, feature, std::nullopt, started};
                                if (!a) {
                                  out.change = unexpected(std::move(a).error());
                                } else {
                                  // A command is never recorded: it names no change.
                                  out.said = notice::describe_result(feature_job(feature, true), *a);
                                  // camera_change is left unset, so change_done gets no summary
                                  // and records nothing.
                                  out.history_unavailable = std::move(a->history_unavailable);
                                }
                                return out;
                              });
    state.writes.push_back({{PendingChange::Kind::command, camera, feature, std::nullopt, started}});
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    // As with a refused write, the error stays with the feature and is also told in the notice.
    state.feature_errors[feature] = e.what();
    tell_failure(feature_job(feature, true), e.what(), u);
  }
  return u;
}

// A search or a text typed (the window records it as a view edit).
// Reads the selected camera's features again; a refusal to queue it is
// said at once.
Update refresh(State& state, const std::string& camera, const completion::Sender& sender) {
  Update u;
  // A fresh reading: what was typed and refused goes.
  state.feature_drafts.clear();
  // Drafts and errors are gone even if the send below is refused. feature_base stays, because
  // follow_texts compares the next list with it.
  state.feature_errors.clear();
  try {
    u.task = completion::send(sender, session::Features{}, session::Call{.camera = camera},
                              [camera](completion::Answer<session::Features> a) -> Msg {
                                if (!a) return FeaturesRead{camera, unexpected(std::move(a).error())};
                                // The notice is worded before the next line moves the features out
                                // of the reply.
                                auto said = notice::describe_result(kFeaturesJob, *a);
                                return FeaturesRead{camera, std::move(a->features), std::move(said)};
                              });
    u.events.push_back(events::Withdraw{});
    // One entry for each reading queued, so a camera may be in here twice; features_read takes out
    // one per answer.
    state.reading.push_back(camera);
  } catch (const std::exception& e) {
    tell_failure(kFeaturesJob, e.what(), u);
  }
  return u;
}

// The features in the answer are not stored here. The column reads its list from the context's
// camera, so a success brings only its notice.
Update features_read(State& state, const FeaturesRead& r) {
  if (auto it = std::find(state.reading.begin(), state.reading.end(), r.camera); it != state.reading.end())
    state.reading.erase(it);
  Update u;
  if (r.features) {
    tell(r.said, u);
    return u;
  }
  if (r.features.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{r.camera});
  tell_failure(kFeaturesJob, r.features.error().text(), u);
  return u;
}

// The balance dragged to the target is written when the drag ends.
Update release(State& state, const Context& context, const completion::Sender& sender) {
  // The drag is over whatever follows, even when nothing is sent. With `dragging` still set,
  // follow_camera would leave the draft alone from then on.
  state.dragging = false;
  state.drag_from.reset();
  const auto* c = context.selected;
  Update u;
  // Written only if the camera is in automatic mode, its balance differs from the draft and
  // nothing is under way that auto_busy counts. Otherwise the target is not sent, and
  // follow_camera takes the camera's balance again as soon as the camera is free.
  if (c && c->auto_ && state.balance_draft != c->auto_->balance && !auto_busy(state, context) && context.selection)
    u = send_auto(state, *context.selection, session::Auto{state.balance_draft}, true, sender);
  return u;
}

// Whether the feature's editor, as the column shows it now, has an input
// for the keyboard: it gives one to exactly the features that accept input.
bool takes_input(const PanelModel& m, const FeatureInfo& f) {
  const EditorFacts facts = editor_facts(m, f);
  return accepts_input(f, facts.managed, facts.locked);
}

BasicTask<Msg> focus_input(const std::string& feature) {
  return BasicTask<Msg>::operation([id = input_id(feature)] { return std::make_unique<FocusById>(id); });
}

// "Show {} more": the category is listed in full and the keyboard goes to
// the first newly listed feature that takes input (of those the search
// matches); it stays where it was when none does.
BasicTask<Msg> focus_first_input(State& state, const Context& context, const std::string& category) {
  const auto& groups = state.index.groups;
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == category; });
  // An unknown category is not marked as shown in full either.
  if (group == groups.end()) return {};
  const PanelModel m = model(state, context, {});
  const auto matching = visible_members(group->second, m.features.size(), query_of(m), state.index);
  // What is listed now is worked out before the insert below marks the category as shown in full;
  // the comparison needs the short list.
  const auto shown = listed_positions(m, category, matching).listed;
  state.shown_more.insert(category);
  // What was listed is in the order of what matches: the newly listed are
  // the positions it skips.
  auto listed = shown.begin();
  // Both sequences run in the same order, so one pass is enough. With 2, 5, 7, 9 matching and 2, 7
  // listed, the walk skips 2, tries 5, skips 7 and tries 9; the first that takes input gets the
  // keyboard.
  for (const std::size_t p : matching) {
    if (listed != shown.end() && *listed == p) {
      ++listed;
      continue;
    }
    if (takes_input(m, m.features[p])) return focus_input(m.features[p].name);
  }
  return {};
}

}  // namespace

// No camera means any camera. Readings of the features count as well as automatic-control
// operations, so the automatic controls are also busy while a reading is under way.
bool sent_for(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.auto_under_way.begin(), state.auto_under_way.end(),
                     [&](const AutoUnderWay& u) { return !camera || u.camera == *camera; }) ||
         std::any_of(state.reading.begin(), state.reading.end(),
                     [&](const std::string& c) { return !camera || c == *camera; });
}

void note_feature_list(State& state, const Context& context) {
  // Static, so that the references below have something lasting to refer to when no camera is
  // selected; no camera then reads as an empty list.
  static const std::vector<genicam::FeatureInfo> none;
  static const session::FeatureList no_list;
  const auto* c = context.selected;
  const auto& selection = context.selection;
  const auto& features = c ? *c->features : none;
  const auto kind = c ? c->info.profile.kind : camera_profile::CameraKind::unknown;
  const session::FeatureList& list = c ? c->features : no_list;
  // Lists are compared by identity, which is cheap on each pass. A new list that the index still
  // fits keeps the index; it is rebuilt only when it no longer fits the features or the camera's
  // kind.
  if (!list || list != state.indexed || kind != state.index.kind) {
    if (!state.index.fits(features, kind)) state.index = FeatureIndex::build(features, kind);
    state.indexed = list;
  }
  // Only the records of other cameras are checked against the session's.
  bool others = false, own = false;
  // `own` says the selected camera has a record, `others` that some other camera has one, which
  // may have to be dropped.
  for (const auto& record : state.idle_writable) (selection && record.first == *selection ? own : others) = true;
  // The record only grows: a list already read while idle adds nothing.
  const bool idle = c && !c->streaming;
  // idle_noted and idle_noted_camera name the last list read while idle. The same list for the
  // same camera need not be gone through again.
  const bool read_already = idle && list && list == state.idle_noted && selection == state.idle_noted_camera;
  // Nothing to drop and nothing to read: the record stays as it is.
  if (!others && own && (read_already || (c && c->streaming))) return;
  // Filled only when another camera has a record. Otherwise it stays empty, as there is nothing to
  // check against it.
  std::vector<std::string> ids;
  if (others) {
    ids.reserve(context.cameras.size());
    for (const auto& camera : context.cameras) ids.push_back(camera.info.id);
  }
  // A list already read goes in as an empty span, so the records of other cameras are still
  // checked without reading the features twice.
  note_idle_writable(state.idle_writable, selection, c && c->streaming,
                                read_already ? std::span<const genicam::FeatureInfo>{} : std::span(features), ids);
  // A list seen while streaming is not noted here, so it still counts as unread when the camera
  // comes to rest.
  if (idle && !read_already) {
    state.idle_noted_camera = selection;
    state.idle_noted = list;
  }
}

void panel(const State& state, const Context& context, PanelModel& model) {
  // The model points into the state, here and for idle_writable below, so it must not outlive the
  // state or a change to either.
  model.index = &state.index;
  model.open_categories = state.open_categories;
  model.shown_more = state.shown_more;
  model.camera_details_open = state.camera_details_open;
  // A pass before the card was retargeted shows it at rest where it is.
  model.camera_details_openness = state.camera_details_open ? 1.0f : 0.0f;
  // A target of 0.5 or more counts as open. If the card was just opened but the animation still
  // aims at 0, the two disagree and the resting value 1 set above stands; once they agree, the
  // animated value replaces it.
  if ((state.quick_details_fade.target() >= 0.5f) == state.camera_details_open)
    model.camera_details_openness = animated_value(state.quick_details_fade, context.now, context.motion);
  // Any camera's reading counts, not just the selected one's.
  model.refreshing = !state.reading.empty();
  model.search = state.feature_search;
  model.drafts = state.feature_drafts;
  model.errors = state.feature_errors;
  // Marks that have faded to 0 may still be in the map, as they are cleared out only when a new
  // one is set; they are left out here. The accepted marks below are treated the same way.
  for (const auto& [name, at] : state.feature_highlights.marks)
    if (const float level = fade_level(state.feature_highlights, name, context.now); level > 0)
      model.marks[name] = level;
  for (const auto& [name, at] : state.feature_fades.marks)
    if (const float level = fade_level(state.feature_fades, name, context.now); level > 0) model.accepted[name] = level;
  // The writes of every camera go in, held ones included; each carries its camera.
  for (const auto& w : state.writes) model.pending.push_back(w.change);
  if (context.selection)
    if (auto it = state.idle_writable.find(*context.selection); it != state.idle_writable.end())
      model.idle_writable = &it->second;
}

OpenSections restore_open_sections(State& state, std::span<const std::string> ids) {
  OpenSections restored;
  features_column::restore_open_sections(ids, restored);
  // Sections are only added to what is open, none is closed. The categories and the camera details
  // are taken into this state; the rest goes back to the caller, with the categories emptied
  // because they are already dealt with.
  state.open_categories.insert(restored.open_categories.begin(), restored.open_categories.end());
  state.camera_details_open = state.camera_details_open || restored.camera_details_open;
  restored.open_categories.clear();
  return restored;
}

std::vector<std::string> open_sections(const State& state, const OpenSections& p) {
  std::vector<std::string> out;
  // The prefix keeps a category from being mistaken for one of the fixed words below: a category
  // named storage gives "features:storage", the section itself "storage".
  for (const auto& c : state.open_categories) out.push_back("features:" + c);
  for (const auto& [word, open] : {std::pair{"camera-details", state.camera_details_open},
                                   {"capture-options", p.capture_options_open},
                                   {"automatic-capture", p.automatic_capture_open},
                                   {"video-settings", p.video_settings_open},
                                   {"capture-tags", p.capture_tags_open},
                                   {"dataset", p.dataset_open},
                                   {"storage", p.storage_open},
                                   {"record-location", p.record_location_open}})
    if (open) out.emplace_back(word);
  // The order is fixed by sorting, so the same open sections give the same list however they were
  // gathered. unique needs the sorting too, since it removes only equal neighbours.
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void scene_open_camera_details(State& state) { state.camera_details_open = true; }

// The test for a selection is needed: sent_for takes a missing camera as any camera and would
// report the work of others.
bool auto_busy(const State& state, const Context& context) {
  return context.selection && sent_for(state, context.selection);
}

// Narrower than auto_busy: only a switch of mode counts, not a change of the balance or a reading.
bool auto_switching(const State& state, const Context& context) {
  return context.selection && auto_sent_for(state, *context.selection, false);
}

bool auto_sent_for(const State& state, const std::string& camera, bool balance) {
  return std::any_of(state.auto_under_way.begin(), state.auto_under_way.end(),
                     [&](const AutoUnderWay& u) { return u.camera == camera && u.balance_change == balance; });
}

// True when the loaded texts changed hands, to another camera or to none. A mere change of the
// camera's values gives false.
bool follow_texts(State& state, const session::CameraSnapshot* c) {
  bool moved = false;
  if (c ? state.feature_drafts_camera != c->info.id : state.feature_drafts_camera.has_value()) {
    moved = true;
    const std::optional<std::string> camera = c ? std::optional<std::string>(c->info.id) : std::nullopt;
    // The texts of the camera left behind are kept under its id and come back when it is selected
    // again.
    if (state.feature_drafts_camera)
      state.stored_feature_drafts[*state.feature_drafts_camera] = {std::move(state.feature_drafts),
                                                                   std::move(state.feature_base)};
    state.feature_drafts_camera = camera;
    // Makes the new camera's list count as not yet taken, so the comparison with its stored base
    // below is sure to run.
    state.synced_features.reset();
    // The maps may just have been moved from, which leaves their contents unspecified; clearing
    // makes them empty for a camera with nothing stored.
    state.feature_drafts.clear();
    state.feature_base.clear();
    if (camera) {
      if (auto it = state.stored_feature_drafts.find(*camera); it != state.stored_feature_drafts.end()) {
        state.feature_drafts = std::move(it->second.drafts);
        state.feature_base = std::move(it->second.base);
        // Erased so that a camera's texts are in one place only, which texts_of and put_back_texts
        // count on.
        state.stored_feature_drafts.erase(it);
      }
    }
    // What belonged to the camera before goes with it.
    state.feature_errors.clear();
    state.feature_fades.marks.clear();
  }
  if (!c) {
    state.synced_features.reset();
    return moved;
  }
  // The session shares a camera's list until its features change: the
  // texts of an unchanged list are the ones taken before.
  if (c->features == state.synced_features) return moved;
  state.synced_features = c->features;
  for (const auto& f : *c->features) {
    const std::string text = value_text_of(f);
    auto base = state.feature_base.find(f.name);
    // With "10" reported before and "12" now, a draft of "10" was not the person's own and becomes
    // "12", while a draft of "15" stays. A feature seen for the first time has no base, so its
    // draft is left alone.
    if (base != state.feature_base.end() && base->second != text) {
      // The editor follows the camera unless the person typed their own.
      if (auto d = state.feature_drafts.find(f.name); d != state.feature_drafts.end() && d->second == base->second)
        d->second = text;
    }
    // Updated whether or not a draft followed, since the next list is compared with what the
    // camera reports now.
    state.feature_base[f.name] = text;
  }
  return moved;
}

bool show_feature(State& state, const Context& context, std::string_view name) {
  // Cleared before the model is built, so that a search cannot hide the feature and the row found
  // below is counted in the unfiltered category.
  state.feature_search.clear();
  const PanelModel m = model(state, context, {});
  const auto& features = m.features;
  const auto f = std::find_if(features.begin(), features.end(), [&](const FeatureInfo& x) { return x.name == name; });
  // For an unknown name this is the size of the list, which is no feature's position. No group
  // then contains it, and the return at the end does not dereference f, because the group is
  // tested first.
  const std::size_t at = static_cast<std::size_t>(f - features.begin());
  const auto& groups = state.index.groups;
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
    return std::find(g.second.begin(), g.second.end(), at) != g.second.end();
  });
  if (group != groups.end()) {
    const std::string category(group->first);
    // Rows are counted from 0 among the members that match, so the row with index kCategoryRows is
    // the first one past the short list.
    const auto shown = visible_members(group->second, m.features.size(), query_of(m), state.index);
    state.open_categories.insert(category);
    // Past the first rows the feature would be left out of the list.
    if (const auto row = std::find(shown.begin(), shown.end(), at);
        row != shown.end() && static_cast<std::size_t>(row - shown.begin()) >= kCategoryRows)
      state.shown_more.insert(category);
  }
  auto& marks = state.feature_highlights;
  // Run-out highlights are cleared here for the same reason as in settle_feature.
  std::erase_if(marks.marks, [&](const auto& mark) { return !(context.now < mark.second + marks.fade); });
  marks.marks[std::string(name)] = context.now;
  // True when the feature is in a category and its editor has an input, so the keyboard has
  // somewhere to go.
  return group != groups.end() && takes_input(m, *f);
}

// Covers the three animated values only; the fading marks are asked for through highlighting.
bool animating(const State& state, Instant now, const Motion& motion) {
  for (const AnimatedValue* v : {&state.mode_anim, &state.changes_anim, &state.quick_details_fade})
    if (is_animating(*v, now, motion)) return true;
  return false;
}

bool highlighting(const State& state, Instant now) {
  // The times are compared because a map that is not empty proves nothing: marks that have run out
  // stay until the next one is set.
  const auto fading = [now](const FadeMarks& marks) {
    return std::any_of(marks.marks.begin(), marks.marks.end(),
                       [&](const auto& mark) { return now < mark.second + marks.fade; });
  };
  return fading(state.feature_highlights) || fading(state.feature_fades);
}

bool stream_pending(const State& state, const std::optional<std::string>& camera) {
  return starting(state, camera) || stopping(state, camera);
}

bool starting(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.streams.begin(), state.streams.end(),
                     [&](const StreamUnderWay& s) { return s.start && (!camera || s.camera == *camera); });
}

bool stopping(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.streams.begin(), state.streams.end(),
                     [&](const StreamUnderWay& s) { return !s.start && (!camera || s.camera == *camera); });
}

// The result points into state.streams and holds only until that list is changed. Null means no
// stream operation is under way for the camera, or for any camera when none is given.
const StreamUnderWay* newest_stream(const State& state, const std::optional<std::string>& camera) {
  // Kept in the order sent: the last one of the camera is the newest.
  const auto it = std::find_if(state.streams.rbegin(), state.streams.rend(),
                               [&](const StreamUnderWay& s) { return !camera || s.camera == *camera; });
  return it == state.streams.rend() ? nullptr : &*it;
}

// Counts what may yet end in an entry of the undo history, along with commands and replays.
// Automatic-control operations and readings are not included.
bool settings_busy(const State& state) {
  return state.batch_restore || !state.writes.empty() || !state.streams.empty() || state.replay;
}

local_history::camera_history::Waiting camera_waits(const State& state) {
  // `bulk` starts true while a batch's changes are still being gathered, and the loops below also
  // set it for any operation sent to several cameras.
  local_history::camera_history::Waiting waiting{.bulk = state.bulk_camera_changes.open() > 0};
  for (const auto& s : state.streams) {
    waiting.cameras.insert(s.camera);
    waiting.bulk = waiting.bulk || s.bulk != Bulk::none;
  }
  for (const auto& a : state.auto_under_way) {
    waiting.cameras.insert(a.camera);
    waiting.bulk = waiting.bulk || a.bulk != Bulk::none;
  }
  // Commands are left out, as they record no change. A write without a camera has nothing to add
  // to the set.
  for (const auto& w : state.writes)
    if (w.change.kind == PendingChange::Kind::write && w.change.camera) waiting.cameras.insert(*w.change.camera);
  if (state.replay) waiting.cameras.insert(state.replay->first);
  return waiting;
}

// The widest of these queries: automatic-control operations, readings, streams, writes, commands
// and the replay. Without a camera it asks about all of them.
bool in_flight(const State& state, const std::optional<std::string>& camera) {
  const auto of = [&](const std::string& c) { return !camera || c == *camera; };
  return sent_for(state, camera) || stream_pending(state, camera) ||
         std::any_of(state.writes.begin(), state.writes.end(),
                     [&](const WriteUnderWay& w) { return w.change.camera && of(*w.change.camera); }) ||
         (state.replay && of(state.replay->first));
}

bool busy(const State& state) { return in_flight(state, std::nullopt); }

// Readings are not counted, so this can be 0 while busy is true because of a reading.
std::size_t under_way(const State& state) {
  return state.writes.size() + state.streams.size() + state.auto_under_way.size() + (state.replay ? 1 : 0);
}

// The part of under_way that the scene functions placed; nothing was sent for these, so no answer
// will end them.
std::size_t held(const State& state) {
  return static_cast<std::size_t>(
      std::count_if(state.writes.begin(), state.writes.end(), [](const WriteUnderWay& w) { return w.held; }) +
      std::count_if(state.streams.begin(), state.streams.end(), [](const StreamUnderWay& s) { return s.held; }) +
      std::count_if(state.auto_under_way.begin(), state.auto_under_way.end(),
                    [](const AutoUnderWay& a) { return a.held; }));
}

Update start_connected(State& state, const Context& context, const std::string& camera,
                       const completion::Sender& sender) {
  if (stream_pending(state, camera)) return {};
  return send_stream(state, camera, true, context.now, sender);
}

Update toggle_streaming(State& state, const Context& context, const completion::Sender& sender) {
  const auto* c = context.selected;
  // c->streaming may still show the state from before an operation under way, and a second press
  // would then send the same one again; so it waits for the answer.
  if (!c || !context.selection || stream_pending(state, context.selection)) return {};
  return send_stream(state, *context.selection, !c->streaming, context.now, sender);
}

namespace {

// Sends to each camera the filter takes, as one operation of the kind that
// answers with one summary.
template <class Takes, class Send>
Update send_to_each(State& state, Bulk bulk, std::span<const session::CameraSnapshot> cameras, Takes takes, Send send) {
  Update u;
  for (const auto& c : cameras) {
    if (!takes(c)) continue;
    // Made with the first camera taken, so a filter that takes none leaves no batch and says
    // nothing. If a batch of this kind is still waiting for answers, the new ones are added to it.
    notice::Batch& batch = state.batches[bulk];
    try {
      u.task.join(send(c.info.id));
      // Counted only after the send has returned. With three cameras and one refusal, two answers
      // stay outstanding and the summary waits for them; with three refusals none is outstanding,
      // and the summary is told below.
      batch.sent();
    } catch (const std::exception& e) {
      batch.refused(e.what());
    }
  }
  // Every submission refused: the summary at once.
  if (auto it = state.batches.find(bulk); it != state.batches.end() && it->second.outstanding == 0)
    speak_batch(state, it, std::nullopt, u);
  return u;
}

}  // namespace

Update all_streaming(State& state, bool on, const Context& context, const completion::Sender& sender) {
  const Bulk bulk = on ? Bulk::start : Bulk::stop;
  return send_to_each(
      state, bulk, context.cameras,
      [on](const session::CameraSnapshot& c) {
        // A document scanner is left out of starting all cameras, but one that is streaming is
        // stopped with the others.
        const bool scanner = c.info.profile.kind == camera_profile::CameraKind::document_scanner;
        return on ? !c.streaming && !scanner : c.streaming;
      },
      [&](const std::string& camera) { return stream_task(state, camera, on, bulk, context.now, sender); });
}

Update all_auto(State& state, bool on, const Context& context, const completion::Sender& sender) {
  using camera_profile::CameraKind;
  const Bulk bulk = on ? Bulk::automatic : Bulk::manual;
  return send_to_each(
      state, bulk, context.cameras,
      [on](const session::CameraSnapshot& c) {
        const auto kind = c.info.profile.kind;
        // Switching on takes just these three kinds, and only cameras not yet in automatic mode.
        // Switching to manual takes every camera that is in automatic mode, whatever its kind.
        const bool controllable =
            kind == CameraKind::unknown || kind == CameraKind::area_scan || kind == CameraKind::microscope;
        return on ? !c.auto_ && controllable : c.auto_.has_value();
      },
      [&](const std::string& camera) {
        return on ? auto_task(state, camera, session::Auto{context.auto_balance}, false, bulk, sender)
                  : auto_task(state, camera, session::Manual{false}, false, bulk, sender);
      });
}

Update undo_redo(State& state, bool undo, const Context& context, const completion::Sender& sender) {
  Update u;
  // Never while a camera change is still on its way: its entry is not in yet.
  if (!state.history.idle() || settings_busy(state) || context.scanning || !replays(state.history, undo)) return u;
  // From here the entry is in flight, and each path has to end in finish_history: at once when the
  // submission is refused, otherwise from replayed. Until then the history is not idle and further
  // undo and redo are turned away.
  auto entry = state.history.begin(undo);
  if (!entry) return u;
  if (const auto* c = std::get_if<local_history::CameraChange>(&entry->edit)) {
    // None means the replay is on its way and its answer will finish the entry. On a refusal the
    // title is made before the history is finished, as it names the entry in flight.
    if (auto error = submit_replay(state, c->change, undo, sender, u)) {
      const std::string title = could_not_restore(state.history);
      finish_history(state, false, std::nullopt, u);
      tell(u, title, error->text());
    }
    return u;
  }
  const auto& b = std::get<local_history::CameraBatch>(entry->edit);
  // Either the batch now waits for an answer and is kept for replayed, or it is over already, for
  // example because its submissions were refused.
  auto started = local_history::start_batch(b.changes, undo, replayer(state, sender, u));
  if (auto* restore = std::get_if<local_history::BatchRestore>(&started)) {
    state.batch_restore = std::move(*restore);
  } else {
    const auto& outcome = std::get<local_history::BatchOutcome>(started);
    finish_history(state, outcome.success, outcome.message, u);
  }
  return u;
}

bool replays(const local_history::History& history, bool undo) {
  // Only the newest entry of the side is looked at, and it is not started. An entry of another
  // kind gives false, and undo_redo then leaves the history untouched.
  const auto& side = undo ? history.undo : history.redo;
  if (side.empty()) return false;
  const auto& edit = side.back().edit;
  return std::holds_alternative<local_history::CameraChange>(edit) ||
         std::holds_alternative<local_history::CameraBatch>(edit);
}

void texts_view(const State& state, local_history::Snapshot& into) {
  into.feature_search = state.feature_search;
  into.auto_balance = snapshot_balance(state);
  // The reported values go in first and the drafts over them, so the snapshot holds what the
  // fields show: reported "10" with a draft "12" gives "12", without a draft "10".
  into.feature_texts = state.feature_base;
  for (const auto& [name, text] : state.feature_drafts) into.feature_texts[name] = text;
  into.active_camera = state.feature_drafts_camera;
}

// During a drag this is the balance the drag began at. Dragged from 0.30 and now at 0.55, it gives
// 0.30, so the positions in between never reach a snapshot.
double snapshot_balance(const State& state) { return state.drag_from.value_or(state.balance_draft); }

Result<Update> put_back_balance(State& state, const local_history::Snapshot& from, const local_history::Snapshot& to,
                                const Context& context, const completion::Sender& sender) {
  Update u;
  if (from.auto_balance == to.auto_balance) return u;
  // The balance is the selected camera's, so a snapshot made with another one is refused before
  // anything here is changed.
  if (to.active_camera != context.selection)
    return unexpected(Error(fmt::format("the auto exposure balance was changed on {}, which is not the selected camera",
                                        to.active_camera.value_or("no camera"))));
  // A drag under way is given up; otherwise its start would go on being reported by
  // snapshot_balance in place of the value put back.
  state.dragging = false;
  state.drag_from.reset();
  state.balance_draft = to.auto_balance;
  const auto* c = context.selected;
  if (c && c->auto_ && c->auto_->balance != to.auto_balance && context.selection)
    u = send_auto(state, *context.selection, session::Auto{to.auto_balance}, true, sender);
  // If a write was just sent, auto_busy holds and the draft keeps the value put back. If none was,
  // the draft takes the balance of a camera in automatic mode.
  follow_camera(state, context);
  return u;
}

std::optional<std::string> put_back_texts(State& state, const local_history::Snapshot& from,
                                          const local_history::Snapshot& to) {
  if (from.feature_texts == to.feature_texts) return std::nullopt;
  const auto& camera = to.active_camera;
  std::map<std::string, std::string>* drafts = &state.feature_drafts;
  const std::map<std::string, std::string>* base = &state.feature_base;
  // Texts of a camera that is not loaded are changed in its stored pair, which is made if it has
  // none. The loaded camera's fields then stay as they are.
  const bool other = camera != state.feature_drafts_camera;
  if (other) {
    if (!camera) return std::nullopt;  // a camera is loaded; the snapshot had none
    auto& kept = state.stored_feature_drafts[*camera];
    drafts = &kept.drafts;
    base = &kept.base;
  }
  // Only the features whose texts the two snapshots disagree on; a text
  // equal to the reported value is no draft.
  std::set<std::string> names;
  // Names from both sides are needed: a text that only `from` has must be removed, and one that
  // only `to` has must be added.
  for (const auto* side : {&from.feature_texts, &to.feature_texts})
    for (const auto& [name, _] : *side) names.insert(name);
  for (const auto& name : names) {
    const auto a = from.feature_texts.find(name), b = to.feature_texts.find(name);
    const bool in_a = a != from.feature_texts.end(), in_b = b != to.feature_texts.end();
    if (in_a && in_b && a->second == b->second) continue;
    const auto reported = base->find(name);
    // With "10" reported, putting back "12" makes a draft "12", while putting back "10" removes
    // the draft. A feature absent from `to` loses its draft as well.
    if (in_b && (reported == base->end() || reported->second != b->second)) (*drafts)[name] = b->second;
    else drafts->erase(name);
    // The errors belong to the loaded camera, so they are touched only when its texts are.
    if (!other) state.feature_errors.erase(name);
  }
  // Names the camera whose stored texts were changed, and is none when the loaded camera's own
  // fields were.
  return other ? camera : std::nullopt;
}

void scene_search(State& state, std::string text) { state.feature_search = std::move(text); }

void scene_draft(State& state, const std::string& feature, std::string text) {
  state.feature_drafts[feature] = std::move(text);
}

void scene_hold_write(State& state, const std::string& camera, const std::string& feature, std::string text,
                      Instant now) {
  // The last value marks the record as held: it shows as pending, yet there is no task behind it
  // and feature_answered passes over it.
  state.writes.push_back({{PendingChange::Kind::write, camera, feature, std::move(text), now}, true});
}

void scene_accepted(State& state, const std::string& feature, Instant now) { state.feature_fades.marks[feature] = now; }

void scene_hold_stream(State& state, const std::string& camera, bool start, Instant now) {
  state.streams.push_back({camera, start, now, Bulk::none, true});
}

void scene_hold_switch(State& state, const std::string& camera) {
  state.auto_under_way.push_back({camera, false, Bulk::none, true});
  // Put at the automatic end without animation. The held switch above makes auto_switching true
  // for this camera, so while it is selected follow_camera does not move the pill back.
  state.mode_anim.jump(1);
}

void scene_refused(State& state, const std::string& feature, std::string text, std::string error) {
  state.feature_drafts[feature] = std::move(text);
  state.feature_errors[feature] = std::move(error);
}

void follow_camera(State& state, const Context& context) {
  const auto* c = context.selected;
  const bool on = c && c->auto_;
  // Mostly both stay where they are.
  const float mode = on ? 1 : 0, changes = state.changes_open ? 1 : 0;
  // A switch under way leaves the pill where it stands until it is answered.
  if (state.mode_anim.target() != mode && !auto_switching(state, context))
    animate_to(state.mode_anim, context.now, mode, context.motion);
  // Started only when the target differs; starting it on every pass would begin the movement anew
  // each time.
  if (state.changes_anim.target() != changes) animate_to(state.changes_anim, context.now, changes, context.motion);
  // After a balance is sent, auto_busy holds until the answer, so the slider stays on the new
  // target and does not jump back to the camera's earlier value. A drag is left alone in the same
  // way.
  if (on && !state.dragging && !auto_busy(state, context)) state.balance_draft = c->auto_->balance;
}

void exposure_card(const State& state, const Context& context, ExposureModel& card) {
  card.busy = auto_busy(state, context);
  card.switching = auto_switching(state, context);
  card.balance_draft = state.balance_draft;
  card.changes_open = state.changes_open;
  card.changes_openness = animated_value(state.changes_anim, context.now, context.motion);
  card.mode_position = animated_value(state.mode_anim, context.now, context.motion);
}

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender) {
  const auto* c = context.selected;
  // After an auto control, the mode pill, the changes card and the balance
  // follow the camera's state.
  const auto followed = [&](Update u) {
    // The update passed in has been made by now, so a record its send added already counts in
    // auto_busy and auto_switching here.
    follow_camera(state, context);
    return u;
  };
  return match::match(
      message, [&](const ToggleStreaming&) -> Update { return toggle_streaming(state, context, sender); },
      [&](const AllStreaming& a) -> Update { return all_streaming(state, a.on, context, sender); },
      [&](const AllAuto& a) -> Update { return all_auto(state, a.on, context, sender); },
      [&](const Undo&) -> Update { return undo_redo(state, true, context, sender); },
      [&](const Redo&) -> Update { return undo_redo(state, false, context, sender); },
      [&](const ExpandAll& e) -> Update {
        if (e.expand) {
          for (const auto& [name, members] : state.index.groups) state.open_categories.emplace(name);
        } else {
          state.open_categories.clear();
          state.shown_more.clear();
        }
        return {};
      },
      [&](const ToggleCategory& t) -> Update {
        // Closing a category also forgets that it was shown in full, so it opens again with the
        // short list.
        if (state.open_categories.erase(t.category)) state.shown_more.erase(t.category);
        else state.open_categories.insert(t.category);
        return {};
      },
      [&](const ShowMore& m) -> Update { return {focus_first_input(state, context, m.category), {}}; },
      [&](const ToggleCameraDetails&) -> Update {
        state.camera_details_open = !state.camera_details_open;
        return {};
      },
      [&](const RefreshFeatures&) -> Update {
        if (!context.selection) return {};
        return refresh(state, *context.selection, sender);
      },
      [&](const FeaturesRead& r) -> Update { return features_read(state, r); },
      [&](const FeatureSearch& s) -> Update {
        state.feature_search = s.text;
        return {};
      },
      [&](const FeatureDraft& d) -> Update {
        state.feature_drafts[d.feature] = d.text;
        // The error was about the earlier text, so it goes with the first change to it.
        state.feature_errors.erase(d.feature);
        return {};
      },
      // Enter, Apply and a slider let go write what was typed or dragged.
      [&](const match::OneOf<CommitFeature, SubmitFeature> auto& m) -> Update {
        // Without a draft nothing was typed and nothing is written. The draft is not removed here:
        // change_done does that once the camera has accepted the same text.
        if (auto it = state.feature_drafts.find(m.feature); it != state.feature_drafts.end())
          return write(state, m.feature, it->second, context, sender);
        return {};
      },
      [&](const SetFeature& a) -> Update { return write(state, a.feature, a.value, context, sender); },
      [&](const ExecuteFeature& x) -> Update { return execute(state, x.feature, context, sender); },
      [&](const FeatureAnswered& a) -> Update { return feature_answered(state, a, context); },
      [&](const StreamAnswered& a) -> Update { return stream_answered(state, a, context); },
      [&](const Replayed& r) -> Update { return replayed(state, r, sender); },
      [&](const SetAuto& s) -> Update {
        // Asking for the mode the camera is already in does nothing, nor does a press while an
        // earlier operation or a reading is under way.
        if (!c || !context.selection || auto_busy(state, context) || s.on == c->auto_.has_value()) return {};
        if (s.on)
          return followed(send_auto(state, *context.selection, session::Auto{context.auto_balance}, false, sender));
        return followed(send_auto(state, *context.selection, session::Manual{false}, false, sender));
      },
      [&](const AutoTargetDrag& d) -> Update {
        // Taken at the first movement only, and before the draft is overwritten, so drag_from
        // keeps the balance from before the whole drag.
        if (!state.dragging) state.drag_from = state.balance_draft;
        state.balance_draft = d.target;
        // Set before follow_camera runs, which would otherwise put the camera's balance back over
        // the dragged one.
        state.dragging = true;
        return followed({});
      },
      [&](const AutoTargetRelease&) -> Update { return followed(release(state, context, sender)); },
      [&](const AutoTargetSet& t) -> Update {
        // A target set in one step goes through the same release as a drag, so the same conditions
        // decide whether it is written.
        state.balance_draft = t.target;
        return followed(release(state, context, sender));
      },
      [&](const ToggleAutoChanges&) -> Update {
        state.changes_open = !state.changes_open;
        return followed({});
      },
      [&](const AutoAnswered& a) -> Update { return followed(auto_answered(state, a)); },
      // The rest of the window does what these ask.
      [&](const match::OneOf<ScanAndSave, ShowNetworkReport, OpenSetups, ToggleHistogram, ToggleFocusRegion,
                             StopAssistantTask, TakeOverCamera> auto& asked) -> Update {
        Update u;
        // The message itself serves as the event, so each type listed here must also be one the
        // events can hold.
        u.events.push_back(asked);
        return u;
      });
}

void other_client_wrote(State& state, const Context& context, const std::optional<std::string>& camera,
                        const std::string& feature, bool command, const std::optional<std::string>& failure) {
  // Errors and marks are kept for the selected camera only, so news about any other is dropped.
  if (camera != context.selection) return;
  const auto kind = command ? PendingChange::Kind::command : PendingChange::Kind::write;
  // A write of the window's own still on its way has the newer word.
  if (!newer_write_pending(state, kind, camera, feature)) settle_feature(state, feature, kind, failure, context.now);
}

}  // namespace rudivedava::gui::features::features_column
