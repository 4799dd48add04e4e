/*
 * Checks the arguments of the tools that connect cameras, adjust them and undo changes, and turns
 * a valid call into planned commands; nothing is run here. check_control_tools() picks a handler
 * by tool name, which runs once the arguments have been read into a struct. A handler resolves the
 * camera, collects problems as issues in `checked`, and adds a summary and commands if none of
 * them stops it. `state` carries the plan from call to call: a connection planned by
 * check_connect() lets a later call pass require_connected().
 */
#include "tools/arguments/control.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "media/url.hpp"
#include "tools/arguments/observation.hpp"
#include "tools/risk/risk.hpp"
#include "tools/text.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::arguments {

namespace {

constexpr Field<ConnectArgs> kConnectFields[] = {field<&ConnectArgs::camera>("camera"),
                                                 field<&ConnectArgs::size>("size"), field<&ConnectArgs::fps>("fps")};
constexpr Record<ConnectArgs> kConnect{"ConnectArgs", kConnectFields};
constexpr Field<SettingsArgs> kSettingsFields[] = {field<&SettingsArgs::camera>("camera"),
                                                   field<&SettingsArgs::values>("values"),
                                                   field<&SettingsArgs::restart_stream>("restart_stream")};
constexpr Record<SettingsArgs> kSettings{"FeaturesArgs", kSettingsFields};
constexpr Field<RoiArgs> kRoiFields[] = {field<&RoiArgs::camera>("camera"), field<&RoiArgs::full>("full"),
                                         field<&RoiArgs::x>("x"),           field<&RoiArgs::y>("y"),
                                         field<&RoiArgs::width>("width"),   field<&RoiArgs::height>("height")};
constexpr Record<RoiArgs> kRoi{"RoiArgs", kRoiFields};
constexpr Field<AutoArgs> kAutoFields[] = {field<&AutoArgs::camera>("camera"), field<&AutoArgs::mode>("mode"),
                                           field<&AutoArgs::balance>("balance")};
constexpr Record<AutoArgs> kAuto{"AutoArgs", kAutoFields};
constexpr Field<CommandArgs> kCommandFields[] = {field<&CommandArgs::camera>("camera"),
                                                 field<&CommandArgs::command>("command")};
constexpr Record<CommandArgs> kCommand{"CommandArgs", kCommandFields};
constexpr Field<UndoArgs> kUndoFields[] = {field<&UndoArgs::camera>("camera"), field<&UndoArgs::token>("token")};
constexpr Record<UndoArgs> kUndo{"UndoArgs", kUndoFields};

// Looks the id up in the snapshot, connected cameras before discovered devices, so a camera in
// both lists counts as connected. `kind` decides only when neither list has the id, and then
// Kind::connected falls to typed.
exec::CameraTarget target_of(const context::Context& ctx, const std::string& id, ResolvedCamera::Kind kind) {
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id == id) return {exec::CameraTarget::connected, id};
  }
  for (const auto& d : ctx.snapshot.devices) {
    if (d.id == id) return {exec::CameraTarget::discovered, id};
  }
  return {kind == ResolvedCamera::Kind::discovered ? exec::CameraTarget::discovered : exec::CameraTarget::typed, id};
}

// A side of a webcam size: decimal digits, an optional "+", 16..8192.
bool webcam_side(std::string_view text) {
  // from_chars takes no plus sign, so one is removed first: "+640" passes, and "++640" fails the
  // digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too big for 32 bits sets ec, so "99999999999" is refused rather than wrapped.
  return ec == std::errc() && end == text.data() + text.size() && v >= 16 && v <= 8192;
}

bool has_credentials(std::string_view id) {
  const auto scheme = id.find("://");
  if (scheme != std::string_view::npos) {
    const std::string_view rest = id.substr(scheme + 3);
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) return true;
  }
  // Otherwise a change made by media::redact_url() is taken as the sign of credentials.
  return media::redact_url(id) != id;
}

