// The setup command's texts for people: values, banks, hints, the change
// preview and the result of each subcommand.

#include <fmt/format.h>

#include "cli/cli.hpp"
#include "cli/members.hpp"
#include "cli/setup_command.hpp"
#include "hint/hint.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"

namespace rudivedava::cli::setup {

namespace {

using members::flag_of;
using members::json_text_of;
using members::member;
using members::object_of;

std::string text(const json::Value& v, std::string_view name) { return members::text_of(v, name).value_or(""); }

std::string double_text(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return "?";
  return json::plain_decimal(v->get<double>());
}

const json::Value& list_of(const json::Value& v, std::string_view name) {
  static const json::Value empty = json::Value::array();
  const json::Value* m = member(v, name);
  return m != nullptr && m->is_array() ? *m : empty;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

bool is_integer_zero(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr && m->is_number_integer() && m->get<std::int64_t>() == 0;
}

std::string skipped_row(const json::Value& row) { return fmt::format("  {}{}: {}\n", text(row, "feature"), bank_suffix(row), text(row, "reason")); }

enum class Stored { saved, imported };

std::string saved_text(const Cli& cli, const json::Value& result, Stored how) {
  const json::Value& setup = object_of(result, "setup");
  std::string out =
      fmt::format("{} setup {} with {} settings from {}.\n", how == Stored::imported ? "Imported" : "Saved",
                  text(setup, "name"), json_text_of(setup, "values"), camera_text(object_of(setup, "camera")));
  const json::Value& skipped = list_of(setup, "skipped");
  if (!skipped.empty()) {
    out += fmt::format("Not saved ({}):\n", skipped.size());
    for (std::size_t i = 0; i < skipped.size() && i < 10; ++i) out += skipped_row(skipped[i]);
    if (skipped.size() > 10) out += fmt::format("  and {} more (see --json)\n", skipped.size() - 10);
  }
  out += fmt::format("Network, user-set and file settings are never saved. Restore with: rudivedava {}setup apply {}\n",
                     target_args(cli, members::text_at(result, "camera", "id")), hint::shell_quote(text(setup, "name")));
  return out;
}

std::string list_text(const json::Value& result) {
  const json::Value& rows = list_of(result, "setups");
  std::string out;
  if (rows.empty()) {
    out = "No saved setups. Save one with: rudivedava --camera ID setup save NAME\n";
  } else {
    std::size_t w = 4;
    for (const auto& r : rows) w = std::max(w, text(r, "name").size());
    out = fmt::format("{:<{}}  SAVED       SETTINGS  CAMERA\n", "NAME", w);
    for (const auto& r : rows) {
      if (const auto status = members::text_of(r, "status")) {
        const std::string camera = *status == "newer_version"
                                       ? std::string("saved by a newer Rudivedava; update Rudivedava to use it")
                                       : fmt::format("cannot be read: {}. Remove it with: rudivedava setup delete {}", text(r, "reason"),
                                                     hint::shell_quote(text(r, "name")));
        out += fmt::format("{:<{}}  {:<10}  {:>8}  {}\n", text(r, "name"), w, "-", "-", camera);
        continue;
      }
      std::string saved = text(r, "saved_at");
      if (saved.size() > 10 && (static_cast<unsigned char>(saved[10]) & 0xC0) != 0x80) saved.resize(10);
      const auto note = members::text_of(r, "note");
      out += fmt::format("{:<{}}  {:<10}  {:>8}  {}{}\n", text(r, "name"), w, saved, json_text_of(r, "values"), camera_text(r),
                         note ? " · " + *note : "");
    }
  }
  const json::Value* dir = member(result, "dir");
  out += fmt::format("Folder: {}\n", dir != nullptr ? value_text(*dir) : "?");
  return out;
}

std::string show_text(const json::Value& result) {
  std::string out = fmt::format("Setup {} · {} · saved {}\n", text(result, "name"), camera_text(object_of(result, "camera")),
                                text(result, "saved_at"));
  if (auto note = members::text_of(result, "note")) out += fmt::format("Note: {}\n", *note);
  if (const json::Value* balance = member(object_of(result, "auto"), "balance"); balance != nullptr && balance->is_number()) {
    out += fmt::format("Auto exposure on, balance {}\n", double_text(balance));
  }
  for (const auto& row : list_of(result, "values")) {
    const json::Value* value = member(row, "value");
    out += fmt::format("  {}{} = {}\n", text(row, "feature"), bank_suffix(row), value_text(value != nullptr ? *value : json::Value(nullptr)));
  }
  const json::Value& skipped = list_of(result, "skipped");
  if (!skipped.empty()) {
    out += "Not saved:\n";
    for (const auto& row : skipped) out += skipped_row(row);
  }
  return out;
}

std::string applied_text(const Cli& cli, const json::Value& result) {
  const std::string setup = text(result, "setup");
  const auto id = members::text_at(result, "camera", "id");
  const std::string camera = id ? *id : "the camera";
  const auto auto_text = flag_of(result, "auto_changed") ? auto_change_text(object_of(result, "auto_change")) : std::nullopt;
  std::string out;
  if (is_integer_zero(result, "applied") && !auto_text) {
    out = fmt::format("{} already matches {}; nothing was changed.\n", camera, setup);
  } else if (!is_integer_zero(result, "applied")) {
    out = fmt::format("Restored {} on {}: {} changed, {} already matched.\n", setup, camera, json_text_of(result, "applied"),
                      json_text_of(result, "unchanged"));
  } else {
    out = fmt::format("Restored {} on {}: only auto exposure changed, {} already matched.\n", setup, camera, json_text_of(result, "unchanged"));
  }
  if (auto_text) out += "  " + *auto_text + "\n";
  for (const auto& w : list_of(result, "warnings")) out += fmt::format("  Note: {}\n", value_text(w));
  std::vector<std::string> confirmed;
  for (const auto& row : list_of(result, "changes")) {
    if (!row.is_object() || members::text_of(row, "risk") != "disruptive") continue;
    const json::Value* current = member(row, "current");
    const json::Value* saved = member(row, "saved");
    confirmed.push_back(fmt::format("{}{} {} → {}", text(row, "feature"), bank_suffix(row), current ? value_text(*current) : "?",
                                    saved ? value_text(*saved) : "?"));
  }
  if (!confirmed.empty()) out += "  Confirmed (not known image settings): " + joined(confirmed) + "\n";
  std::vector<std::string> not_applied;
  for (const auto& row : list_of(result, "not_applied")) {
    not_applied.push_back(fmt::format("{}{} ({})", text(row, "feature"), bank_suffix(row), text(row, "reason")));
  }
  if (!not_applied.empty()) out += "  Not applied: " + joined(not_applied) + "\n";
  if (flag_of(result, "restarted_stream")) out += "  The stream was stopped and restarted.\n";
  if (member(result, "camera_change") != nullptr && cli.session) out += fmt::format("Undo with: rudivedava {}undo\n", target_args(cli, id));
  return out;
}

}  // namespace

std::string value_text(const json::Value& value) {
  if (value.is_null()) return "?";
  if (value.is_string()) return value.get<std::string>();
  std::string out = json::dump(value);
  if (value.is_number() && out.size() >= 2 && out.ends_with(".0")) {
    out.resize(out.size() - 2);
    if (out == "-0") out = "0";
  }
  return out;
}

std::string bank_suffix(const json::Value& row) {
  std::vector<std::string> entries;
  for (const auto& entry : list_of(row, "at")) entries.push_back(text(entry, "selector") + " " + text(entry, "value"));
  return entries.empty() ? std::string() : " (" + joined(entries) + ")";
}

std::optional<std::string> auto_change_text(const json::Value& change) {
  const std::string action = text(change, "action");
  if (action == "enter") return fmt::format("Auto exposure: off → on (balance {})", double_text(member(change, "saved")));
  if (action == "balance") {
    return fmt::format("Auto exposure balance: {} → {}", double_text(member(change, "current")), double_text(member(change, "saved")));
  }
  if (action == "release") return std::string("Auto exposure: on → off (manual)");
  return std::nullopt;
}

std::string camera_arg(std::string_view selector) { return "--camera " + hint::shell_quote(media::redact_url(selector)) + " "; }

std::string target_args(const Cli& cli, const std::optional<std::string>& camera_id) {
  if (!cli.session) {
    const auto camera = cli.camera ? cli.camera : camera_id;
    return camera ? camera_arg(*camera) : std::string("--camera ID ");
  }
  const auto camera = camera_id ? camera_id : cli.camera;
  return "--session " + hint::shell_quote(*cli.session) + " " + (camera ? camera_arg(*camera) : std::string());
}

std::string camera_text(const json::Value& camera) {
  if (!camera.is_object()) return {};
  const std::string vendor(sys::trim(text(camera, "vendor")));
  const std::string model(sys::trim(text(camera, "model")));
  std::string out = !vendor.empty() && !model.starts_with(vendor) ? vendor + " " + model : model;
  if (auto serial = members::text_of(camera, "serial"); serial && !serial->empty()) out += " (serial " + *serial + ")";
  return out;
}

std::string preview(const json::Value& p) {
  const json::Value& changes = list_of(p, "changes");
  const auto auto_text = auto_change_text(object_of(p, "auto_change"));
  const std::size_t n = changes.size() + (auto_text ? 1 : 0);
  const std::uint64_t u = members::count_of(p, "unchanged").value_or(0);
  const auto id = members::text_at(p, "camera", "id");
  const std::string camera = id ? *id : "the camera";
  const std::string setup = members::text_of(p, "setup").value_or("this setup");
  std::string out;
  if (!p.is_object()) return fmt::format("Nothing to change on {}.\n", camera);
  if (n >= 1) {
    out = fmt::format("Would change {} on {}, {} already {}.\n", n, camera, u, u == 1 ? "matches" : "match");
  } else if (u == 0) {
    out = fmt::format("Nothing to change on {}.\n", camera);
  } else if (u == 1) {
    out = fmt::format("Nothing to change: the 1 setting in {} already matches {}.\n", setup, camera);
  } else {
    out = fmt::format("Nothing to change: all {} settings in {} already match {}.\n", u, setup, camera);
  }
  for (const auto& w : list_of(p, "warnings")) out += fmt::format("  Note: {}\n", value_text(w));
  bool disruptive = false;
  for (const auto& row : changes) {
    const bool risky = members::text_of(row, "risk") == "disruptive";
    disruptive = disruptive || risky;
    const json::Value* current = member(row, "current");
    const json::Value* saved = member(row, "saved");
    const auto warning = members::text_of(row, "warning");
    out += fmt::format("  {}{}{}: {} → {}{}\n", risky ? "! " : "", text(row, "feature"), bank_suffix(row), current ? value_text(*current) : "?",
                       saved ? value_text(*saved) : "?", warning ? " (" + *warning + ")" : "");
  }
  if (auto_text) out += "  " + *auto_text + "\n";
  if (disruptive) out += "  ! not a known image setting (may change triggering, I/O lines or acquisition rate); restoring needs --yes\n";
  const json::Value& not_applied = list_of(p, "not_applied");
  if (!not_applied.empty()) {
    out += "Not applied:\n";
    for (const auto& row : not_applied) out += fmt::format("  {}{} ({})\n", text(row, "feature"), bank_suffix(row), text(row, "reason"));
  }
  if (flag_of(p, "restarts_stream")) {
    std::vector<std::string> locked;
    for (const auto& row : changes) {
      const json::Value* flag = member(row, "stream_locked");
      if (flag != nullptr && flag->is_boolean() && flag->get<bool>() && members::text_of(row, "feature")) locked.push_back(text(row, "feature"));
    }
    out += fmt::format("Restoring stops and restarts the stream to change {}.\n", joined(locked));
  }
  if (auto blocked = members::text_of(p, "blocked")) out += fmt::format("Blocked: {}\n", *blocked);
  return out;
}

std::string human(const Cli& cli, const json::Value& result) {
  const auto* command = cli.command ? cli.command->get<cmd::Setup>() : nullptr;
  if (command == nullptr) return json::dump_pretty(result) + "\n";
  using S = SetupCommand;
  return match::match(
      command->command.value, [&](const S::Save&) { return saved_text(cli, result, Stored::saved); },
      [&](const S::List&) { return list_text(result); }, [&](const S::Show&) { return show_text(result); },
      [&](const S::Diff&) { return preview(result); },
      [&](const S::Apply& a) { return a.dry_run ? preview(result) : applied_text(cli, result); },
      [&](const S::Delete&) {
        return fmt::format("Deleted setup {}. The camera was not changed.\n", text(result, "removed"));
      },
      [&](const S::Import&) { return saved_text(cli, result, Stored::imported); });
}

}  // namespace rudivedava::cli::setup
