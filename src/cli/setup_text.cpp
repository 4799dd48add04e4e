// The setup command's texts for people: values, banks, hints, the change
// preview and the result of each subcommand.

#include <fmt/format.h>

#include "cli/cli.hpp"
#include "cli/documents.hpp"
#include "cli/setup_command.hpp"
#include "hint/hint.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"

namespace rudivedava::cli::setup {

namespace {

// The results as people read them: a member left out, or of another type,
// reads as absent; a value, current or saved, is any JSON value (null when
// left out).
constexpr auto kAbsent = json::Presence::defaulted;
constexpr auto kOthers = json::Unknown::skip;
using Text = std::optional<std::string>;
using Loose = documents::Loose<std::string>;
using Count = documents::Loose<std::uint64_t>;
using Flag = documents::Loose<bool>;
using Number = documents::Loose<double>;
using documents::count_text;
template <class R>
using LooseList = documents::LooseList<R>;
template <class R>
using LooseRecord = documents::Loose<R>;
// A list of any values, or none when it is not a list.
using Values = documents::Loose<std::vector<json::Value>>;

struct BankRow {
  Text selector;
  Text value;
  bool operator==(const BankRow&) const = default;
};
constexpr json::Field<BankRow> kBankRowFields[] = {
    json::field<&BankRow::selector, Loose>("selector", kAbsent),
    json::field<&BankRow::value, Loose>("value", kAbsent),
};
constexpr json::Record<BankRow> kBankRow{"struct BankRow", kBankRowFields, kOthers};
const json::Record<BankRow>& record_of(const BankRow*) { return kBankRow; }

// A row of any list of a setup or a preview: the feature, its banks, and
// the members the list's rows carry.
struct FeatureRow {
  Text feature;
  std::vector<BankRow> at;
  Text reason;
  Text risk;
  Text warning;
  json::Value value;
  json::Value current;
  json::Value saved;
  std::optional<bool> stream_locked;
  bool operator==(const FeatureRow&) const = default;
};
constexpr json::Field<FeatureRow> kFeatureRowFields[] = {
    json::field<&FeatureRow::feature, Loose>("feature", kAbsent),
    json::field<&FeatureRow::at, LooseList<BankRow>>("at", kAbsent),
    json::field<&FeatureRow::reason, Loose>("reason", kAbsent),
    json::field<&FeatureRow::risk, Loose>("risk", kAbsent),
    json::field<&FeatureRow::warning, Loose>("warning", kAbsent),
    json::field<&FeatureRow::value>("value", kAbsent),
    json::field<&FeatureRow::current>("current", kAbsent),
    json::field<&FeatureRow::saved>("saved", kAbsent),
    json::field<&FeatureRow::stream_locked, Flag>("stream_locked", kAbsent),
};
constexpr json::Record<FeatureRow> kFeatureRow{"struct FeatureRow", kFeatureRowFields, kOthers};
const json::Record<FeatureRow>& record_of(const FeatureRow*) { return kFeatureRow; }

struct CameraNames {
  Text id;
  Text vendor;
  Text model;
  Text serial;
  bool operator==(const CameraNames&) const = default;
};
constexpr json::Field<CameraNames> kCameraNamesFields[] = {
    json::field<&CameraNames::id, Loose>("id", kAbsent),
    json::field<&CameraNames::vendor, Loose>("vendor", kAbsent),
    json::field<&CameraNames::model, Loose>("model", kAbsent),
    json::field<&CameraNames::serial, Loose>("serial", kAbsent),
};
constexpr json::Record<CameraNames> kCameraNames{"struct CameraNames", kCameraNamesFields, kOthers};
const json::Record<CameraNames>& record_of(const CameraNames*) { return kCameraNames; }

struct AutoChange {
  Text action;
  std::optional<double> current;
  std::optional<double> saved;
  bool operator==(const AutoChange&) const = default;
};
constexpr json::Field<AutoChange> kAutoChangeFields[] = {
    json::field<&AutoChange::action, Loose>("action", kAbsent),
    json::field<&AutoChange::current, Number>("current", kAbsent),
    json::field<&AutoChange::saved, Number>("saved", kAbsent),
};
constexpr json::Record<AutoChange> kAutoChange{"struct AutoChange", kAutoChangeFields, kOthers};
const json::Record<AutoChange>& record_of(const AutoChange*) { return kAutoChange; }

// A member whose presence is all it says.
struct Mark {
  bool operator==(const Mark&) const = default;
};
constexpr json::Record<Mark> kMark{"struct Mark", {}, kOthers};
const json::Record<Mark>& record_of(const Mark*) { return kMark; }

// `setup list`: the folder and a row per file.
struct ListedSetup {
  Text name;
  Text saved_at;
  std::optional<std::uint64_t> values;
  Text vendor;
  Text model;
  Text serial;
  Text note;
  Text status;  // a file that is not a readable setup
  Text reason;
  bool operator==(const ListedSetup&) const = default;
};
constexpr json::Field<ListedSetup> kListedSetupFields[] = {
    json::field<&ListedSetup::name, Loose>("name", kAbsent),
    json::field<&ListedSetup::saved_at, Loose>("saved_at", kAbsent),
    json::field<&ListedSetup::values, Count>("values", kAbsent),
    json::field<&ListedSetup::vendor, Loose>("vendor", kAbsent),
    json::field<&ListedSetup::model, Loose>("model", kAbsent),
    json::field<&ListedSetup::serial, Loose>("serial", kAbsent),
    json::field<&ListedSetup::note, Loose>("note", kAbsent),
    json::field<&ListedSetup::status, Loose>("status", kAbsent),
    json::field<&ListedSetup::reason, Loose>("reason", kAbsent),
};
constexpr json::Record<ListedSetup> kListedSetup{"struct ListedSetup", kListedSetupFields, kOthers};
const json::Record<ListedSetup>& record_of(const ListedSetup*) { return kListedSetup; }

struct Listing {
  json::Value dir;  // shown as it is, "?" when left out
  std::vector<ListedSetup> setups;
};
constexpr json::Field<Listing> kListingFields[] = {
    json::field<&Listing::dir>("dir", kAbsent),
    json::field<&Listing::setups, LooseList<ListedSetup>>("setups", kAbsent),
};
constexpr json::Record<Listing> kListing{"struct Listing", kListingFields, kOthers};

// `setup show`: the saved document.
struct SavedAuto {
  std::optional<double> balance;
  bool operator==(const SavedAuto&) const = default;
};
constexpr json::Field<SavedAuto> kSavedAutoFields[] = {json::field<&SavedAuto::balance, Number>("balance", kAbsent)};
constexpr json::Record<SavedAuto> kSavedAuto{"struct SavedAuto", kSavedAutoFields, kOthers};
const json::Record<SavedAuto>& record_of(const SavedAuto*) { return kSavedAuto; }

struct Shown {
  Text name;
  std::optional<CameraNames> camera;
  Text saved_at;
  Text note;
  std::optional<SavedAuto> auto_;
  std::vector<FeatureRow> values;
  std::vector<FeatureRow> skipped;
};
constexpr json::Field<Shown> kShownFields[] = {
    json::field<&Shown::name, Loose>("name", kAbsent),
    json::field<&Shown::camera, LooseRecord<CameraNames>>("camera", kAbsent),
    json::field<&Shown::saved_at, Loose>("saved_at", kAbsent),
    json::field<&Shown::note, Loose>("note", kAbsent),
    json::field<&Shown::auto_, LooseRecord<SavedAuto>>("auto", kAbsent),
    json::field<&Shown::values, LooseList<FeatureRow>>("values", kAbsent),
    json::field<&Shown::skipped, LooseList<FeatureRow>>("skipped", kAbsent),
};
constexpr json::Record<Shown> kShown{"struct Shown", kShownFields, kOthers};

// `setup save` and `import`: what was written, and the camera it came from.
struct Written {
  Text name;
  std::optional<std::uint64_t> values;
  std::optional<CameraNames> camera;
  std::vector<FeatureRow> skipped;
  bool operator==(const Written&) const = default;
};
constexpr json::Field<Written> kWrittenFields[] = {
    json::field<&Written::name, Loose>("name", kAbsent),
    json::field<&Written::values, Count>("values", kAbsent),
    json::field<&Written::camera, LooseRecord<CameraNames>>("camera", kAbsent),
    json::field<&Written::skipped, LooseList<FeatureRow>>("skipped", kAbsent),
};
constexpr json::Record<Written> kWritten{"struct Written", kWrittenFields, kOthers};
const json::Record<Written>& record_of(const Written*) { return kWritten; }

struct Stored {
  std::optional<Written> setup;
  std::optional<CameraNames> camera;
};
constexpr json::Field<Stored> kStoredFields[] = {
    json::field<&Stored::setup, LooseRecord<Written>>("setup", kAbsent),
    json::field<&Stored::camera, LooseRecord<CameraNames>>("camera", kAbsent),
};
constexpr json::Record<Stored> kStored{"struct Stored", kStoredFields, kOthers};

// A preview (`setup diff`, `apply --dry-run`) or a restore (`apply`).
struct Comparison {
  Text setup;
  std::optional<CameraNames> camera;
  std::optional<std::uint64_t> unchanged;
  std::optional<std::vector<json::Value>> warnings;
  std::vector<FeatureRow> changes;
  std::vector<FeatureRow> not_applied;
  std::optional<AutoChange> auto_change;
  std::optional<bool> restarts_stream;
  Text blocked;
  // a restore's:
  std::optional<std::uint64_t> applied;
  std::optional<bool> auto_changed;
  std::optional<bool> restarted_stream;
  std::optional<Mark> camera_change;  // any value: the restore can be undone
};

constexpr json::Field<Comparison> kComparisonFields[] = {
    json::field<&Comparison::setup, Loose>("setup", kAbsent),
    json::field<&Comparison::camera, LooseRecord<CameraNames>>("camera", kAbsent),
    json::field<&Comparison::unchanged, Count>("unchanged", kAbsent),
    json::field<&Comparison::warnings, Values>("warnings", kAbsent),
    json::field<&Comparison::changes, LooseList<FeatureRow>>("changes", kAbsent),
    json::field<&Comparison::not_applied, LooseList<FeatureRow>>("not_applied", kAbsent),
    json::field<&Comparison::auto_change, LooseRecord<AutoChange>>("auto_change", kAbsent),
    json::field<&Comparison::restarts_stream, Flag>("restarts_stream", kAbsent),
    json::field<&Comparison::blocked, Loose>("blocked", kAbsent),
    json::field<&Comparison::applied, Count>("applied", kAbsent),
    json::field<&Comparison::auto_changed, Flag>("auto_changed", kAbsent),
    json::field<&Comparison::restarted_stream, Flag>("restarted_stream", kAbsent),
    json::field<&Comparison::camera_change, documents::Present<Mark>>("camera_change", kAbsent),
};
constexpr json::Record<Comparison> kComparison{"struct Comparison", kComparisonFields, kOthers};

std::string number_text(const std::optional<double>& n) { return n ? json::plain_decimal(*n) : std::string("?"); }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

std::string banks_of(const std::vector<BankRow>& at) {
  std::vector<std::string> entries;
  for (const auto& entry : at) entries.push_back(entry.selector.value_or("") + " " + entry.value.value_or(""));
  return entries.empty() ? std::string() : " (" + joined(entries) + ")";
}

std::string names_text(const CameraNames& camera) {
  const std::string vendor(sys::trim(camera.vendor.value_or("")));
  const std::string model(sys::trim(camera.model.value_or("")));
  std::string out = !vendor.empty() && !model.starts_with(vendor) ? vendor + " " + model : model;
  if (camera.serial && !camera.serial->empty()) out += " (serial " + *camera.serial + ")";
  return out;
}

std::string camera_of(const std::optional<CameraNames>& camera) { return camera ? names_text(*camera) : std::string(); }

std::optional<std::string> camera_id(const std::optional<CameraNames>& camera) {
  return camera ? camera->id : std::nullopt;
}

std::optional<std::string> change_text(const AutoChange& change) {
  const std::string action = change.action.value_or("");
  if (action == "enter") return fmt::format("Auto exposure: off → on (balance {})", number_text(change.saved));
  if (action == "balance") {
    return fmt::format("Auto exposure balance: {} → {}", number_text(change.current), number_text(change.saved));
  }
  if (action == "release") return std::string("Auto exposure: on → off (manual)");
  return std::nullopt;
}

// The warnings of a preview or restore, a line each.
std::string notes(const Comparison& result) {
  std::string out;
  for (const auto& w : result.warnings.value_or(std::vector<json::Value>{})) {
    out += fmt::format("  Note: {}\n", value_text(w));
  }
  return out;
}

std::string feature_of(const FeatureRow& row) { return row.feature.value_or("") + banks_of(row.at); }

std::string skipped_row(const FeatureRow& row) {
  return fmt::format("  {}: {}\n", feature_of(row), row.reason.value_or(""));
}

enum class How { saved, imported };

std::string saved_text(const Cli& cli, const json::Value& document, How how) {
  const Stored result = documents::read(document, kStored);
  const Written setup = result.setup.value_or(Written{});
  const std::string name = setup.name.value_or("");
  std::string out = fmt::format("{} setup {} with {} settings from {}.\n", how == How::imported ? "Imported" : "Saved",
                                name, count_text(setup.values), camera_of(setup.camera));
  const auto& skipped = setup.skipped;
  if (!skipped.empty()) {
    out += fmt::format("Not saved ({}):\n", skipped.size());
    for (std::size_t i = 0; i < skipped.size() && i < 10; ++i) out += skipped_row(skipped[i]);
    if (skipped.size() > 10) out += fmt::format("  and {} more (see --json)\n", skipped.size() - 10);
  }
  out += fmt::format("Network, user-set and file settings are never saved. Restore with: rudivedava {}setup apply {}\n",
                     target_args(cli, camera_id(result.camera)), hint::shell_quote(name));
  return out;
}

std::string list_text(const json::Value& document) {
  const Listing result = documents::read(document, kListing);
  std::string out;
  if (result.setups.empty()) {
    out = "No saved setups. Save one with: rudivedava --camera ID setup save NAME\n";
  } else {
    std::size_t w = 4;
    for (const auto& r : result.setups) w = std::max(w, r.name.value_or("").size());
    out = fmt::format("{:<{}}  SAVED       SETTINGS  CAMERA\n", "NAME", w);
    for (const auto& r : result.setups) {
      const std::string name = r.name.value_or("");
      if (r.status) {
        const std::string camera = *r.status == "newer_version"
                                       ? std::string("saved by a newer Rudivedava; update Rudivedava to use it")
                                       : fmt::format("cannot be read: {}. Remove it with: rudivedava setup delete {}",
                                                     r.reason.value_or(""), hint::shell_quote(name));
        out += fmt::format("{:<{}}  {:<10}  {:>8}  {}\n", name, w, "-", "-", camera);
        continue;
      }
      std::string saved = r.saved_at.value_or("");
      if (saved.size() > 10 && (static_cast<unsigned char>(saved[10]) & 0xC0) != 0x80) saved.resize(10);
      out += fmt::format("{:<{}}  {:<10}  {:>8}  {}{}\n", name, w, saved, count_text(r.values),
                         names_text({std::nullopt, r.vendor, r.model, r.serial}), r.note ? " · " + *r.note : "");
    }
  }
  out += fmt::format("Folder: {}\n", value_text(result.dir));
  return out;
}

std::string show_text(const json::Value& document) {
  const Shown result = documents::read(document, kShown);
  std::string out = fmt::format("Setup {} · {} · saved {}\n", result.name.value_or(""), camera_of(result.camera),
                                result.saved_at.value_or(""));
  if (result.note) out += fmt::format("Note: {}\n", *result.note);
  if (result.auto_ && result.auto_->balance) {
    out += fmt::format("Auto exposure on, balance {}\n", number_text(result.auto_->balance));
  }
  for (const auto& row : result.values) out += fmt::format("  {} = {}\n", feature_of(row), value_text(row.value));
  if (!result.skipped.empty()) {
    out += "Not saved:\n";
    for (const auto& row : result.skipped) out += skipped_row(row);
  }
  return out;
}

std::string applied_text(const Cli& cli, const json::Value& document) {
  const Comparison result = documents::read(document, kComparison);
  const std::string setup = result.setup.value_or("");
  const auto id = camera_id(result.camera);
  const std::string camera = id ? *id : "the camera";
  const auto auto_text =
      result.auto_changed.value_or(false) ? change_text(result.auto_change.value_or(AutoChange{})) : std::nullopt;
  const bool none_applied = result.applied == 0u;
  std::string out;
  if (none_applied && !auto_text) {
    out = fmt::format("{} already matches {}; nothing was changed.\n", camera, setup);
  } else if (!none_applied) {
    out = fmt::format("Restored {} on {}: {} changed, {} already matched.\n", setup, camera, count_text(result.applied),
                      count_text(result.unchanged));
  } else {
    out = fmt::format("Restored {} on {}: only auto exposure changed, {} already matched.\n", setup, camera,
                      count_text(result.unchanged));
  }
  if (auto_text) out += "  " + *auto_text + "\n";
  out += notes(result);
  std::vector<std::string> confirmed;
  for (const auto& row : result.changes) {
    if (row.risk != "disruptive") continue;
    confirmed.push_back(fmt::format("{} {} → {}", feature_of(row), value_text(row.current), value_text(row.saved)));
  }
  if (!confirmed.empty()) out += "  Confirmed (not known image settings): " + joined(confirmed) + "\n";
  std::vector<std::string> not_applied;
  for (const auto& row : result.not_applied) {
    not_applied.push_back(fmt::format("{} ({})", feature_of(row), row.reason.value_or("")));
  }
  if (!not_applied.empty()) out += "  Not applied: " + joined(not_applied) + "\n";
  if (result.restarted_stream.value_or(false)) out += "  The stream was stopped and restarted.\n";
  if (result.camera_change && cli.session) out += fmt::format("Undo with: rudivedava {}undo\n", target_args(cli, id));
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

std::string bank_suffix(const json::Value& row) { return banks_of(documents::read(row, kFeatureRow).at); }

std::optional<std::string> auto_change_text(const json::Value& change) {
  return change_text(documents::read(change, kAutoChange));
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

std::string camera_text(const json::Value& camera) { return names_text(documents::read(camera, kCameraNames)); }

std::string preview(const json::Value& p) {
  const Comparison result = documents::read(p, kComparison);
  const auto auto_text = change_text(result.auto_change.value_or(AutoChange{}));
  const std::size_t n = result.changes.size() + (auto_text ? 1 : 0);
  const std::uint64_t u = result.unchanged.value_or(0);
  const auto id = camera_id(result.camera);
  const std::string camera = id ? *id : "the camera";
  const std::string setup = result.setup.value_or("this setup");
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
  out += notes(result);
  bool disruptive = false;
  for (const auto& row : result.changes) {
    const bool risky = row.risk == "disruptive";
    disruptive = disruptive || risky;
    out += fmt::format("  {}{}: {} → {}{}\n", risky ? "! " : "", feature_of(row), value_text(row.current),
                       value_text(row.saved), row.warning ? " (" + *row.warning + ")" : "");
  }
  if (auto_text) out += "  " + *auto_text + "\n";
  if (disruptive) out += "  ! not a known image setting (may change triggering, I/O lines or acquisition rate); restoring needs --yes\n";
  if (!result.not_applied.empty()) {
    out += "Not applied:\n";
    for (const auto& row : result.not_applied)
      out += fmt::format("  {} ({})\n", feature_of(row), row.reason.value_or(""));
  }
  if (result.restarts_stream.value_or(false)) {
    std::vector<std::string> locked;
    for (const auto& row : result.changes) {
      if (row.stream_locked.value_or(false) && row.feature) locked.push_back(*row.feature);
    }
    out += fmt::format("Restoring stops and restarts the stream to change {}.\n", joined(locked));
  }
  if (result.blocked) out += fmt::format("Blocked: {}\n", *result.blocked);
  return out;
}

std::string human(const Cli& cli, const json::Value& result) {
  const auto* command = cli.command ? cli.command->get<cmd::Setup>() : nullptr;
  if (command == nullptr) return json::dump_pretty(result) + "\n";
  using S = SetupCommand;
  return match::match(
      command->command.value, [&](const S::Save&) { return saved_text(cli, result, How::saved); },
      [&](const S::List&) { return list_text(result); }, [&](const S::Show&) { return show_text(result); },
      [&](const S::Diff&) { return preview(result); },
      [&](const S::Apply& a) { return a.dry_run ? preview(result) : applied_text(cli, result); },
      [&](const S::Delete&) {
        struct Removed {
          Text removed;
        };
        static constexpr json::Field<Removed> kRemovedFields[] = {
            json::field<&Removed::removed, Loose>("removed", kAbsent)};
        static constexpr json::Record<Removed> kRemoved{"struct Removed", kRemovedFields, kOthers};
        return fmt::format("Deleted setup {}. The camera was not changed.\n",
                           documents::read(result, kRemoved).removed.value_or(""));
      },
      [&](const S::Import&) { return saved_text(cli, result, How::imported); });
}

}  // namespace rudivedava::cli::setup
