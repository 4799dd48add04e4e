/*
 * Picks the family responsible for a selector or a camera record and gathers what is known of
 * either. Both choices run through `strongest`, which compares the claims of the registered
 * families. Describing a selector starts from its text, lets every family add to it, then merges
 * in the known cameras it names or is the address of, each described through the family that owns
 * its record. The rest covers families absent from the build, redaction of texts and the reading
 * of the host's device document.
 */
#include "camera/families.hpp"

#include <fmt/format.h>

#include "camera/media_transport.hpp"
#include "camera/selector.hpp"
#include "statefile/statefile.hpp"
#include "sys/text.hpp"

namespace rudivedava::camera {

namespace {

// The first of the strongest claims.
template <class Fn>
const SourceFamily* strongest(std::span<const std::shared_ptr<const SourceFamily>> families, Fn&& claim) {
  // Relies on Claim's enumerators rising in strength. The strict comparison keeps the earlier
  // family on a tie: claims of form, own, own pick the second. Starting from none means that a
  // family claiming nothing is never picked, so the result is null when nobody claims.
  const SourceFamily* best = nullptr;
  Claim best_claim = Claim::none;
  for (const auto& family : families) {
    const Claim c = claim(*family);
    if (c > best_claim) {
      best = family.get();
      best_claim = c;
    }
  }
  return best;
}

}  // namespace

bool Prefix::matches(std::string_view selector) const {
  // An empty prefix matches nothing rather than everything, and the length check keeps selector[i]
  // in range below.
  if (text.empty() || selector.size() < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char a = fold_case ? sys::ascii_lower(selector[i]) : selector[i];
    const char b = fold_case ? sys::ascii_lower(text[i]) : text[i];
    if (a != b) return false;
  }
  return true;
}

std::filesystem::path DiscoveryRequest::state_dir() const {
  if (auto dir = statefile::session_dir_override()) return *dir;
  // An empty function counts as no default and falls through to the error.
  if (const auto& fallback = families_.default_state_dir()) {
    try {
      return fallback();
    } catch (...) {
      // Told as the same missing directory below.
    }
  }
  throw Error("no private state directory is known; set RUDIVEDAVA_SESSION_DIR");
}

const SourceFamily* SourceFamilies::claimant(std::string_view selector, Step step) const {
  return strongest(families_, [&](const SourceFamily& f) { return f.claims(selector, step); });
}

const SourceFamily* SourceFamilies::owner(const CameraInfo& record) const {
  return strongest(families_, [&](const SourceFamily& f) { return f.owns(record); });
}

SelectorFacts SourceFamilies::describe(std::string_view selector, std::span<const CameraInfo> known) const {
  SelectorFacts facts;
  // Set before the families are asked, so that they see these starting values and may replace
  // them.
  facts.label = address_label(selector);
  // A media path or a mistyped address is opened to say what is wrong.
  facts.opens_without_discovery = needs_no_discovery(selector);
  for (const auto& family : families_) family->describe(selector, facts);
  // The claimant's word replaces whatever the families wrote; without a claimant theirs stays, and
  // a named camera's owner is asked only if it is still empty.
  if (const SourceFamily* family = claimant(selector, Step::open)) facts.family = family->facts().word;
  const bool names_itself = is_explicit_selector(*this, selector);
  // Kept apart because a record matched only by its address may decide the remote sign-in but not
  // the selector's own.
  std::optional<std::string> named_sign_in;
  std::optional<std::string> reached_sign_in;
  // Several records may match, so the loop runs to the end. The first one to offer a family word,
  // sign-in address or opening selector settles it, while for the frame class the last named
  // record that states one wins.
  for (const CameraInfo& record : known) {
    const bool named = record.id == selector || record.serial == selector;
    // A camera reached at its address asks the same permissions as by its
    // name; the rest of its facts are not the selector's.
    if (!named && record.address != selector) continue;
    if (named && facts.family.empty()) {
      if (const SourceFamily* family = owner(record)) facts.family = family->facts().word;
    }
    CameraFacts camera = describe(record);
    // Copied, not moved: the same address may still be needed for named_sign_in below.
    if (!reached_sign_in) reached_sign_in = camera.sign_in_address;
    // Its id is the selector that reopens it, so it asks at least what
    // that selector asks, whatever its record says.
    SelectorFacts reopened;
    for (const auto& family : families_) family->describe(record.id, reopened);
    // Permission needs only accumulate: one matching record that needs it is enough, and no later
    // record can take it back.
    facts.needs_hub_permission =
        facts.needs_hub_permission || camera.needs_hub_permission || reopened.needs_hub_permission;
    if (!named) continue;
    if (!named_sign_in) named_sign_in = std::move(camera.sign_in_address);
    if (!names_itself && !facts.opens_as) facts.opens_as = std::move(camera.opened_by);
    if (camera.frame_class) facts.frame_class = *camera.frame_class;
  }
  // The two keys prefer different sources. The selector's own key comes first for sign_in_key,
  // with the named camera's as fallback; for remote_sign_in_key the matched camera's address comes
  // first. Without a key function both stay as the families left them.
  if (sign_in_key_) {
    facts.sign_in_key = sign_in_key_(selector);
    facts.remote_sign_in_key = reached_sign_in ? sign_in_key_(*reached_sign_in) : facts.sign_in_key;
    if (!facts.sign_in_key && named_sign_in) facts.sign_in_key = sign_in_key_(*named_sign_in);
  }
  return facts;
}

CameraFacts SourceFamilies::describe(const CameraInfo& record) const {
  CameraFacts facts;
  if (const SourceFamily* family = owner(record)) family->describe(record, facts);
  // What the camera's features showed once it was opened.
  using camera_profile::CameraKind;
  // The detected profile only adds to what the owner stated, so a capability already set survives
  // a profile of another kind. A record without an owner gets just these.
  types::Capabilities& caps = facts.capabilities;
  caps.line_scan = caps.line_scan || record.profile.kind == CameraKind::line_scan;
  caps.depth_pixels = caps.depth_pixels || record.profile.kind == CameraKind::depth;
  caps.thermal_pixels = caps.thermal_pixels || record.profile.kind == CameraKind::thermal;
  caps.document_scanner = caps.document_scanner || record.profile.kind == CameraKind::document_scanner;
  return facts;
}

std::string redact(const SourceFamilies& families, std::string_view text) {
  for (const auto& family : families.all()) {
    // The first family in registry order that has a redactor decides alone.
    if (family->facts().redact) return family->facts().redact(text);
  }
  // Without a family that knows how sign-ins are written nobody can tell
  // one from a path, so any text that could hold one is not shown at all.
  if (text.find("://") != std::string_view::npos || text.find('@') != std::string_view::npos ||
      text.find('?') != std::string_view::npos) {
    return "<redacted>";
  }
  return std::string(text);
}

Claim SourceFamily::owns(const CameraInfo& record) const {
  // A family that states no transport owns nothing here, so one that knows its cameras by other
  // signs must override this.
  return facts_.transport && record.transport == *facts_.transport ? Claim::own : Claim::none;
}

Claim UnbuiltFamily::claims(std::string_view selector, Step) const {
  return prefix_.matches(selector) ? Claim::own : Claim::none;
}

Claim UnbuiltFamily::owns(const CameraInfo& record) const {
  const Claim claim = SourceFamily::owns(record);
  // Media records come from more than one source, so the transport alone does not settle them and
  // the id must carry the prefix too. For other transports the base answer stands.
  if (claim == Claim::none || record.transport != media_transport) return claim;
  return prefix_.matches(record.id) ? Claim::own : Claim::none;
}

Connection UnbuiltFamily::open(const CameraInfo&, const OpenRequest&) const {
  // The camera layer refuses before it gets here.
  throw Error::categorized(Category::unsupported,
                           fmt::format("this build does not include the {} source", *facts().unbuilt_name));
}

std::vector<CameraInfo> host_cameras(const json::Value& doc) {
  std::vector<CameraInfo> out;
  if (!doc.is_object()) return out;
  auto devices = doc.find("devices");
  if (devices == doc.end() || !devices->is_array()) return out;
  for (const auto& device : *devices) {
    // A malformed entry is skipped by itself; the entries around it are still listed, in document
    // order.
    if (!device.is_object()) continue;
    auto id = device.find("id");
    if (id == device.end() || !id->is_string()) continue;
    auto name = device.find("name");
    CameraInfo info;
    info.id = id->get<std::string>();
    info.transport = media_transport;
    info.vendor = "linux";
    // A missing or non-string name gets the stock one; an empty string is kept as given.
    info.model = name != device.end() && name->is_string() ? name->get<std::string>() : "Host camera";
    // The id doubles as serial and address, so a selector equal to it matches the record as named.
    info.serial = info.id;
    info.address = info.id;
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace rudivedava::camera
