/*
 * Runs the setup subcommands, which save a camera's settings as a named document, preview or apply
 * such a document, and manage the stored ones. Those that need a camera go through run_with_camera
 * and talk to the session by way of the RequestContext; the others go through run_store and touch
 * only the store and files. validate_args and check_store find bad names, taken names and absent
 * setups without needing a context. Applying is a two-step exchange: a SetupDiff preview comes
 * first, and its digest and disruptive rows are sent back with the ApplySetup request.
 */
#include "cli/setup_command.hpp"

#include <fmt/format.h>

#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "hint/hint.hpp"
#include "app/services.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"
#include "setup/match.hpp"
#include "setup/store.hpp"
#include "storage/ledger.hpp"
#include "types/types.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::setup {

namespace store = ::rudivedava::setup;

namespace {

using session::SessionCommand;

std::string path_text(const std::filesystem::path& path) {
  std::string text = path.string();
  // The path ends up in text output, so one that is not valid UTF-8 is refused here instead of
  // being printed damaged.
  if (!utf8::is_valid(text)) throw storage::path_utf8_error();
  return text;
}

// Rows of `changes` whose risk is exactly "disruptive".
template <class F>
void each_disruptive(const replies::SetupReply& preview, F&& f) {
  for (const auto& row : preview.changes)
    if (row.risk == "disruptive") f(row);
}

// The camera a status names as connected. Without one the setup keeps no
// camera id and the model check has nothing to compare.
std::optional<types::CameraInfo> connected_camera(RequestContext& context) {
  return request_reply(context, session::Status{}).record.connected;
}

// Named values in place of a bool, so that a call to diff_operation shows which way the model
// check goes.
enum class OtherModel { refused, allowed };

session::SetupDiff diff_operation(const Target& target, OtherModel other_model) {
  session::SetupDiff diff;
  // A stored setup is sent by name and one read from a file is sent whole. apply makes the same
  // choice for ApplySetup, so the preview and the change refer to the same source.
  if (target.name) {
    diff.name = target.name;
  } else {
    diff.setup = target.document;
  }
  diff.allow_other_model = other_model == OtherModel::allowed;
  return diff;
}

void write_preview_unless_json(const Cli& cli, const replies::SetupReply& reply) {
  // With --json, standard output is left to the result document, so a preview ahead of a refusal
  // is not written. Within apply a local variable called preview hides the function of that name,
  // which is why apply calls it through this helper.
  if (!cli.json) write_stdout(preview(reply));
}

void notice(const std::string& line) {
  try {
    write_stderr(line);
  } catch (const std::exception&) {
  }
}

SetupSaved save(RequestContext& context, const SetupCommand::Save& s) {
  // The settings are read before the store is touched, so a camera that fails to answer leaves no
  // file behind.
  const json::Value reply = request_session(context, SessionCommand(session::ReadSetup{}));
  store::Reading reading;
  try {
    reading = store::Reading::read(json::In(reply));
  } catch (const Error& e) {
    throw Error(e).context("read the camera's settings");
  }
  const store::Setup document = store::from_read(s.name, s.note ? std::optional<std::string_view>(*s.note) : std::nullopt, reading);
  std::filesystem::path written;
  try {
    // The name can become taken between check_store and this call, so the failure is turned into a
    // usage error here as well.
    written = store::Store::session().save(document, s.replace);
  } catch (const Error& e) {
    throw taken_as_usage(e);
  }
  SetupSaved result{saved_setup(document, written), std::nullopt};
  std::optional<types::CameraInfo> connected;
  try {
    connected = connected_camera(context);
  } catch (const Error& e) {
    // The file is written: say so, or the user saves it again believing
    // nothing was kept.
    throw e.context(fmt::format("setup {} was saved to {}", s.name, written.string()));
  }
  // The id can be a URL, so it is redacted before it goes into the result. With no camera
  // connected the field stays empty and the save still succeeds.
  if (connected) result.camera = CameraId{media::redact_url(connected->id)};
  return result;
}

SetupPreview diff(RequestContext& context, const SetupCommand::Diff& d) {
  const Target target = load_target(d.name, d.file);
  // The preview is requested with other models allowed whatever the flag says, so a diff is still
  // shown for a setup from another model. The flag only decides whether the reminder about apply
  // is printed.
  SetupPreview reply{request_reply(context, diff_operation(target, OtherModel::allowed))};
  if (!d.allow_other_model && reply.record.match == "other_model") {
    notice("rudivedava: setup apply needs --allow-other-model for a setup from another model\n");
  }
  return reply;
}

SetupResult apply(const Invocation& cli, RequestContext& context, const SetupCommand::Apply& a) {
  const Target target = load_target(a.name, a.file);
  if (!a.allow_other_model) {
    // This check runs before any preview is requested, so the refusal can speak in command-line
    // terms. If no camera is connected there is nothing to compare, and the decision is left to
    // the session, which is told that other models are refused.
    const std::optional<types::CameraInfo> identity = connected_camera(context);
    if (identity && store::matching(target.document.camera, *identity, cli.services.families()).kind ==
                        store::MatchKind::other_model) {
      std::string message = store::other_model_message(target.document, *identity);
      const std::string from = "Pass allow_other_model (CLI: --allow-other-model)";
      // The shared message names both the protocol field and the flag; only the flag makes sense
      // to someone at a terminal. If the wording is not found, the message goes out unchanged.
      if (auto at = message.find(from); at != std::string::npos) message.replace(at, from.size(), "Pass --allow-other-model");
      throw invalid_input(message);
    }
  }
  SetupPreview previewed{
      request_reply(context, diff_operation(target, a.allow_other_model ? OtherModel::allowed : OtherModel::refused))};
  const replies::SetupReply& preview = previewed.record;
  if (a.dry_run) previewed.document["dry_run"] = true;
  // Comes before the dry-run return, so --dry-run with --strict fails on blockers just as a real
  // run would.
  if (a.strict) {
    const auto blockers = strict_blockers(preview);
    if (!blockers.empty()) {
      std::string list;
      for (const auto& b : blockers) list += (list.empty() ? "" : ", ") + b;
      const Error refusal = Error::categorized(
          Category::unsupported,
          fmt::format("Setup {} cannot be applied strictly; nothing changed. Not applicable: {}", preview.setup, list));
      write_preview_unless_json(cli, preview);
      throw refusal;
    }
  }
  // A dry run ends here, before the confirmation test, so it never needs --yes.
  if (a.dry_run) return previewed;
  const auto features = disruptive_features(preview);
  if (!features.empty() && !a.yes) {
    write_preview_unless_json(cli, preview);
    throw invalid_input(confirm_hint(cli, preview.camera.id, a.name, a.file, features, a.allow_other_model, a.strict));
  }
  session::ApplySetup op;
  if (target.name) {
    op.name = target.name;
  } else {
    op.setup = target.document;
  }
  // The digest and the confirmed rows come from the preview the user was shown, not from a fresh
  // one, so the request states exactly which preview was agreed to.
  op.digest = preview.digest;
  op.confirmed_disruptive = confirmations(preview);
  op.allow_other_model = a.allow_other_model;
  op.strict = a.strict;
  SetupApplied applied{request_reply(context, std::move(op))};
  if (!cli.json) {
    const std::size_t n = applied.record.not_applied.size();
    if (n > 0) {
      // One value gives "1 saved value was not applied", three give "3 saved values were not
      // applied". This is a notice and not an error: the apply itself succeeded.
      notice(fmt::format("rudivedava: {} saved {} not applied; see the list below\n", n, n == 1 ? "value was" : "values were"));
    }
  }
  return applied;
}

}  // namespace

