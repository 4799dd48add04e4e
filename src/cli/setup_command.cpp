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
  if (!utf8::is_valid(text)) throw storage::path_utf8_error();
  return text;
}

json::Value banks_json(const std::vector<store::Bank>& at) {
  json::Value out = json::Value::array();
  for (const auto& b : at) out.push_back(json::Value{{"selector", b.selector}, {"value", b.value}});
  return out;
}

json::Value saved_camera_json(const store::SavedCamera& c) {
  json::Value out{{"transport", types::transport_to_value(c.transport)},
                  {"vendor", c.vendor},
                  {"model", c.model},
                  {"kind", std::string(camera_profile::kind_word(c.kind))}};
  if (c.serial) out["serial"] = *c.serial;
  if (c.id) out["id"] = *c.id;
  return out;
}

// Rows of `changes` whose risk is exactly "disruptive".
template <class F>
void each_disruptive(const replies::SetupReply& preview, F&& f) {
  for (const auto& row : preview.changes)
    if (row.risk == "disruptive") f(row);
}

// The camera a status names as connected, from the reply request_session
// has already found to read as the session's record. Without one the setup
// keeps no camera id and the model check has nothing to compare.
std::optional<types::CameraInfo> connected_camera(const json::Value& status) {
  return session::read_reply<session::Status>(status).connected;
}

enum class OtherModel { refused, allowed };

SessionCommand diff_operation(const Target& target, OtherModel other_model) {
  session::SetupDiff diff;
  if (target.name) {
    diff.name = target.name;
  } else {
    diff.setup = target.document;
  }
  diff.allow_other_model = other_model == OtherModel::allowed;
  return SessionCommand(std::move(diff));
}

void write_preview_unless_json(const Cli& cli, const json::Value& preview_value) {
  if (!cli.json) write_stdout(preview(preview_value));
}

void notice(const std::string& line) {
  try {
    write_stderr(line);
  } catch (const std::exception&) {
  }
}

json::Value save(RequestContext& context, const SetupCommand::Save& s) {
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
    written = store::Store::session().save(document, s.replace);
  } catch (const Error& e) {
    throw taken_as_usage(e);
  }
  json::Value result = saved_json(document, written);
  json::Value status;
  try {
    status = request_session(context, SessionCommand(session::Status{}));
  } catch (const Error& e) {
    // The file is written: say so, or the user saves it again believing
    // nothing was kept.
    throw e.context(fmt::format("setup {} was saved to {}", s.name, written.string()));
  }
  if (auto connected = connected_camera(status)) {
    result["camera"] = json::Value{{"id", media::redact_url(connected->id)}};
  }
  return result;
}

json::Value diff(const Cli& cli, RequestContext& context, const SetupCommand::Diff& d) {
  const Target target = load_target(d.name, d.file);
  json::Value reply = request_session(context, diff_operation(target, OtherModel::allowed));
  if (!d.allow_other_model && session::read_reply<session::SetupDiff>(reply).match == "other_model") {
    notice("rudivedava: setup apply needs --allow-other-model for a setup from another model\n");
  }
  (void)cli;
  return reply;
}

