/*
 * Answers the gathering's questions from this computer, largely by forwarding to the storage,
 * destination, setup and media code. An unusable volume and an unreadable setup store are turned
 * into text here; errors from the other reads pass through to the gathering, which decides whether
 * they end it.
 */
#include "tools/context/system.hpp"

#include <fmt/format.h>

#include "destination/destination.hpp"
#include "error/error.hpp"
#include "media/probes.hpp"
#include "setup/store.hpp"
#include "storage/status.hpp"
#include "tools/text.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::tools::context {

// Programs and ledgers are held by reference, so both must outlive this object.
System::System(media::Programs& programs, camera::SourceFamilies families, storage::Ledgers& ledgers)
    : programs_(programs), families_(std::move(families)), ledgers_(ledgers) {}

std::vector<destination::Destination> System::destinations() { return destination::read().destinations; }

storage::StoragePolicy System::configured_policy() { return storage::configured_policy(); }

json::Value System::quota_status() { return storage::quota_status(ledgers_); }

std::optional<std::string> System::volume_problem(const std::filesystem::path& folder) {
  try {
    volumes::ensure_present(folder);
    return std::nullopt;
  } catch (const Error& e) {
    return e.text();
  }
}

// The qualifier matters: a bare free_space would find this method and call itself without end.
std::optional<std::uint64_t> System::free_space(const std::filesystem::path& path) { return context::free_space(path); }

SetupsRead System::setups() {
  const setup::Store store = setup::Store::session();
  const std::string folder = store.folder().string();
  SetupsRead out;
  setup::Loaded loaded;
  try {
    loaded = store.load();
  } catch (const Error& e) {
    out.warning = fmt::format("The setup store {} could not be read: {}; run rudivedava setup list.", folder, e.text());
    return out;
  }
  // Setups that did load are kept even when others are named in the warning.
  out.setups = std::move(loaded.setups);
  if (!loaded.unreadable.empty()) {
    // The verb follows the count: one unreadable entry "is" left out, two "are".
    out.warning = fmt::format("{} in {} could not be read and {} left out; run rudivedava setup list.", list(loaded.unreadable),
                              folder, loaded.unreadable.size() == 1 ? "is" : "are");
  }
  return out;
}

std::vector<std::string> System::encoder_names() { return *media::encoder_names(programs_); }

}  // namespace rudivedava::tools::context