void validate_args(const SetupCommand& command) {
  using S = SetupCommand;
  match::match(
      command.value,
      [](const S::Save& s) {
        store::validate_name(s.name);
        if (s.note) store::validate_note(*s.note);
      },
      [](const match::OneOf<S::Show, S::Delete> auto& s) { store::validate_name(s.name); },
      [](const S::Import& s) {
        if (s.name) store::validate_name(*s.name);
      },
      [](const match::OneOf<S::Diff, S::Apply> auto& s) {
        // load_target prefers the file when both are given, so a name beside --file is never
        // looked up and is not validated.
        if (s.name && !s.file) store::validate_name(*s.name);
      },
      [](const S::List&) {});
}

void check_store(const SetupCommand& command) {
  using S = SetupCommand;
  match::match(
      command.value,
      [](const S::Save& s) {
        try {
          // An early test for a taken name, so that the user learns of it before any settings are
          // read from the camera. It reserves nothing; save repeats the handling when it writes.
          store::Store::session().check_free(s.name, s.replace);
        } catch (const Error& e) {
          throw taken_as_usage(e);
        }
      },
      [](const match::OneOf<S::List, S::Show, S::Delete, S::Import> auto&) {},
      [](const match::OneOf<S::Diff, S::Apply> auto& c) {
        // The document is loaded and discarded just to bring out a missing or unreadable setup
        // early; load_target reads it again later.
        if (c.name && !c.file) (void)store::Store::session().get(*c.name);
      });
}

SetupResult run_with_camera(const Invocation& cli, RequestContext& context, const SetupCommand& command) {
  using S = SetupCommand;
  // Covers the remaining alternatives so that the match handles each kind of command. Reaching it
  // means the caller sent the command to the wrong one of the two run functions.
  const auto without_camera = [](const match::OneOf<S::List, S::Show, S::Delete, S::Import> auto&) -> SetupResult {
    throw Error("setup list, show, delete and import run without a camera");
  };
  return match::match<SetupResult>(
      command.value, [&](const S::Save& s) { return save(context, s); },
      [&](const S::Diff& d) { return diff(context, d); }, [&](const S::Apply& a) { return apply(cli, context, a); },
      without_camera);
}