json::Value apply(const Invocation& cli, RequestContext& context, const SetupCommand::Apply& a) {
  const Target target = load_target(a.name, a.file);
  if (!a.allow_other_model) {
    const std::optional<types::CameraInfo> identity =
        connected_camera(request_session(context, SessionCommand(session::Status{})));
    if (identity && store::matching(target.document.camera, *identity, cli.services.families()).kind ==
                        store::MatchKind::other_model) {
      std::string message = store::other_model_message(target.document, *identity);
      const std::string from = "Pass allow_other_model (CLI: --allow-other-model)";
      if (auto at = message.find(from); at != std::string::npos) message.replace(at, from.size(), "Pass --allow-other-model");
      throw invalid_input(message);
    }
  }
  json::Value preview_value =
      request_session(context, diff_operation(target, a.allow_other_model ? OtherModel::allowed : OtherModel::refused));
  const replies::SetupReply preview = session::read_reply<session::SetupDiff>(preview_value);
  if (a.dry_run) preview_value["dry_run"] = true;
  if (a.strict) {
    const auto blockers = strict_blockers(preview);
    if (!blockers.empty()) {
      std::string list;
      for (const auto& b : blockers) list += (list.empty() ? "" : ", ") + b;
      const Error refusal = Error::categorized(
          Category::unsupported,
          fmt::format("Setup {} cannot be applied strictly; nothing changed. Not applicable: {}", preview.setup, list));
      write_preview_unless_json(cli, preview_value);
      throw refusal;
    }
  }
  if (a.dry_run) return preview_value;
  const auto features = disruptive_features(preview);
  if (!features.empty() && !a.yes) {
    write_preview_unless_json(cli, preview_value);
    throw invalid_input(confirm_hint(cli, preview.camera.id, a.name, a.file, features, a.allow_other_model, a.strict));
  }
  session::ApplySetup op;
  if (target.name) {
    op.name = target.name;
  } else {
    op.setup = target.document;
  }
  op.digest = preview.digest;
  op.confirmed_disruptive = confirmations(preview);
  op.allow_other_model = a.allow_other_model;
  op.strict = a.strict;
  json::Value reply = request_session(context, SessionCommand(std::move(op)));
  if (!cli.json) {
    const std::size_t n = session::read_reply<session::ApplySetup>(reply).not_applied.size();
    if (n > 0) {
      notice(fmt::format("rudivedava: {} saved {} not applied; see the list below\n", n, n == 1 ? "value was" : "values were"));
    }
  }
  return reply;
}

}  // namespace

void validate_args(const SetupCommand& command) {
  std::visit(
      [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, SetupCommand::Save>) {
          store::validate_name(s.name);
          if (s.note) store::validate_note(*s.note);
        } else if constexpr (std::is_same_v<S, SetupCommand::Show> || std::is_same_v<S, SetupCommand::Delete>) {
          store::validate_name(s.name);
        } else if constexpr (std::is_same_v<S, SetupCommand::Import>) {
          if (s.name) store::validate_name(*s.name);
        } else if constexpr (std::is_same_v<S, SetupCommand::Diff> || std::is_same_v<S, SetupCommand::Apply>) {
          if (s.name && !s.file) store::validate_name(*s.name);
        }
      },
      command.value);
}

void check_store(const SetupCommand& command) {
  using S = SetupCommand;
  match::match(
      command.value,
      [](const S::Save& s) {
        try {
          store::Store::session().check_free(s.name, s.replace);
        } catch (const Error& e) {
          throw taken_as_usage(e);
        }
      },
      [](const match::OneOf<S::List, S::Show, S::Delete, S::Import> auto&) {},
      [](const match::OneOf<S::Diff, S::Apply> auto& c) {
        if (c.name && !c.file) (void)store::Store::session().get(*c.name);
      });
}

json::Value run_with_camera(const Invocation& cli, RequestContext& context, const SetupCommand& command) {
  using S = SetupCommand;
  const auto without_camera = [](const match::OneOf<S::List, S::Show, S::Delete, S::Import> auto&) -> json::Value {
    throw Error("setup list, show, delete and import run without a camera");
  };
  return match::match(
      command.value, [&](const S::Save& s) { return save(context, s); },
      [&](const S::Diff& d) { return diff(cli, context, d); },
      [&](const S::Apply& a) { return apply(cli, context, a); }, without_camera);
}

