/*
 * Answers the two observation tools: one lists the saved setups, the other previews what restoring
 * one would change on a connected camera. Both go through precheck, then read parses the arguments
 * again and builds the result. The list comes from the context alone, while a preview asks the
 * camera's session through the host for the difference and adds an approval worked out from the
 * last reading. The lookup and warning helpers are shared with the restore check, so both word a
 * missing setup the same way.
 */
#include <fmt/format.h>

#include "auto/status.hpp"
#include "hint/hint.hpp"
#include "hint/unicode.hpp"
#include "json/codecs.hpp"
#include "session_protocol/replies.hpp"
#include "sys/text.hpp"
#include "tools/arguments/observation.hpp"
#include "tools/read_core/options.hpp"
#include "tools/risk/risk.hpp"
#include "tools/setups/setups.hpp"

namespace rudivedava::tools::setups {

namespace {

constexpr std::string_view kLeftToUser = "Saving and deleting setups is left to the user: rudivedava setup save or the desktop app.";

// The lookup is dereferenced untested, so name has to be a tool in the catalogue.
const ToolEntry& known_tool(std::string_view name) { return *tools::entry(name); }

// What a valid preview call resolves to. saved points into ctx.setups, so the context must outlive
// this struct, while args is owned.
struct Preview {
  const session::CameraSnapshot* camera = nullptr;
  const context::SavedSetup* saved = nullptr;
  arguments::SetupArgs args;
};

// Resolves arguments, camera and setup in that order and stops at the first that fails, since each
// lookup needs the parsed arguments. On success saved is not null.
Result<Preview, std::vector<Issue>> preview_target(const context::Context& ctx, const ToolCall& call, bool output_form) {
  auto args = arguments::parse_setup_args(known_tool("preview_camera_setup"), call.args);
  if (!args) return unexpected(std::move(args.error()));
  auto camera = read::connected_camera(ctx, args->camera, output_form);
  if (!camera) return unexpected(std::vector<Issue>{std::move(camera.error())});
  const auto* saved = find_setup(ctx, args->name);
  if (saved == nullptr) return unexpected(std::vector<Issue>{missing_setup(ctx, args->name)});
  return Preview{*camera, saved, std::move(*args)};
}

}  // namespace

// The result points into ctx.setups and is null when no name matches, so callers test it and turn
// null into missing_setup.
const context::SavedSetup* find_setup(const context::Context& ctx, std::string_view name) {
  const std::string_view wanted = hint::trim_white_space(name);
  for (const auto& s : ctx.setups) {
    if (s.setup->name.size() == wanted.size() && sys::iequals_ascii(s.setup->name, wanted)) return &s;
  }
  return nullptr;
}

Issue missing_setup(const context::Context& ctx, std::string_view requested) {
  const std::string_view t = hint::trim_white_space(requested);
  std::string message;
  // The warning is tested before the empty list: when setups could not be read, saying that none
  // are saved would mislead.
  if (ctx.setup_warning) {
    message = fmt::format("No readable setup is named {}. {}", t, *ctx.setup_warning);
  } else if (ctx.setups.empty()) {
    message = fmt::format(
        "No saved setup is named {}: no setups are saved. The user saves one with rudivedava setup save NAME.", t);
  } else {
    const std::string* closest = nullptr;
    std::size_t best = 0;
    for (const auto& s : ctx.setups) {
      if (!hint::is_close(t, s.setup->name)) continue;
      const std::size_t d = hint::edit_distance(t, s.setup->name);
      // The null test accepts the first close name whatever best holds. The strict comparison then
      // lets the earlier setup win a tie: at distances 2, 1, 1 the second name is suggested.
      if (closest == nullptr || d < best) {
        closest = &s.setup->name;
        best = d;
      }
    }
    const std::string suggestion = closest ? fmt::format(" Did you mean {}?", *closest) : std::string();
    message = fmt::format("No saved setup is named {}.{} Choose one from list_camera_setups.", t, suggestion);
  }
  return issue_for_field("name", std::move(message), IssueCode::unavailable);
}

// Gives no text for another model, since check_restore raises its own error for that case unless
// the caller allowed it.
std::vector<std::string> match_warnings(const setup::Match& match, const setup::Setup& setup) {
  switch (match.kind) {
    case setup::MatchKind::same_model:
      return {fmt::format("{} was saved from another {}.", setup.name, setup::label(setup.camera.vendor, setup.camera.model))};
    case setup::MatchKind::unknown_source: return match.notes;
    default: return {};
  }
}

// An empty optional means that the call may proceed. Any tool other than list_camera_setups is
// handled as a preview, so callers must pass only the two observation tools.
std::optional<std::vector<Issue>> precheck(const context::Context& ctx, const ToolCall& call, bool output_form) {
  if (call.tool == "list_camera_setups") {
    auto args = arguments::parse_list_setups_args(call.args);
    if (!args) return std::move(args.error());
    return read::check_optional_camera(ctx, args->camera, output_form);
  }
  auto target = preview_target(ctx, call, output_form);
  if (!target) return std::move(target.error());
  return std::nullopt;
}

// Members that the reply holds as optionals are written only when set, so their absence tells a
// reader that the reply did not carry them. blocked is the exception and is written each time.
json::Value result_json(const replies::SetupReply& reply, json::Value before, json::Value after) {
  using json::Codec;
  json::Value out = json::Value::object();
  out["setup"] = reply.setup;
  out["digest"] = reply.digest;
  out["match"] = reply.match;
  out["unchanged"] = reply.unchanged;
  out["risk"] = reply.risk;
  out["restarts_stream"] = reply.restarts_stream;
  out["blocked"] = Codec<std::optional<std::string>>::value(reply.blocked);
  out["auto_change"] = json::value_of(reply.auto_change);
  // A restore's own members, as its reply writes them.
  if (reply.auto_) out["auto"] = Codec<std::optional<auto_::AutoStatus>>::value(*reply.auto_);
  if (reply.applied) out["applied"] = *reply.applied;
  if (reply.auto_changed) out["auto_changed"] = *reply.auto_changed;
  if (reply.restarted_stream) out["restarted_stream"] = *reply.restarted_stream;
  if (reply.camera_change) out["camera_change"] = json::value_of(*reply.camera_change);
  out["camera"] = json::Value{{"id", reply.camera.id}, {"vendor", reply.camera.vendor}, {"model", reply.camera.model}};
  // For a same_model match this one sentence stands in for the reply's own warnings; other matches
  // pass them through.
  out["warnings"] =
      reply.match == "same_model"
          ? json::Value::array({fmt::format("{} was saved from another camera of this model.", reply.setup)})
          : Codec<std::vector<std::string>>::value(reply.warnings);
  bool truncated = false;
  // Cuts a list to its first entries and takes the count before the cut, so the reader learns the
  // full size. With 55 changes, change_count is 55, 40 rows remain and truncated becomes true. A
  // null list, the default for before and after, leaves its key out altogether.
  const auto bounded = [&](const char* key, json::Value list, std::size_t most, const char* count) {
    if (!list.is_array()) return;
    if (count) out[count] = list.size();
    if (list.size() > most) {
      truncated = true;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(most), list.end());
    }
    out[key] = std::move(list);
  };
  bounded("changes", Codec<std::vector<replies::SetupRow>>::value(reply.changes), 40, "change_count");
  bounded("not_applied", Codec<std::vector<replies::SetupRow>>::value(reply.not_applied), 20, "not_applied_count");
  bounded("before", std::move(before), 40, nullptr);
  bounded("after", std::move(after), 40, nullptr);
  // Written after the four bounded calls because any of them may set the flag.
  out["truncated"] = truncated;
  return read::bound(std::move(out));
}

