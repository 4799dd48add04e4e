#include <fmt/format.h>

#include <algorithm>

#include "cli/documents.hpp"
#include "cli/hub/hub.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::command {

namespace {

// The results as people read them: a member left out, or of another type,
// reads as absent.
constexpr auto kAbsent = json::Presence::defaulted;
constexpr auto kOthers = json::Unknown::skip;
template <class T>
using Loose = cli::documents::Loose<T>;
using cli::documents::count_text;
using Text = std::optional<std::string>;

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// " {}" with the text, or nothing when there is none.
std::string spaced(const Text& t) { return t ? " " + *t : std::string(); }

struct Rejection {
  std::optional<std::uint64_t> status;
  bool operator==(const Rejection&) const = default;
};
constexpr json::Field<Rejection> kRejectionFields[] = {
    json::field<&Rejection::status, Loose<std::uint64_t>>("status", kAbsent)};
constexpr json::Record<Rejection> kRejection{"struct Rejection", kRejectionFields, kOthers};
const json::Record<Rejection>& record_of(const Rejection*) { return kRejection; }

struct SavedHub {
  Text name;
  Text kind;
  Text url;
  Text secret;
  Text secret_env;
  std::optional<bool> secret_saved;
  std::optional<Rejection> rejected;
  bool operator==(const SavedHub&) const = default;
};
constexpr json::Field<SavedHub> kSavedHubFields[] = {
    json::field<&SavedHub::name, Loose<std::string>>("name", kAbsent),
    json::field<&SavedHub::kind, Loose<std::string>>("kind", kAbsent),
    json::field<&SavedHub::url, Loose<std::string>>("url", kAbsent),
    json::field<&SavedHub::secret, Loose<std::string>>("secret", kAbsent),
    json::field<&SavedHub::secret_env, Loose<std::string>>("secret_env", kAbsent),
    json::field<&SavedHub::secret_saved, Loose<bool>>("secret_saved", kAbsent),
    json::field<&SavedHub::rejected, Loose<Rejection>>("rejected", kAbsent),
};
constexpr json::Record<SavedHub> kSavedHub{"struct SavedHub", kSavedHubFields, kOthers};
const json::Record<SavedHub>& record_of(const SavedHub*) { return kSavedHub; }

struct HubList {
  std::vector<SavedHub> hubs;
};
constexpr json::Field<HubList> kHubListFields[] = {
    json::field<&HubList::hubs, cli::documents::LooseList<SavedHub>>("hubs", kAbsent)};
constexpr json::Record<HubList> kHubList{"struct HubList", kHubListFields, kOthers};

struct HubCamera {
  Text id;
  Text name;
  Text state;
  std::optional<bool> online;
  bool operator==(const HubCamera&) const = default;
};
constexpr json::Field<HubCamera> kHubCameraFields[] = {
    json::field<&HubCamera::id, Loose<std::string>>("id", kAbsent),
    json::field<&HubCamera::name, Loose<std::string>>("name", kAbsent),
    json::field<&HubCamera::state, Loose<std::string>>("state", kAbsent),
    json::field<&HubCamera::online, Loose<bool>>("online", kAbsent),
};
constexpr json::Record<HubCamera> kHubCamera{"struct HubCamera", kHubCameraFields, kOthers};
const json::Record<HubCamera>& record_of(const HubCamera*) { return kHubCamera; }

struct HubCameras {
  std::vector<HubCamera> cameras;
};
constexpr json::Field<HubCameras> kHubCamerasFields[] = {
    json::field<&HubCameras::cameras, cli::documents::LooseList<HubCamera>>("cameras", kAbsent)};
constexpr json::Record<HubCameras> kHubCameras{"struct HubCameras", kHubCamerasFields, kOthers};

// What a server answered when it was checked: `test` gives it with the
// hub's name, an add beside the saved hub.
struct HubCheck {
  Text hub;
  Text product;
  Text version;
  Text name;
  std::optional<std::uint64_t> cameras;
  bool operator==(const HubCheck&) const = default;
};
constexpr json::Field<HubCheck> kHubCheckFields[] = {
    json::field<&HubCheck::hub, Loose<std::string>>("hub", kAbsent),
    json::field<&HubCheck::product, Loose<std::string>>("product", kAbsent),
    json::field<&HubCheck::version, Loose<std::string>>("version", kAbsent),
    json::field<&HubCheck::name, Loose<std::string>>("name", kAbsent),
    json::field<&HubCheck::cameras, Loose<std::uint64_t>>("cameras", kAbsent),
};
constexpr json::Record<HubCheck> kHubCheck{"struct HubCheck", kHubCheckFields, kOthers};
const json::Record<HubCheck>& record_of(const HubCheck*) { return kHubCheck; }

struct HubAdded {
  std::optional<SavedHub> hub;
  std::optional<bool> replaced;
  std::optional<HubCheck> check;
};
constexpr json::Field<HubAdded> kHubAddedFields[] = {
    json::field<&HubAdded::hub, Loose<SavedHub>>("hub", kAbsent),
    json::field<&HubAdded::replaced, Loose<bool>>("replaced", kAbsent),
    json::field<&HubAdded::check, Loose<HubCheck>>("check", kAbsent),
};
constexpr json::Record<HubAdded> kHubAdded{"struct HubAdded", kHubAddedFields, kOthers};

struct HubWarnings {
  std::vector<Text> warnings;
};
constexpr json::Field<HubWarnings> kHubWarningsFields[] = {
    json::field<&HubWarnings::warnings, cli::documents::LooseTexts>("warnings", kAbsent)};
constexpr json::Record<HubWarnings> kHubWarnings{"struct HubWarnings", kHubWarningsFields, kOthers};

std::string secret_cell(const SavedHub& hub) {
  if (hub.rejected) return fmt::format("rejected (HTTP {})", count_text(hub.rejected->status));
  if (!hub.secret) return "";
  if (*hub.secret == "keychain" && hub.secret_saved == false) return "keychain (missing)";
  if (*hub.secret == "environment") return "env " + hub.secret_env.value_or("");
  return *hub.secret;
}

}  // namespace