json::Value run_store(const SetupCommand& command) {
  using S = SetupCommand;
  const store::Store s = store::Store::session();
  const auto with_camera = [](const match::OneOf<S::Save, S::Diff, S::Apply> auto&) -> json::Value {
    throw Error("this setup subcommand needs a camera");
  };
  return match::match(
      command.value,
      [&](const S::List&) {
        json::Value rows = json::Value::array();
        for (const auto& summary : s.list()) {
          json::Value row{{"name", summary.name},
                          {"vendor", summary.vendor},
                          {"model", summary.model},
                          {"saved_at", summary.saved_at},
                          {"values", summary.values}};
          if (summary.transport) row["transport"] = types::transport_to_value(*summary.transport);
          if (summary.serial) row["serial"] = *summary.serial;
          if (summary.note) row["note"] = *summary.note;
          if (summary.status) row["status"] = std::string(store::status_word(*summary.status));
          if (summary.reason) row["reason"] = *summary.reason;
          rows.push_back(std::move(row));
        }
        return json::Value{{"dir", path_text(s.folder())}, {"setups", std::move(rows)}};
      },
      [&](const S::Show& show) { return s.get(show.name).to_value(); },
      [&](const S::Delete& del) {
        return json::Value{{"removed", s.remove(del.name).name}};
      },
      [&](const S::Import& imp) {
        store::Setup document = read_document(imp.file);
        if (imp.name) document.name = *imp.name;
        std::filesystem::path written;
        try {
          written = s.save(document, imp.replace);
        } catch (const Error& e) {
          throw taken_as_usage(e);
        }
        return saved_json(document, written);
      },
      with_camera);
}

Target load_target(const std::optional<std::string>& name, const std::optional<std::filesystem::path>& file) {
  if (file) return Target{std::nullopt, read_document(*file)};
  if (!name) throw Error("name a setup or pass --file");
  return Target{*name, store::Store::session().get(*name)};
}

store::Setup read_document(const std::filesystem::path& file) {
  try {
    return store::read_file(file);
  } catch (const Error& e) {
    if (store::is_newer_version(e)) throw Error::categorized(Category::unsupported, e.text());
    if (e.os_error() == 0) throw invalid_input(e.text());
    throw;
  }
}

json::Value saved_json(const store::Setup& document, const std::filesystem::path& written) {
  json::Value skipped = json::Value::array();
  for (const auto& s : document.skipped) {
    json::Value row{{"feature", s.feature}, {"reason", s.reason}};
    if (!s.at.empty()) row["at"] = banks_json(s.at);
    skipped.push_back(std::move(row));
  }
  return json::Value{{"setup",
                      {{"name", document.name},
                       {"camera", saved_camera_json(document.camera)},
                       {"values", document.values.size()},
                       {"skipped", std::move(skipped)},
                       {"saved_at", document.saved_at},
                       {"path", path_text(written)}}}};
}

Error taken_as_usage(const Error& failure) {
  if (!failure.chain().front().has(store::name_taken_code)) return failure;
  return invalid_input(failure.message());
}

std::vector<std::string> disruptive_features(const replies::SetupReply& preview) {
  std::vector<std::string> out;
  each_disruptive(preview, [&](const replies::SetupRow& row) {
    if (std::find(out.begin(), out.end(), row.feature) == out.end()) out.push_back(row.feature);
  });
  return out;
}

std::vector<store::Confirmed> confirmations(const replies::SetupReply& preview) {
  std::vector<store::Confirmed> out;
  each_disruptive(preview, [&](const replies::SetupRow& row) {
    store::Confirmed entry{store::ConfirmedAt{row.feature, row.at}};
    if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
  });
  return out;
}

std::vector<std::string> strict_blockers(const replies::SetupReply& preview) {
  std::vector<std::string> out;
  for (const auto& row : preview.not_applied) {
    const auto& status = row.status;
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
  const std::string setup_arg = file ? "--file " + hint::shell_quote(utf8::lossy(file->string())) : hint::shell_quote(name.value_or(""));
  return fmt::format(
      "This setup changes {}, which {} and may change triggering, I/O lines or acquisition rate.\n"
      "Review with: rudivedava {}setup diff {}\n"
      "Then confirm with: rudivedava {}setup apply {}{}{} --yes",
      joined, features.size() == 1 ? "is not a known image setting" : "are not known image settings", target, setup_arg, target, setup_arg,
      allow_other_model ? " --allow-other-model" : "", strict ? " --strict" : "");
}

}  // namespace rudivedava::cli::setup
