/*
 * Gives hub results their two outward forms: field tables that describe each result record for
 * JSON, and text for people. record_of hands out the table for a type, chosen by overload. human
 * matches on the result variant and writes either a sentence or rows that table aligns into
 * columns. Warnings are kept out of the text and fetched separately through warnings.
 */
#include <fmt/format.h>

#include <algorithm>

#include "cli/hub/hub.hpp"
#include "match/match.hpp"

namespace rudivedava::hubs::command {

namespace {

constexpr auto kOmitted = json::Omit::when_empty;
constexpr auto kOptional = json::Presence::optional;

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. An é is the
// bytes C3 A9 and counts as 1. This is not display width: a double-width character also counts as
// 1.
std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// " {}" with the text, or nothing when there is none.
std::string spaced(const std::optional<std::string>& t) { return t ? " " + *t : std::string(); }

// The keys stand in alphabetical order, as they do in the other tables here. The entries marked
// optional and omitted are the std::optional members, so an unset value need not appear in the
// output.
constexpr json::Field<SavedHub> kSavedHubFields[] = {
    json::field<&SavedHub::certificate>("certificate", kOptional, kOmitted),
    json::field<&SavedHub::insecure>("insecure"),
    json::field<&SavedHub::kind>("kind"),
    json::field<&SavedHub::name>("name"),
    json::field<&SavedHub::rejected>("rejected", kOptional, kOmitted),
    json::field<&SavedHub::rtsp_port>("rtsp_port", kOptional, kOmitted),
    json::field<&SavedHub::secret>("secret"),
    json::field<&SavedHub::secret_env>("secret_env", kOptional, kOmitted),
    json::field<&SavedHub::secret_saved>("secret_saved", kOptional, kOmitted),
    json::field<&SavedHub::tls_server_name>("tls_server_name", kOptional, kOmitted),
    json::field<&SavedHub::url>("url"),
    json::field<&SavedHub::user>("user", kOptional, kOmitted),
};
constexpr json::Record<SavedHub> kSavedHub{"struct SavedHub", kSavedHubFields};

constexpr json::Field<HubList> kHubListFields[] = {json::field<&HubList::hubs>("hubs")};
constexpr json::Record<HubList> kHubList{"struct HubList", kHubListFields};

constexpr json::Field<HubCamera> kHubCameraFields[] = {
    json::field<&HubCamera::camera>("camera"), json::field<&HubCamera::hub>("hub"),
    json::field<&HubCamera::id>("id"),         json::field<&HubCamera::kind>("kind"),
    json::field<&HubCamera::name>("name"),     json::field<&HubCamera::online>("online"),
    json::field<&HubCamera::state>("state"),   json::field<&HubCamera::streams>("streams"),
};
constexpr json::Record<HubCamera> kHubCamera{"struct HubCamera", kHubCameraFields};

constexpr json::Field<HubCameras> kHubCamerasFields[] = {
    json::field<&HubCameras::cameras>("cameras"),
    json::field<&HubCameras::warnings>("warnings"),
};
constexpr json::Record<HubCameras> kHubCameras{"struct HubCameras", kHubCamerasFields};

// hub and kind are marked optional because only the test subcommand fills them in; the check
// inside an added hub leaves them empty. name and version carry no such mark although they can be
// empty too.
constexpr json::Field<HubCheck> kHubCheckFields[] = {
    json::field<&HubCheck::cameras>("cameras"),
    json::field<&HubCheck::hub>("hub", kOptional, kOmitted),
    json::field<&HubCheck::kind>("kind", kOptional, kOmitted),
    json::field<&HubCheck::name>("name"),
    json::field<&HubCheck::ok>("ok"),
    json::field<&HubCheck::product>("product"),
    json::field<&HubCheck::version>("version"),
    json::field<&HubCheck::warnings>("warnings"),
};
constexpr json::Record<HubCheck> kHubCheck{"struct HubCheck", kHubCheckFields};

constexpr json::Field<Certificate> kCertificateFields[] = {
    json::field<&Certificate::fingerprint>("fingerprint"),
    json::field<&Certificate::trust>("trust"),
};
constexpr json::Record<Certificate> kCertificate{"struct Certificate", kCertificateFields};

// check is empty when the hub was saved with --no-check, and certificate is empty when none was
// pinned or accepted.
constexpr json::Field<HubAdded> kHubAddedFields[] = {
    json::field<&HubAdded::certificate>("certificate", kOptional, kOmitted),
    json::field<&HubAdded::check>("check", kOptional, kOmitted),
    json::field<&HubAdded::hub>("hub"),
    json::field<&HubAdded::replaced>("replaced"),
    json::field<&HubAdded::warnings>("warnings"),
};
constexpr json::Record<HubAdded> kHubAdded{"struct HubAdded", kHubAddedFields};

constexpr json::Field<HubRemoved> kHubRemovedFields[] = {
    json::field<&HubRemoved::removed>("removed"),
    json::field<&HubRemoved::secret_forgotten>("secret_forgotten"),
    json::field<&HubRemoved::warnings>("warnings"),
};
constexpr json::Record<HubRemoved> kHubRemoved{"struct HubRemoved", kHubRemovedFields};

// A remembered rejection hides where the secret is kept: a keychain hub refused with status 401
// shows "rejected (HTTP 401)" and not "keychain".
std::string secret_cell(const SavedHub& hub) {
  using registry::SecretStorage;
  if (hub.rejected) return fmt::format("rejected (HTTP {})", hub.rejected->status);
  switch (hub.secret) {
    case SecretStorage::keychain:
      // secret_saved is an optional bool, and an empty one does not equal false. Only a definite
      // "not there" prints as missing; an unknown state prints as plain keychain.
      return hub.secret_saved == false ? "keychain (missing)" : "keychain";
    case SecretStorage::environment:
      return "env " + hub.secret_env.value_or("");
    case SecretStorage::none:
      break;
  }
  return "none";
}

// warnings returns a reference, and HubList has no list of its own to refer to, so this empty one
// with static lifetime stands in.
const std::vector<std::string> kNoWarnings;

}  // namespace

// The pointer parameter only selects the overload by type; it is never read, so a null pointer of
// the right type will do.
const json::Record<SavedHub>& record_of(const SavedHub*) { return kSavedHub; }
const json::Record<HubList>& record_of(const HubList*) { return kHubList; }
const json::Record<HubCamera>& record_of(const HubCamera*) { return kHubCamera; }
const json::Record<HubCameras>& record_of(const HubCameras*) { return kHubCameras; }
const json::Record<HubCheck>& record_of(const HubCheck*) { return kHubCheck; }
const json::Record<Certificate>& record_of(const Certificate*) { return kCertificate; }
const json::Record<HubAdded>& record_of(const HubAdded*) { return kHubAdded; }
const json::Record<HubRemoved>& record_of(const HubRemoved*) { return kHubRemoved; }

// The first row fixes the number of columns: extra cells in later rows are dropped and missing
// ones count as empty. One pass finds the widest cell of each column, and a second writes the
// rows. Spaces and tabs at the end of a line are trimmed, so the last column carries no padding.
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
      // The width is the maximum over this column, this cell included, so the unsigned subtraction
      // cannot go below zero. A cell of 3 characters in a column of width 7 gets 4 spaces.
      line.append(width[i] - characters(cell), ' ');
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string human(const HubResult& result) {
  return match::match(
      result,
      [](const HubList& list) -> std::string {
        if (list.hubs.empty())
          return "No saved hubs. Add one with: rudivedava hub add-home-assistant NAME --url URL --secret-stdin < token.txt\n";
        std::vector<std::vector<std::string>> rows{{"NAME", "KIND", "URL", "SECRET"}};
        for (const auto& h : list.hubs) {
          rows.push_back({h.name, std::string(registry::word(h.kind)), h.url, secret_cell(h)});
        }
        return table(rows);
      },
      [](const HubCameras& list) -> std::string {
        if (list.cameras.empty()) return "No hub cameras.\n";
        std::vector<std::vector<std::string>> rows{{"ID", "NAME", "STATE"}};
        for (const auto& cam : list.cameras) {
          // A state text from the hub wins; the online flag chooses the word only when there is
          // none.
          rows.push_back({cam.id, cam.name, cam.state ? *cam.state : cam.online ? "online" : "offline"});
        }
        return table(rows);
      },
      [](const HubCheck& answer) -> std::string {
        // The version and server name are optional parts that bring their own leading space.
        // Product P, version 1.2, name Home and 4 cameras on hub den give "Hub den: P 1.2 (Home),
        // 4 cameras".
        const std::string server = answer.name ? " (" + *answer.name + ")" : "";
        return fmt::format("Hub {}: {}{}{}, {} cameras\n", answer.hub.value_or(""), answer.product,
                           spaced(answer.version), server, answer.cameras);
      },
      [](const HubAdded& added) -> std::string {
        const std::string verb = added.replaced ? "Replaced" : "Saved";
        const std::string& name = added.hub.name;
        // An empty check means the hub was saved unchecked, so the text points to the test command
        // instead of giving a product and camera count.
        if (const auto& check = added.check) {
          return fmt::format("{} hub {}: {}{} at {} with {} cameras\nList them with: rudivedava hub cameras {}\n", verb,
                             name, check->product, spaced(check->version), added.hub.url, check->cameras, name);
        }
        return fmt::format("{} hub {} without checking it; check it with: rudivedava hub test {}\n", verb, name, name);
      },
      [](const HubRemoved& removed) -> std::string { return fmt::format("Removed hub {}\n", removed.asked); });
}

// Except for a HubList, the returned reference points into the result itself, so the result must
// outlive its use; do not keep the reference from a temporary.
const std::vector<std::string>& warnings(const HubResult& result) {
  return match::match(
      result, [](const HubList&) -> const std::vector<std::string>& { return kNoWarnings; },
      [](const match::OneOf<HubCameras, HubCheck, HubAdded, HubRemoved> auto& r) -> const std::vector<std::string>& {
        return r.warnings;
      });
}

}  // namespace rudivedava::hubs::command