void check_connect(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                   const ConnectArgs& args) {
  const auto camera = resolve_camera_argument(ctx, state, checked, args.camera);
  if (!camera) return;
  // With output_form set, credentials are let through here; the flag also goes to
  // Op::Connect::to(), and the summary shows a redacted selector.
  if (!state.output_form && has_credentials(camera->id)) {
    usage_issue(checked, "camera",
                "Remove the password from the URL. Connect password-protected streams outside the assistant.");
  }
  if (!media::is_host_camera(camera->id) && (args.size || args.fps)) {
    usage_issue(checked, "size", "Only host webcams take size and fps when connecting; use set_camera_features.");
  }
  std::string size;
  if (args.size) {
    size = std::string(hint::trim_white_space(*args.size));
    const auto x = size.find('x');
    if (x == std::string::npos || !webcam_side(std::string_view(size).substr(0, x)) ||
        !webcam_side(std::string_view(size).substr(x + 1))) {
      usage_issue(checked, "size", "Enter a webcam size as WxH, with each side from 16 to 8,192 pixels.");
    }
  }
  if (args.fps && !(std::isfinite(*args.fps) && *args.fps >= 0.1 && *args.fps <= 240)) {
    usage_issue(checked, "fps", "Choose a webcam frame rate from 0.1 to 240 fps.");
  }
  // The checks above carry on after a problem so that one pass reports them together; the steps
  // below need them passed.
  if (!checked.passes()) return;
  // A connected camera gets a summary and no command. A size or fps would go unapplied, so giving
  // one is an issue.
  if (!camera->needs_connection) {
    if (args.size || args.fps) {
      usage_issue(checked, "camera",
                  "This camera is already connected; use set_camera_features to change its size or frame rate.");
    }
    checked.summary = fmt::format("{} is already connected.", camera->id);
    return;
  }
  std::string selector = camera->id;
  // The first option starts the query and later ones join it: size 640x480 and fps 7.5 append
  // "?size=640x480&fps=7.5", or "&size=640x480&fps=7.5" when the id already has a '?'.
  if (args.size) selector += (selector.find('?') == std::string::npos ? "?size=" : "&size=") + size;
  if (args.fps)
    selector += (selector.find('?') == std::string::npos ? "?fps=" : "&fps=") + fmt::format("{}", *args.fps);
  auto connect = exec::Op::Connect::to(selector, state.output_form, ctx.families);
  // A refused connection leaves before state.connected changes, so later calls cannot build on it.
  if (const Error* refused = connect.command().refusal()) {
    usage_issue(checked, "camera", sentence(refused->text()));
    return;
  }
  checked.commands.emplace_back(std::move(connect));
  // Both spellings are recorded, as a later call may name the camera by its plain id or by the
  // selector with its options.
  state.connected.insert(camera->id);
  state.connected.insert(selector);
  checked.summary = fmt::format("Connect {}.", redact::for_output_text(selector));
}

void check_auto(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const AutoArgs& args) {
  const auto camera = require_connected(ctx, state, checked, args.camera);
  if (!camera) return;
  // The snapshot is null for a camera whose connection is only planned, so this test is skipped
  // for it. The issue does not return: balance and mode are still checked.
  if (camera->snapshot && ctx.families.describe(camera->snapshot->info).capabilities.document_scanner) {
    checked.issue(issue_for_field(
        std::string("camera"),
        "Choose a camera with auto exposure; configure document-scanner settings with set_camera_features.",
        IssueCode::unsupported));
  }
  if (args.balance && !(std::isfinite(*args.balance) && *args.balance >= 0 && *args.balance <= 1)) {
    usage_issue(checked, "balance", "Choose an auto-exposure balance from 0 to 1.");
  }
  if (args.balance && args.mode != "auto") {
    usage_issue(checked, "balance", "Set balance only for auto mode; use null for hold or revert.");
  }
  std::optional<session::SessionCommand> op;
  const char* verb = nullptr;
  if (args.mode == "auto") {
    op.emplace(session::Auto{args.balance});
    verb = "Enable";
  } else if (args.mode == "hold") {
    // Hold and revert are the same command, told apart by its flag: false holds, true reverts.
    op.emplace(session::Manual{false});
    verb = "Hold";
  } else if (args.mode == "revert") {
    op.emplace(session::Manual{true});
    verb = "Revert";
  } else {
    usage_issue(checked, "mode", "Choose auto, hold or revert.");
    return;
  }
  if (!checked.passes()) return;
  checked.summary = fmt::format("{} auto exposure on {}.", verb, camera->camera.id);
  if (args.mode == "auto")
    checked.facts.emplace_back("Next", "Use wait_for auto_settled before inspecting the result.");
  push_camera_command(ctx, checked, camera->camera, std::move(*op));
}