SetupResult run_store(const SetupCommand& command) {
  using S = SetupCommand;
  const store::Store s = store::Store::session();
  const auto with_camera = [](const match::OneOf<S::Save, S::Diff, S::Apply> auto&) -> SetupResult {
    throw Error("this setup subcommand needs a camera");
  };
  return match::match<SetupResult>(
      command.value,
      [&](const S::List&) {
        return SetupListing{path_text(s.folder()), s.list()};
      },
      [&](const S::Show& show) { return s.get(show.name); },
      [&](const S::Delete& del) { return SetupDeleted{s.remove(del.name).name}; },
      [&](const S::Import& imp) {
        store::Setup document = read_document(imp.file);
        // The new name is set before saving, so the setup is stored under it and the result
        // reports it too. Without a name the one inside the file is kept.
        if (imp.name) document.name = *imp.name;
        std::filesystem::path written;
        try {
          written = s.save(document, imp.replace);
        } catch (const Error& e) {
          throw taken_as_usage(e);
        }
        return SetupImported{saved_setup(document, written)};
      },
      with_camera);
}

Target load_target(const std::optional<std::string>& name, const std::optional<std::filesystem::path>& file) {
  // An empty name in the Target marks a setup from a file, which diff_operation and apply test to
  // decide what to send. A named setup still carries its document, because apply compares the
  // camera recorded in it.
  if (file) return Target{std::nullopt, read_document(*file)};
  if (!name) throw Error("name a setup or pass --file");
  return Target{*name, store::Store::session().get(*name)};
}

store::Setup read_document(const std::filesystem::path& file) {
  try {
    return store::read_file(file);
  } catch (const Error& e) {
    // Tested first, since a newer format with no system error behind it would otherwise be
    // reported as invalid input. A failure that carries a system error code, such as a file that
    // cannot be opened, is rethrown as it is.
    if (store::is_newer_version(e)) throw Error::categorized(Category::unsupported, e.text());
    if (e.os_error() == 0) throw invalid_input(e.text());
    throw;
  }
}

SavedSetup saved_setup(const store::Setup& document, const std::filesystem::path& written) {
  return SavedSetup{document.name,     document.camera,      document.values.size(),
                    document.skipped,  document.saved_at,    path_text(written)};
}

Error taken_as_usage(const Error& failure) {
  // Only the name-taken code at the front of the error chain is converted; other failures come
  // back unchanged, so callers can throw the result without testing it.
  if (!failure.chain().front().has(store::name_taken_code)) return failure;
  return invalid_input(failure.message());
}

std::vector<std::string> disruptive_features(const replies::SetupReply& preview) {
  std::vector<std::string> out;
  each_disruptive(preview, [&](const replies::SetupRow& row) {
    // A feature can have several disruptive rows but is named once in the prompt, in order of
    // first appearance: rows A, B, A give A, B.
    if (std::find(out.begin(), out.end(), row.feature) == out.end()) out.push_back(row.feature);
  });
  return out;
}

std::vector<store::Confirmed> confirmations(const replies::SetupReply& preview) {
  std::vector<store::Confirmed> out;
  each_disruptive(preview, [&](const replies::SetupRow& row) {
    // Here duplicates are judged by feature and position together, so a feature changed at two
    // positions yields two confirmations, although disruptive_features lists it once.
    store::Confirmed entry{store::ConfirmedAt{row.feature, row.at}};
    if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
  });
  return out;
}

std::vector<std::string> strict_blockers(const replies::SetupReply& preview) {
  std::vector<std::string> out;
  for (const auto& row : preview.not_applied) {
    const auto& status = row.status;
    // Rows with no status, or with one not listed here, do not block a strict apply. The text uses
    // the row's reason and falls back on the status, as in "Gain (missing)".
    if (!status || (*status != "read_only" && *status != "missing" && *status != "invalid" && *status != "refused")) continue;
    out.push_back(fmt::format("{} ({})", row.feature, row.reason.value_or(*status)));
  }
  return out;
}

std::string confirm_hint(const Cli& cli, const std::optional<std::string>& camera_id, const std::optional<std::string>& name,
                         const std::optional<std::filesystem::path>& file, const std::vector<std::string>& features,
                         bool allow_other_model, bool strict) {
  std::string joined;
  for (const auto& f : features) joined += (joined.empty() ? "" : ", ") + f;
  const std::string target = target_args(cli, camera_id);
  // Quoted so that the command can be pasted into a shell. A path with invalid UTF-8 is shown with
  // replacements, so the hint stays printable but may then not name the file exactly.
  const std::string setup_arg = file ? "--file " + hint::shell_quote(utf8::lossy(file->string())) : hint::shell_quote(name.value_or(""));
  // The target text stands directly before "setup", so it must bring its own trailing space, while
  // the flags bring a leading one. With strict alone the last line ends in "--strict --yes", so
  // the command repeats the options already chosen.
  return fmt::format(
      "This setup changes {}, which {} and may change triggering, I/O lines or acquisition rate.\n"
      "Review with: rudivedava {}setup diff {}\n"
      "Then confirm with: rudivedava {}setup apply {}{}{} --yes",
      joined, features.size() == 1 ? "is not a known image setting" : "are not known image settings", target, setup_arg, target, setup_arg,
      allow_other_model ? " --allow-other-model" : "", strict ? " --strict" : "");
}

}  // namespace rudivedava::cli::setup
