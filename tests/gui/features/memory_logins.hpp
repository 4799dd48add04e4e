#pragma once
// The credential store of a test: items in memory, behind a lock (the
// sign-in jobs write from a worker).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "logins/store/logins.hpp"

namespace rudivedava::gui::features::fixtures {

struct MemoryStore final : logins::Store {
  std::mutex lock;
  std::map<std::string, std::string, std::less<>> items;
  Result<std::optional<std::string>> read(std::string_view account) override {
    std::lock_guard l(lock);
    auto it = items.find(account);
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<std::monostate> write(std::string_view account, std::string_view value) override {
    std::lock_guard l(lock);
    items[std::string(account)] = value;
    return std::monostate{};
  }
  Result<std::monostate> remove(std::string_view account) override {
    std::lock_guard l(lock);
    items.erase(std::string(account));
    return std::monostate{};
  }
};

}  // namespace rudivedava::gui::features::fixtures