void check_command(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                   const CommandArgs& args) {
  // These two names control the live view, so they take the same path as start_live_view and
  // stop_live_view.
  if (args.command == "AcquisitionStop" || args.command == "AcquisitionStart") {
    check_live_view(ctx, state, checked, args.camera, args.command == "AcquisitionStart");
    return;
  }
  const auto camera = require_connected(ctx, state, checked, args.camera);
  if (!camera) return;
  if (!risk::command_allowed(args.command)) {
    usage_issue(checked, "command",
                fmt::format("Rudivedava manages {}; change it in the camera inspector.", args.command));
    return;
  }
  // The name must match a command feature in the snapshot. Without a snapshot nothing matches, so
  // a camera that this plan has yet to connect takes no commands.
  const genicam::FeatureInfo* found = nullptr;
  if (camera->snapshot) {
    for (const auto& f : *camera->snapshot->features) {
      if (f.name == args.command && f.is_command()) {
        found = &f;
        break;
      }
    }
  }
  if (found == nullptr) {
    usage_issue(checked, "command", "Choose an existing command from this camera's controls.");
    return;
  }
  // Added as a warning, with no passes() test after it, so the command is still planned.
  checked.issue(
      Issue{IssueCode::usage, Severity::warning, std::string("command"), "Camera commands cannot be undone."});
  checked.summary = fmt::format("Run {} on {}.", found->name, camera->camera.id);
  push_camera_command(ctx, checked, camera->camera, session::SessionCommand(session::Execute{found->name}));
}

// 1 to 256 bytes without C0 or C1 control characters or DEL.
bool valid_token(std::string_view token) {
  // The size limit counts bytes, but control characters are looked for in decoded code points,
  // since C1 ones take two bytes in UTF-8: U+0085 is C2 85.
  if (token.empty() || token.size() > 256) return false;
  std::size_t i = 0;
  while (i < token.size()) {
    const auto c = utf8::next_code_point(token, i);
    if (!c) {
      ++i;
      continue;
    }
    if (*c <= 0x1F || (*c >= 0x7F && *c <= 0x9F)) return false;
  }
  return true;
}

void check_undo(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const UndoArgs& args) {
  const auto camera = require_connected(ctx, state, checked, args.camera);
  if (!camera) return;
  if (args.token && !valid_token(*args.token)) {
    usage_issue(checked, "token", "Provide a valid camera_change token, or use null for this caller's latest token.");
  }
  if (!checked.passes()) return;
  checked.summary = fmt::format("Undo this caller's camera change on {}.", camera->camera.id);
  // A null token is passed on as it is. An undo carries no session command to check, so it does
  // not go through push_camera_command().
  checked.commands.emplace_back(exec::Op::Undo{camera->camera.target, args.token});
}

}  // namespace

// In these overloads the pointer only selects the record by its type; its value is not used.
const Record<ConnectArgs>& argument_record(const ConnectArgs*) { return kConnect; }
const Record<SettingsArgs>& argument_record(const SettingsArgs*) { return kSettings; }
const Record<RoiArgs>& argument_record(const RoiArgs*) { return kRoi; }
const Record<AutoArgs>& argument_record(const AutoArgs*) { return kAuto; }
const Record<CommandArgs>& argument_record(const CommandArgs*) { return kCommand; }
const Record<UndoArgs>& argument_record(const UndoArgs*) { return kUndo; }

