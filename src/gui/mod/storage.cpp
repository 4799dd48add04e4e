// The capture panel's storage limits: the person's limits from the
// preferences, the cache of the app-wide policy read on the window's
// threads, and the panel's messages.
#include <charconv>
#include <filesystem>

#include "gui/format/format.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/storage_policy/storage_policy.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui {

namespace {

// Reads one whole decimal number or nothing. Trimming and the dropped "+" are needed because
// from_chars accepts neither leading blanks nor a plus sign; the end check refuses trailing text,
// so " +2.5 " gives 2.5 and "2.5 GiB" gives nothing.
std::optional<double> decimal(std::string_view text) {
  std::string t(sys::trim(text));
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

storage_policy::Limits Workbench::storage_limits() const {
  return {prefs.quota_gib, prefs.quota_files, std::string(prefs::quota_action(prefs.quota_action)),
          prefs.retention_enabled, prefs.retention_days};
}

storage_policy::PanelModel Workbench::storage_model() const {
  storage_policy::PanelModel m;
  m.state = storage_cache.state;
  m.usage = storage_cache.usage;
  m.limits = storage_limits();
  // Other number fields share typed_fields, so the three storage kinds are picked out by name. A
  // new storage field must be added here and in storage_message.
  for (const auto& [kind, text] : typed_fields)
    if (kind == Num::quota_gib || kind == Num::quota_files || kind == Num::retention_days) m.typed[kind] = text;
  m.open = panel_sections.storage_open;
  return m;
}

std::optional<Task> Workbench::refresh_storage() {
  // A scene that supplies its own storage state must not have it replaced by a measurement of the
  // real disk.
  if (!workers || scene.storage_fixture) return std::nullopt;
  // The disk measured is the one the capture output saves to.
  const std::filesystem::path output(std::string(sys::trim(prefs.output)));
  std::filesystem::path folder = output.parent_path();
  // A bare file name such as "shot.png" and an empty output both have no parent path; the capture
  // root is measured for them.
  if (folder.empty()) folder = storage::capture_root();
  return storage_cache.refresh(*workers, folder, now);
}

Task Workbench::storage_message(const Message& m, bool& handled) {
  // Set first so that the early returns below count as handled; the last lines take it back for a
  // message that matched nothing.
  handled = true;
  if (const auto* reply = storage_policy::reply_of(m)) {
    storage_cache.apply(*reply, now);
    return {};
  }
  if (m.is<msg::ToggleStorageSection>()) {
    panel_sections.storage_open = !panel_sections.storage_open;
    return {};
  }
  if (const auto* c = m.get<msg::StoragePolicyChoice>()) {
    // Any other word leaves the preference as it is, though the message still counts as handled.
    if (c->choice.value == "stop" || c->choice.value == "delete-oldest") prefs.quota_action = c->choice.value;
    return {};
  }
  if (const auto* r = m.get<msg::StorageOnFull>()) {
    prefs.retention_enabled = r->choice != 0;
    return {};
  }
  if (const auto* n = m.get<msg::NumberText>();
      n && (n->kind == Num::quota_gib || n->kind == Num::quota_files || n->kind == Num::retention_days)) {
    // A valid text sets the value; the text stays while it reads otherwise,
    // so what was typed is never lost.
    std::optional<std::string> shown;
    if (num_text_valid(n->kind, n->text))
      if (auto v = decimal(n->text)) {
        if (n->kind == Num::quota_gib) {
          prefs.quota_gib = *v;
          shown = format::number(*v);
        } else if (n->kind == Num::quota_files) {
          // The cast drops a fraction, and shown is built from the stored value, so a difference
          // from the typed text comes to light in the comparison below.
          prefs.quota_files = static_cast<std::uint32_t>(*v);
          shown = std::to_string(prefs.quota_files);
        } else {
          prefs.retention_days = static_cast<std::uint64_t>(*v);
          shown = std::to_string(prefs.retention_days);
        }
      }
    // With "007" accepted, 7 is stored and shown is "7", so the typed text stays; with "7" the two
    // agree and the entry goes. A refused text leaves shown empty: the preference is untouched and
    // the text is kept.
    if (shown && *shown == n->text) typed_fields.erase(n->kind);
    else typed_fields[n->kind] = n->text;
    return {};
  }
  handled = false;
  return {};
}

}  // namespace rudivedava::gui
