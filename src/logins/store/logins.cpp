/*
 * Keeps saved camera sign-ins in two places: a JSON list in dir_ with addresses, users and times,
 * and the passwords in the credential store. An entry's address and user together give the account
 * name of its password. The methods that change the list read, edit and replace it under one lock
 * file, while lookups read it without the lock. save writes the password before the list and
 * undoes it if the list fails; forget drops the list entry first.
 */
#include "logins/store/logins.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "keychain/keychain.hpp"
#include "logins/store/key.hpp"
#include "statefile/statefile.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/utc.hpp"

namespace rudivedava::logins {
namespace {

constexpr std::string_view kUnsupported =
    "saving camera passwords in the OS credential store is unsupported in this build; put the credentials in the "
    "address instead";
constexpr std::string_view kTooMany = "too many saved camera sign-ins (maximum 1024)";
constexpr std::string_view kTooLarge = "the saved camera sign-in list is too large";

// No field holds a password, so neither the list file nor login_json can show one. last_used_at is
// left out until the first use and may be missing on reading.
constexpr json::Field<Entry> kEntryFields[] = {
    json::field<&Entry::address>("address"),
    json::field<&Entry::user>("user"),
    json::field<&Entry::saved_at>("saved_at"),
    json::field<&Entry::last_used_at>("last_used_at", json::Presence::optional, json::Omit::when_empty),
};
constexpr json::Record<Entry> kEntry{"struct Entry", kEntryFields};

}  // namespace

// Stands outside the unnamed namespaces, so it belongs to rudivedava::logins itself. The pointer
// serves only to select the overload by type and is never read.
const json::Record<Entry>& record_of(const Entry*) { return kEntry; }

namespace {

constexpr json::Field<List> kListFields[] = {
    json::field<&List::version>("version"),
    json::field<&List::logins>("logins"),
};
constexpr json::Record<List> kList{"struct List", kListFields};

std::filesystem::path list_path(const std::filesystem::path& dir) { return dir / "camera-logins.json"; }

// The directory must exist before the lock file can be created in it. The lock is returned open
// but not yet held: callers choose between wait() and try_now(). Being a separate file, it is
// unaffected when the list is replaced.
statefile::Lock open_lock(const std::filesystem::path& dir) {
  sys::ensure_private_dir(dir);
  return statefile::Lock::open(dir / "camera-logins.lock", {}, "create the saved sign-in lock");
}

std::string chain_text(const Error& e) { return e.text(); }

// Zeroes its text at the end of the scope, also when an exception leaves it.
struct Wiped {
  std::string value;
  ~Wiped() { wipe(value); }
};

}  // namespace

Result<std::optional<std::string>> SystemStore::read(std::string_view account) {
  return keychain::read_secret(keychain::kCameraService, account);
}
Result<std::monostate> SystemStore::write(std::string_view account, std::string_view value) {
  return keychain::store_secret(keychain::kCameraService, account, value);
}
Result<std::monostate> SystemStore::remove(std::string_view account) {
  return keychain::delete_secret(keychain::kCameraService, account);
}

std::string account(std::string_view user, std::string_view key) { return percent_encode(user) + "@" + std::string(key); }

// The store may be null: remembered then reports nothing saved, while save and forget throw an
// unsupported error.
Logins::Logins(std::filesystem::path dir, std::shared_ptr<Store> store) : dir_(std::move(dir)), store_(std::move(store)) {}

Logins Logins::system() { return Logins(statefile::state_dir(), std::make_shared<SystemStore>()); }

List Logins::read(const std::filesystem::path& dir) {
  const auto path = list_path(dir);
  const std::optional<std::string> text = statefile::read_capped(path, kMaxListBytes, kTooLarge);
  // No file text means an empty list, not an error.
  if (!text) return List{};
  List list;
  try {
    list = json::read_text(*text, [](const json::In& in) { return json::read_record(in, kList); });
  } catch (const Error& e) {
    throw Error(e).context("invalid saved camera sign-in list " + path.string());
  }
  if (list.version != 1) throw Error("unsupported saved camera sign-in list version");
  if (list.logins.size() > kMaxLogins) throw Error(std::string(kTooMany));
  return list;
}

void Logins::write(const std::filesystem::path& dir, const List& list) {
  sys::ensure_private_dir(dir);
  std::string text;
  json::Writer w(text, json::Layout::pretty);
  json::write_record(w, list, kList);
  // Checked before the replacement, so a list that is too large leaves the existing file as it
  // was.
  if (text.size() > kMaxListBytes) throw Error(std::string(kTooLarge));
  statefile::WriteOptions options;
  // The process id keeps two processes from using the same temporary file.
  options.temp_name = fmt::format("camera-logins.json.{}.tmp", ::getpid());
  statefile::replace(dir, "camera-logins.json", text, options);
}

std::optional<Entry> Logins::entry(std::string_view key) const {
  List list = read(dir_);
  for (auto& e : list.logins) {
    // An exact comparison: callers have to pass the canonical key, not the address as typed.
    if (e.address == key) return std::move(e);
  }
  return std::nullopt;
}

// Looks at the list alone, so it can be true where remembered finds the password missing.
bool Logins::is_saved(std::string_view key) const { return entry(key).has_value(); }

Remembered Logins::remembered(std::string_view key) const {
  if (!store_) return NothingSaved{};
  auto found = entry(key);
  if (!found) return NothingSaved{};
  auto value = store_->read(account(found->user, key));
  if (!value) {
    throw Error(Category::operation_failed,
                fmt::format("cannot read the saved sign-in for {} from the OS credential store: {}; unlock it and try again",
                            short_form(key), chain_text(value.error())));
  }
  // The list names this sign-in but the store has no item for it; the user name is passed on so
  // that the caller can still use it.
  if (!*value) return PasswordMissing{found->user};
  Wiped stored{std::move(**value)};
  // The prefix marks the format of the stored text. "v1:" alone is valid and means an empty
  // password.
  if (stored.value.size() < 3 || !stored.value.starts_with("v1:")) {
    throw Error(Category::operation_failed, "saved sign-in has an unknown format; sign in again");
  }
  // Checks the stored text by the same rules as typed credentials, which also registers the
  // password with scrub.
  return validate_credentials(found->user, std::string_view(stored.value).substr(3));
}

std::pair<Entry, bool> Logins::save(std::string_view key, const Login& login) const {
  if (!store_) throw Error(Category::unsupported, std::string(kUnsupported));
  const std::string acct = account(login.user, key);
  // The prefix takes 3 bytes, so the longest valid password, 4093 bytes, exactly fills the 4096
  // that the keychain accepts.
  Wiped value{"v1:" + login.password};
  auto previous_read = store_->read(acct);
  // Without knowing the previous item there would be nothing to restore, so a failed read stops
  // here, before any change.
  if (!previous_read) throw previous_read.error();
  // value_or copies here, so the original in previous_read is wiped separately below. had_previous
  // tells an empty item from a missing one, which decides whether restore writes or removes.
  Wiped previous{(*previous_read).value_or(std::string())};
  const bool had_previous = previous_read->has_value();
  if (*previous_read) wipe(**previous_read);
  if (auto w = store_->write(acct, value.value); !w) throw w.error();
  auto restore = [&]() -> Result<std::monostate> {
    return had_previous ? store_->write(acct, previous.value) : store_->remove(acct);
  };
  // Saving again starts with no use time, even when it replaces an entry that had one.
  Entry fresh{std::string(key), login.user, sys::utc_timestamp_now(), std::nullopt};
  std::optional<Entry> old;
  {
    std::optional<statefile::Lock> lock;
    List list;
    try {
      lock.emplace(open_lock(dir_));
      lock->wait();
      list = read(dir_);
    } catch (...) {
      // The lock is released first, so others need not wait for the list while the credential
      // store is called.
      lock.reset();
      (void)restore();
      throw;
    }
    auto it = std::find_if(list.logins.begin(), list.logins.end(), [&](const Entry& e) { return e.address == key; });
    if (it != list.logins.end()) {
      old = std::move(*it);
      list.logins.erase(it);
    }
    // Any old entry for this address is already out of the list, so replacing one of 1024 leaves
    // 1023 and succeeds, while a new address finds 1024 and is refused.
    if (list.logins.size() > kMaxLogins - 1) {
      lock.reset();
      (void)restore();
      throw Error(std::string(kTooMany));
    }
    list.logins.push_back(fresh);
    std::stable_sort(list.logins.begin(), list.logins.end(),
                     [](const Entry& a, const Entry& b) { return a.address < b.address; });
    try {
      write(dir_, list);
    } catch (const Error& e) {
      auto restored = restore();
      if (!restored) {
        // When the undo fails as well, its error is reported in place of the write error, because
        // the store may now hold a password that does not match the list.
        throw Error(restored.error()).context("restore the saved password after the sign-in list could not be saved");
      }
      throw;
    }
  }
  // A different user means a different account name, so the write above did not replace the old
  // password. It is removed only once the new list is in place; a failure is ignored, as no entry
  // refers to that item any longer.
  if (old && old->user != login.user) (void)store_->remove(account(old->user, key));
  return {std::move(fresh), old.has_value()};
}

void Logins::touch(std::string_view key) const noexcept {
  try {
    statefile::Lock lock = open_lock(dir_);
    // Does not wait: if the lock is busy, the use time is skipped rather than holding up the
    // caller.
    if (!lock.try_now()) return;
    List list = read(dir_);
    auto it = std::find_if(list.logins.begin(), list.logins.end(), [&](const Entry& e) { return e.address == key; });
    if (it == list.logins.end()) return;
    it->last_used_at = sys::utc_timestamp_now();
    write(dir_, list);
  } catch (...) {
    // A lost use time is all a busy or damaged list costs.
  }
}

bool Logins::forget(std::string_view key) const {
  if (!store_) throw Error(Category::unsupported, std::string(kUnsupported));
  Entry removed;
  {
    statefile::Lock lock = open_lock(dir_);
    lock.wait();
    List list = read(dir_);
    auto it = std::find_if(list.logins.begin(), list.logins.end(), [&](const Entry& e) { return e.address == key; });
    if (it == list.logins.end()) {
      throw Error(Category::unavailable,
                  fmt::format("no saved sign-in for {}; list them with `rudivedava login list`", key));
    }
    removed = std::move(*it);
    list.logins.erase(it);
    write(dir_, list);
  }
  // The lock is already released and the entry gone at this point. False therefore means that only
  // the password could not be removed from the store.
  return store_->remove(account(removed.user, key)).has_value();
}

json::Value login_json(const Entry& entry) { return json::record_value(entry, kEntry); }
std::string login_json_text(const Entry& entry) { return json::record_text(entry, kEntry); }

}  // namespace rudivedava::logins
