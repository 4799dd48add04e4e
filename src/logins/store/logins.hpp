#pragma once
// Saved camera sign-ins: the user name and the times go into
// camera-logins.json in the private state directory, the password only into
// the credential store (as "v1:" + password, under the percent-encoded user
// name, "@" and the sign-in key). Every operation takes the sign-in key
// (logins::key) and compares it byte for byte; every one reads the file
// again, writers serialise on camera-logins.lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "login_address/address.hpp"

namespace rudivedava::logins {

// Where the passwords are kept.
class Store {
 public:
  virtual ~Store() = default;
  // Nothing when there is no such item.
  virtual Result<std::optional<std::string>> read(std::string_view account) = 0;
  virtual Result<std::monostate> write(std::string_view account, std::string_view value) = 0;
  // Success also when there was no such item.
  virtual Result<std::monostate> remove(std::string_view account) = 0;
};

// The credential store under the service "rudivedava-camera".
class SystemStore final : public Store {
 public:
  Result<std::optional<std::string>> read(std::string_view account) override;
  Result<std::monostate> write(std::string_view account, std::string_view value) override;
  Result<std::monostate> remove(std::string_view account) override;
};

struct Entry {
  std::string address;  // the sign-in key
  std::string user;
  std::string saved_at;  // YYYY-MM-DDTHH:MM:SSZ
  std::optional<std::string> last_used_at;
  bool operator==(const Entry&) const = default;
};

struct List {
  std::uint32_t version = 1;
  std::vector<Entry> logins;  // sorted by address, at most 1024
};

// What a saved sign-in gives when a camera is opened with it.
struct NothingSaved {};
struct PasswordMissing {
  std::string user;
};
using Remembered = std::variant<NothingSaved, PasswordMissing, Login>;

inline constexpr std::size_t kMaxLogins = 1024;
inline constexpr std::uint64_t kMaxListBytes = 1'048'576;

class Logins {
 public:
  Logins(std::filesystem::path dir, std::shared_ptr<Store> store);
  // The credential store and RUDIVEDAVA_SESSION_DIR or the state directory.
  static Logins system();

  const std::filesystem::path& dir() const { return dir_; }

  static List read(const std::filesystem::path& dir);
  // Replaces the file whole or not at all.
  static void write(const std::filesystem::path& dir, const List& list);

  std::optional<Entry> entry(std::string_view key) const;
  bool is_saved(std::string_view key) const;
  Remembered remembered(std::string_view key) const;
  // The new entry and whether it replaced one for the key.
  std::pair<Entry, bool> save(std::string_view key, const Login& login) const;
  // Records a use; never fails, gives up at once when the list is busy.
  void touch(std::string_view key) const noexcept;
  // Whether the stored password was removed too.
  bool forget(std::string_view key) const;

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Store> store_;
};

json::Value login_json(const Entry& entry);
// The same object in its key order (address, user, saved_at, last_used_at).
std::string login_json_text(const Entry& entry);

// The account of a sign-in: encoded user name, "@", key.
std::string account(std::string_view user, std::string_view key);

}  // namespace rudivedava::logins