// Leaves the issue code at issue_for_field()'s default; checks that need another, such as
// unavailable, call that function themselves.
void usage_issue(exec::Checked& checked, std::string field, std::string message) {
  checked.issue(issue_for_field(std::move(field), std::move(message)));
}

std::optional<CameraRef> resolve_camera_argument(const context::Context& ctx, const exec::PlanState& state,
                                                 exec::Checked& checked, std::string_view text) {
  auto resolved = state.resolve_camera(ctx, "camera", text);
  if (!resolved) {
    checked.issue(std::move(resolved.error()));
    return std::nullopt;
  }
  // From here the call carries the resolved id in place of what the caller wrote, even if a later
  // check fails.
  checked.call.args["camera"] = resolved->camera;
  return CameraRef{resolved->camera, resolved->kind != ResolvedCamera::Kind::connected,
                   target_of(ctx, resolved->camera, resolved->kind)};
}

std::optional<ConnectedCamera> require_connected(const context::Context& ctx, const exec::PlanState& state,
                                                 exec::Checked& checked, std::string_view text) {
  auto camera = resolve_camera_argument(ctx, state, checked, text);
  if (!camera) return std::nullopt;
  // A connection planned earlier counts as well as a live one, so a plan can connect a camera and
  // then adjust it.
  if (camera->needs_connection && !state.connected.contains(camera->id)) {
    checked.issue(issue_for_field(std::string("camera"), "Connect the camera first; propose connect_camera.",
                                  IssueCode::unavailable));
    return std::nullopt;
  }
  // `camera` is moved from here, so the loop compares with out.camera. The snapshot pointer refers
  // into ctx and is valid only while those cameras stay in place; it stays null when the id is not
  // listed, so callers must test it.
  ConnectedCamera out{std::move(*camera), nullptr};
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id == out.camera.id) {
      out.snapshot = &c;
      break;
    }
  }
  return out;
}

void push_camera_command(const context::Context& ctx, exec::Checked& checked, const CameraRef& camera,
                         session::SessionCommand command) {
  auto planned = exec::PlannedCommand::check(std::move(command), ctx.families);
  // A refused command becomes an issue and is not added; a summary the caller set earlier stays.
  if (const Error* refused = planned.refusal()) {
    usage_issue(checked, "camera", sentence(refused->text()));
    return;
  }
  checked.commands.emplace_back(exec::Op::CameraCommand{camera.target, std::move(planned)});
}

void check_control_tools(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  const ToolEntry* tool = entry(checked.call.tool);
  // An unknown tool gets no issue here, and a known one outside the chain below is passed over
  // too.
  if (tool == nullptr) return;
  const std::string_view name = tool->name;
  if (name == "connect_camera") {
    if (auto args = read_arguments<ConnectArgs>(*tool, checked)) check_connect(ctx, state, checked, *args);
  } else if (name == "start_live_view" || name == "stop_live_view") {
    if (auto args = parse_camera_args(checked, *tool))
      check_live_view(ctx, state, checked, args->camera, name == "start_live_view");
  } else if (name == "set_camera_features") {
    if (auto args = read_arguments<SettingsArgs>(*tool, checked)) check_settings(ctx, state, checked, *args);
  } else if (name == "set_camera_roi") {
    if (auto args = read_arguments<RoiArgs>(*tool, checked)) plan_region(ctx, state, checked, *args);
  } else if (name == "set_auto_exposure") {
    if (auto args = read_arguments<AutoArgs>(*tool, checked)) check_auto(ctx, state, checked, *args);
  } else if (name == "run_camera_command") {
    if (auto args = read_arguments<CommandArgs>(*tool, checked)) check_command(ctx, state, checked, *args);
  } else if (name == "undo_camera_change") {
    if (auto args = read_arguments<UndoArgs>(*tool, checked)) check_undo(ctx, state, checked, *args);
  }
}

}  // namespace rudivedava::tools::arguments
