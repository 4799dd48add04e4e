#pragma once
// assistant.json in the private state directory: one reading operation that
// never fails, and saves that each read, change and replace the whole file
// under an exclusive lock shared by every process of the user.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assistant/settings/document.hpp"
#include "error/error.hpp"

namespace rudivedava::assistant::settings {

inline constexpr std::uint64_t kMaxFileBytes = 65536;

// What a successful save has to tell beyond success.
struct Saved {
  std::vector<std::string> warnings;
};

// The state directory now: RUDIVEDAVA_SESSION_DIR when set, else the
// persistent default.
std::filesystem::path state_dir();
LoadedSettings load();
LoadedSettings load_in(const std::filesystem::path& dir);

// Stores the provider's settings (keeping its saved-key flag) and selects it.
Result<Saved> select(ProviderId id, ProviderSettings settings);
// Stores the provider's settings (keeping its saved-key flag).
Result<Saved> set_provider_settings(ProviderId id, ProviderSettings settings);
// Records whether a key for the provider is in the OS credential store.
Result<Saved> set_saved_key(ProviderId id, bool saved);

// Successful saves of this process.
std::uint64_t revision();
// The file as it stands (its identity, size and time; 0 while there is
// none): it moves with the saves of every process, `assistant use` in a
// terminal among them.
std::uint64_t file_stamp();

}  // namespace rudivedava::assistant::settings