std::string table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return "";
  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> width(columns, 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < columns && i < row.size(); ++i) width[i] = std::max(width[i], characters(row[i]));
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < columns; ++i) {
      const std::string cell = i < row.size() ? row[i] : std::string();
      if (i > 0) line += "  ";
      line += cell;
      line.append(width[i] - characters(cell), ' ');
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string human(const HubCommand& command, const json::Value& result) {
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, HubCommand::List>) {
          const HubList list = cli::documents::read(result, kHubList);
          if (list.hubs.empty())
            return "No saved hubs. Add one with: rudivedava hub add-home-assistant NAME --url URL --secret-stdin < token.txt\n";
          std::vector<std::vector<std::string>> rows{{"NAME", "KIND", "URL", "SECRET"}};
          for (const auto& h : list.hubs) {
            rows.push_back({h.name.value_or(""), h.kind.value_or(""), h.url.value_or(""), secret_cell(h)});
          }
          return table(rows);
        } else if constexpr (std::is_same_v<T, HubCommand::Cameras>) {
          const HubCameras list = cli::documents::read(result, kHubCameras);
          if (list.cameras.empty()) return "No hub cameras.\n";
          std::vector<std::vector<std::string>> rows{{"ID", "NAME", "STATE"}};
          for (const auto& cam : list.cameras) {
            std::string cell = cam.state ? *cam.state : cam.online.value_or(false) ? "online" : "offline";
            rows.push_back({cam.id.value_or(""), cam.name.value_or(""), std::move(cell)});
          }
          return table(rows);
        } else if constexpr (std::is_same_v<T, HubCommand::Test>) {
          const HubCheck answer = cli::documents::read(result, kHubCheck);
          const std::string server = answer.name ? " (" + *answer.name + ")" : "";
          return fmt::format("Hub {}: {}{}{}, {} cameras\n", answer.hub.value_or(""), answer.product.value_or(""),
                             spaced(answer.version), server, count_text(answer.cameras));
        } else if constexpr (std::is_same_v<T, HubCommand::Remove>) {
          return fmt::format("Removed hub {}\n", c.name);
        } else {
          const HubAdded added = cli::documents::read(result, kHubAdded);
          const std::string verb = added.replaced.value_or(false) ? "Replaced" : "Saved";
          const SavedHub h = added.hub.value_or(SavedHub{});
          const std::string name = h.name.value_or("");
          if (const auto& check = added.check) {
            return fmt::format("{} hub {}: {}{} at {} with {} cameras\nList them with: rudivedava hub cameras {}\n",
                               verb, name, check->product.value_or(""), spaced(check->version), h.url.value_or(""),
                               count_text(check->cameras), name);
          }
          return fmt::format("{} hub {} without checking it; check it with: rudivedava hub test {}\n", verb, name,
                             name);
        }
      },
      command.value);
}

std::vector<std::string> warnings(const json::Value& result) {
  std::vector<std::string> out;
  for (const auto& w : cli::documents::read(result, kHubWarnings).warnings) out.push_back(w.value_or(""));
  return out;
}

}  // namespace rudivedava::hubs::command