Result<json::Value, std::vector<Issue>> read(const context::ToolHost& host, const context::Context& ctx,
                                             const ToolCall& call, bool output_form) {
  // precheck hands back only issues, not what it parsed, so both branches below resolve their
  // arguments again and keep their own error paths.
  if (auto refused = precheck(ctx, call, output_form)) return unexpected(std::move(*refused));
  if (call.tool == "list_camera_setups") {
    auto args = arguments::parse_list_setups_args(call.args);
    if (!args) return unexpected(std::move(args.error()));
    const session::CameraSnapshot* camera = nullptr;
    if (args->camera) {
      auto found = read::connected_camera(ctx, *args->camera, output_form);
      if (!found) return unexpected(std::vector<Issue>{std::move(found.error())});
      camera = *found;
    }
    json::Value setups = json::Value::array();
    for (const auto& saved : ctx.setups) {
      const setup::Setup& s = *saved.setup;
      json::Value o = json::Value::object();
      o["name"] = s.name;
      o["saved_from"] = setup::label(s.camera.vendor, s.camera.model);
      o["transport"] = std::string(s.camera.transport.word());
      o["saved_at"] = s.saved_at;
      o["values"] = s.values.size();
      o["auto_exposure"] = s.auto_.has_value();
      if (s.note) o["note"] = *s.note;
      // Match and warnings depend on a camera to compare with, so without a camera argument the
      // entries carry neither.
      if (camera != nullptr) {
        const setup::Match match = setup::matching(s.camera, camera->info, ctx.families);
        o["match"] = std::string(setup::match_word(match.kind));
        if (auto w = match_warnings(match, s); !w.empty()) o["warnings"] = std::move(w);
      }
      setups.push_back(std::move(o));
    }
    json::Value out = json::Value::object();
    out["count"] = ctx.setups.size();
    out["setups"] = std::move(setups);
    out["note"] = kLeftToUser;
    if (camera != nullptr) out["camera"] = camera->info.id;
    // An unreadable setup does not fail the listing: the setups that were read are returned with
    // the warning beside them.
    if (ctx.setup_warning) out["warnings"] = json::Value::array({*ctx.setup_warning});
    return out;
  }

  auto target = preview_target(ctx, call, output_form);
  if (!target) return unexpected(std::move(target.error()));
  session::SetupDiff diff;
  diff.name = target->saved->setup->name;
  diff.allow_other_model = target->args.allow_other_model;
  replies::SetupReply reply;
  // An Error thrown by the call becomes an issue, so the caller gets it through the same Result as
  // a refused argument.
  try {
    reply = host.call(target->camera->info.id, std::move(diff));
  } catch (const Error& e) {
    return unexpected(std::vector<Issue>{Issue::failed(e, call.args, output_form)});
  }
  json::Value out = result_json(reply);
  // The changes in the reply come from the session, but approval is judged here from the
  // snapshot's features, by the same functions that check_restore uses. A value missing from the
  // snapshot can therefore ask for human approval even if the session finds it equal.
  const auto rows = compare(target->saved->setup->values, *target->camera->features);
  out["approval"] = std::string(risk::risk_text(approval(rows)));
  if (auto reasons = approval_reasons(rows); !reasons.empty()) out["approval_reason"] = reasons.front();
  // The digest tells whether the session compared the same contents as the context holds. If not,
  // the approval above was worked out from a different setup than the listed changes, and the note
  // asks for a fresh list.
  if (reply.digest != target->saved->digest)
    out["note"] = "The setup changed while it was compared; list the setups again.";
  return out;
}

}  // namespace rudivedava::tools::setups
