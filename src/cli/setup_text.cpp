// The setup command's texts for people: values, banks, hints, the change
// preview and the result of each subcommand.

#include <fmt/format.h>

#include <cmath>

#include "cli/invocation.hpp"
#include "cli/documents.hpp"
#include "cli/setup_command.hpp"
#include "hint/hint.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"

namespace rudivedava::cli::setup {

namespace {

namespace store = ::rudivedava::setup;
using replies::SetupReply;
using replies::SetupRow;
using documents::count_text;

// Gives setup results their two forms. The constant field tables below hold the JSON keys, and
// record_of hands them out by type; human() makes the text, choosing a writer by the type held in
// the result. Those writers share value_text, bank_suffix and names_text, so a value, bank or
// camera reads the same in a listing, a preview and a restore report, and target_args builds the
// camera and session part of the commands they suggest.
constexpr auto kOmitted = json::Omit::when_empty;
constexpr auto kOptional = json::Presence::optional;

// The strings are the keys that --json writes, so renaming a member leaves the output alone while
// changing a string breaks its readers. A member added to the struct stays out of the JSON until
// it gets an entry here.
constexpr json::Field<SavedSetup> kSavedSetupFields[] = {
    json::field<&SavedSetup::name>("name"),         json::field<&SavedSetup::camera>("camera"),
    json::field<&SavedSetup::values>("values"),     json::field<&SavedSetup::skipped>("skipped"),
    json::field<&SavedSetup::saved_at>("saved_at"), json::field<&SavedSetup::path>("path"),
};
constexpr json::Record<SavedSetup> kSavedSetup{"struct SavedSetup", kSavedSetupFields};

constexpr json::Field<CameraId> kCameraIdFields[] = {json::field<&CameraId::id>("id")};
constexpr json::Record<CameraId> kCameraId{"struct CameraId", kCameraIdFields};

constexpr json::Field<SetupSaved> kSetupSavedFields[] = {
    json::field<&SetupSaved::setup>("setup"),
    json::field<&SetupSaved::camera>("camera", kOptional, kOmitted),
};
constexpr json::Record<SetupSaved> kSetupSaved{"struct SetupSaved", kSetupSavedFields};

constexpr json::Field<SetupImported> kSetupImportedFields[] = {json::field<&SetupImported::setup>("setup")};
constexpr json::Record<SetupImported> kSetupImported{"struct SetupImported", kSetupImportedFields};

constexpr json::Field<SetupListing> kSetupListingFields[] = {
    json::field<&SetupListing::dir>("dir"),
    json::field<&SetupListing::setups>("setups"),
};
constexpr json::Record<SetupListing> kSetupListing{"struct SetupListing", kSetupListingFields};

constexpr json::Field<SetupDeleted> kSetupDeletedFields[] = {json::field<&SetupDeleted::removed>("removed")};
constexpr json::Record<SetupDeleted> kSetupDeleted{"struct SetupDeleted", kSetupDeletedFields};

std::string number_text(const std::optional<double>& n) { return n ? json::plain_decimal(*n) : std::string("?"); }

// The separator depends on the text so far, not on the position: "Width" and "Height" give "Width,
// Height", while an empty first item leaves no comma behind. No items give an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// The vendor is left out when the model already starts with it, compared case by case after
// trimming: "Foo" and "Foo X1" give "Foo X1", "Foo" and "X1" give "Foo X1" too. A missing or empty
// serial adds nothing.
std::string names_text(std::string_view vendor_text, std::string_view model_text, const std::optional<std::string>& serial) {
  const std::string vendor(sys::trim(vendor_text));
  const std::string model(sys::trim(model_text));
  std::string out = !vendor.empty() && !model.starts_with(vendor) ? vendor + " " + model : model;
  if (serial && !serial->empty()) out += " (serial " + *serial + ")";
  return out;
}

// A saved value as value_text shows its JSON form.
std::string scalar_text(const store::Scalar& scalar) {
  // Doubles go through value_text so that a saved 640.0 reads "640", just as it does in a preview.
  // NaN and infinity are caught first because JSON has no number for them. The integer branch
  // accepts only the two 64-bit types, so a bool or double can't be converted into it.
  return match::match(
      scalar.v, [](bool b) -> std::string { return b ? "true" : "false"; },
      [](const match::OneOf<std::uint64_t, std::int64_t> auto n) { return std::to_string(n); },
      [](double d) { return std::isfinite(d) ? value_text(json::Value(d)) : std::string("?"); },
      [](const std::string& text) { return text; });
}

// The warnings of a preview or restore, a line each.
std::string notes(const SetupReply& result) {
  std::string out;
  for (const auto& w : result.warnings) out += fmt::format("  Note: {}\n", w);
  return out;
}

std::string feature_of(const SetupRow& row) { return row.feature + bank_suffix(row.at); }

// Row needs a reason that is plain text. SetupRow's reason is optional, so the loops over
// not_applied unwrap it and write their own lines.
template <class Row>
std::string skipped_row(const Row& row) {
  return fmt::format("  {}{}: {}\n", row.feature, bank_suffix(row.at), row.reason);
}

// An absent value becomes null and so reads "?", the same as one that is present but null.
std::string optional_text(const std::optional<json::Value>& value) { return value_text(value.value_or(nullptr)); }

enum class How { saved, imported };

// Shared by save and import. An import passes no camera, so the restore hint then rests on the
// command line's own session and camera.
std::string saved_text(const Cli& cli, const SavedSetup& setup, const std::optional<CameraId>& camera, How how) {
  std::string out = fmt::format("{} setup {} with {} settings from {}.\n", how == How::imported ? "Imported" : "Saved",
                                setup.name, setup.values, camera_text(setup.camera));
  const auto& skipped = setup.skipped;
  if (!skipped.empty()) {
    out += fmt::format("Not saved ({}):\n", skipped.size());
    // The heading gives the full count, but only ten rows follow: 12 skipped values print 10 rows
    // and "and 2 more".
    for (std::size_t i = 0; i < skipped.size() && i < 10; ++i) out += skipped_row(skipped[i]);
    if (skipped.size() > 10) out += fmt::format("  and {} more (see --json)\n", skipped.size() - 10);
  }
  out += fmt::format("Network, user-set and file settings are never saved. Restore with: rudivedava {}setup apply {}\n",
                     target_args(cli, camera ? std::optional<std::string>(camera->id) : std::nullopt),
                     hint::shell_quote(setup.name));
  return out;
}

std::string list_text(const SetupListing& result) {
  std::string out;
  if (result.setups.empty()) {
    out = "No saved setups. Save one with: rudivedava --camera ID setup save NAME\n";
  } else {
    // Starts at the length of the heading "NAME" and grows to the longest name: "lab" and "bench"
    // give a width of 5. Unreadable rows count too, since they are printed in the same column.
    std::size_t w = 4;
    for (const auto& r : result.setups) w = std::max(w, r.name.size());
    out = fmt::format("{:<{}}  SAVED       SETTINGS  CAMERA\n", "NAME", w);
    for (const auto& r : result.setups) {
      if (r.status) {
        const std::string camera = *r.status == store::SummaryStatus::newer_version
                                       ? std::string("saved by a newer Rudivedava; update Rudivedava to use it")
                                       : fmt::format("cannot be read: {}. Remove it with: rudivedava setup delete {}",
                                                     r.reason.value_or(""), hint::shell_quote(r.name));
        out += fmt::format("{:<{}}  {:<10}  {:>8}  {}\n", r.name, w, "-", "-", camera);
        continue;
      }
      std::string saved = r.saved_at;
      // Keeps just the date: "2026-10-25T14:03:11Z" becomes "2026-10-25". The text is not checked
      // to be a date, so the byte at index 10 is tested first: if it continues a UTF-8 character,
      // cutting there would split that character, and the text stays whole.
      if (saved.size() > 10 && (static_cast<unsigned char>(saved[10]) & 0xC0) != 0x80) saved.resize(10);
      out += fmt::format("{:<{}}  {:<10}  {:>8}  {}{}\n", r.name, w, saved, r.values,
                         names_text(r.vendor, r.model, r.serial), r.note ? " · " + *r.note : "");
    }
  }
  out += fmt::format("Folder: {}\n", result.dir);
  return out;
}

std::string show_text(const store::Setup& result) {
  std::string out =
      fmt::format("Setup {} · {} · saved {}\n", result.name, camera_text(result.camera), result.saved_at);
  if (result.note) out += fmt::format("Note: {}\n", *result.note);
  if (result.auto_) out += fmt::format("Auto exposure on, balance {}\n", number_text(result.auto_->balance));
  for (const auto& row : result.values) {
    out += fmt::format("  {}{} = {}\n", row.feature, bank_suffix(row.at), scalar_text(row.value));
  }
  if (!result.skipped.empty()) {
    out += "Not saved:\n";
    for (const auto& row : result.skipped) out += skipped_row(row);
  }
  return out;
}

std::string applied_text(const Cli& cli, const SetupReply& result) {
  const std::string& camera = result.camera.id;
  // Set only when the reply says auto exposure changed and the action has a text. The headline
  // below depends on it: with nothing applied, it decides between "already matches" and "only auto
  // exposure changed".
  const auto auto_text = result.auto_changed.value_or(false) ? auto_change_text(result.auto_change) : std::nullopt;
  const bool none_applied = result.applied == 0u;
  std::string out;
  if (none_applied && !auto_text) {
    out = fmt::format("{} already matches {}; nothing was changed.\n", camera, result.setup);
  } else if (!none_applied) {
    out = fmt::format("Restored {} on {}: {} changed, {} already matched.\n", result.setup, camera,
                      count_text(result.applied), result.unchanged);
  } else {
    out = fmt::format("Restored {} on {}: only auto exposure changed, {} already matched.\n", result.setup, camera,
                      result.unchanged);
  }
  if (auto_text) out += "  " + *auto_text + "\n";
  out += notes(result);
  std::vector<std::string> confirmed;
  for (const auto& row : result.changes) {
    if (row.risk != "disruptive") continue;
    confirmed.push_back(fmt::format("{} {} → {}", feature_of(row), optional_text(row.current), optional_text(row.saved)));
  }
  if (!confirmed.empty()) out += "  Confirmed (not known image settings): " + joined(confirmed) + "\n";
  std::vector<std::string> not_applied;
  for (const auto& row : result.not_applied) {
    not_applied.push_back(fmt::format("{} ({})", feature_of(row), row.reason.value_or("")));
  }
  if (!not_applied.empty()) out += "  Not applied: " + joined(not_applied) + "\n";
  if (result.restarted_stream.value_or(false)) out += "  The stream was stopped and restarted.\n";
  // The undo hint needs both a recorded camera change and a session on the command line; a restore
  // run without --session ends without it.
  if (result.camera_change && cli.session) {
    out += fmt::format("Undo with: rudivedava {}undo\n", target_args(cli, result.camera.id));
  }
  return out;
}

}  // namespace

// Overloads are chosen by pointer type alone. The pointer is unnamed and never read, so a null one
// of the right type will do, and the reference returned is to a constant that lasts for the whole
// program.
const json::Record<SavedSetup>& record_of(const SavedSetup*) { return kSavedSetup; }
const json::Record<CameraId>& record_of(const CameraId*) { return kCameraId; }
const json::Record<SetupSaved>& record_of(const SetupSaved*) { return kSetupSaved; }
const json::Record<SetupImported>& record_of(const SetupImported*) { return kSetupImported; }
const json::Record<SetupListing>& record_of(const SetupListing*) { return kSetupListing; }
const json::Record<SetupDeleted>& record_of(const SetupDeleted*) { return kSetupDeleted; }

// Strings come back without JSON quotes, and before the ".0" test, so a text such as "1.0" is kept
// as it is. For numbers 10000.0 gives "10000", 2.5 stays "2.5", and -0.0 first becomes "-0" and
// then "0".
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

// Brings its own leading space, so callers append it straight to the feature: "Gain" with
// GainSelector All reads "Gain (GainSelector All)", and a value without banks stays "Gain".
std::string bank_suffix(const std::vector<store::Bank>& at) {
  std::vector<std::string> entries;
  for (const auto& entry : at) entries.push_back(entry.selector + " " + entry.value);
  return entries.empty() ? std::string() : " (" + joined(entries) + ")";
}

// Any other action, "none" included, gives no text, and callers take that to mean that there is no
// auto exposure line to print or count.
std::optional<std::string> auto_change_text(const replies::SetupAutoChange& change) {
  const std::string& action = change.action;
  if (action == "enter") return fmt::format("Auto exposure: off → on (balance {})", number_text(change.saved));
  if (action == "balance") {
    return fmt::format("Auto exposure balance: {} → {}", number_text(change.current), number_text(change.saved));
  }
  if (action == "release") return std::string("Auto exposure: on → off (manual)");
  return std::nullopt;
}

// Redaction comes before quoting so that it works on the selector itself and not on its quoted
// form. The trailing space lets callers put the next word directly behind it.
std::string camera_arg(std::string_view selector) { return "--camera " + hint::shell_quote(media::redact_url(selector)) + " "; }

// Which camera wins depends on the session. Without one, the camera given on the command line
// comes before camera_id, and if neither is known the placeholder ID is printed. With one,
// camera_id comes first, and a missing camera is simply left out because the session is already
// named. Each result ends in a space.
std::string target_args(const Cli& cli, const std::optional<std::string>& camera_id) {
  if (!cli.session) {
    const auto camera = cli.camera ? cli.camera : camera_id;
    return camera ? camera_arg(*camera) : std::string("--camera ID ");
  }
  const auto camera = camera_id ? camera_id : cli.camera;
  return "--session " + hint::shell_quote(*cli.session) + " " + (camera ? camera_arg(*camera) : std::string());
}

std::string camera_text(const store::SavedCamera& camera) { return names_text(camera.vendor, camera.model, camera.serial); }

std::string preview(const SetupReply& result) {
  const auto auto_text = auto_change_text(result.auto_change);
  // An auto exposure change counts as one more change: two rows and a new balance give "Would
  // change 3". With no rows, it alone keeps the headline from saying "Nothing to change".
  const std::size_t n = result.changes.size() + (auto_text ? 1 : 0);
  const std::uint64_t u = result.unchanged;
  const std::string& camera = result.camera.id;
  const std::string& setup = result.setup;
  std::string out;
  if (n >= 1) {
    out = fmt::format("Would change {} on {}, {} already {}.\n", n, camera, u, u == 1 ? "matches" : "match");
  } else if (u == 0) {
    out = fmt::format("Nothing to change on {}.\n", camera);
  } else if (u == 1) {
    out = fmt::format("Nothing to change: the 1 setting in {} already matches {}.\n", setup, camera);
  } else {
    out = fmt::format("Nothing to change: all {} settings in {} already match {}.\n", u, setup, camera);
  }
  out += notes(result);
  bool disruptive = false;
  for (const auto& row : result.changes) {
    const bool risky = row.risk == "disruptive";
    disruptive = disruptive || risky;
    out += fmt::format("  {}{}: {} → {}{}\n", risky ? "! " : "", feature_of(row), optional_text(row.current),
                       optional_text(row.saved), row.warning ? " (" + *row.warning + ")" : "");
  }
  if (auto_text) out += "  " + *auto_text + "\n";
  if (disruptive) out += "  ! not a known image setting (may change triggering, I/O lines or acquisition rate); restoring needs --yes\n";
  if (!result.not_applied.empty()) {
    out += "Not applied:\n";
    for (const auto& row : result.not_applied) out += fmt::format("  {} ({})\n", feature_of(row), row.reason.value_or(""));
  }
  // Names the features without their banks, and only those among the changes that are marked
  // stream_locked; matched and not_applied rows are not looked at.
  if (result.restarts_stream) {
    std::vector<std::string> locked;
    for (const auto& row : result.changes) {
      if (row.stream_locked.value_or(false)) locked.push_back(row.feature);
    }
    out += fmt::format("Restoring stops and restarts the stream to change {}.\n", joined(locked));
  }
  if (result.blocked) out += fmt::format("Blocked: {}\n", *result.blocked);
  return out;
}

std::string human(const Cli& cli, const SetupResult& result) {
  // Has one handler for each alternative of SetupResult. SetupPreview and SetupApplied wrap the
  // same reply type, so only the wrapper tells whether the text says what would change or what was
  // changed.
  return match::match(
      result, [&](const SetupSaved& saved) { return saved_text(cli, saved.setup, saved.camera, How::saved); },
      [](const SetupListing& listing) { return list_text(listing); },
      [](const store::Setup& shown) { return show_text(shown); },
      [](const SetupPreview& previewed) { return preview(previewed.record); },
      [&](const SetupApplied& applied) { return applied_text(cli, applied.record); },
      [](const SetupDeleted& deleted) {
        return fmt::format("Deleted setup {}. The camera was not changed.\n", deleted.removed);
      },
      [&](const SetupImported& imported) { return saved_text(cli, imported.setup, std::nullopt, How::imported); });
}

}  // namespace rudivedava::cli::setup
