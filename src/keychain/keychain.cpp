/*
 * Reads, saves and removes secrets in the desktop's Secret Service through libsecret, finding each
 * by its service and account. Public calls go through service, which loads the library and
 * connects on first use, then keeps one shared client under g_setup. An attribute table is built
 * for each request and released right after it. GLib errors become a Failure in take, and fail
 * turns that into the Error handed to the caller.
 */
#include "keychain/keychain.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "sys/library.hpp"

namespace rudivedava::keychain {
namespace {

const SecretSchema* schema() {
  // With DONT_MATCH_NAME a search compares the attributes and ignores the schema name. The entry
  // with a null name ends the attribute list.
  static const SecretSchema s = {
      "org.rudivedava.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// libsecret and the GLib it stands on, opened on the first use of the store
// rather than at start-up: most commands never touch it.
struct Api {
  decltype(&::secret_service_get_sync) service_get_sync;
  decltype(&::secret_service_lookup_sync) service_lookup_sync;
  decltype(&::secret_service_store_sync) service_store_sync;
  decltype(&::secret_service_clear_sync) service_clear_sync;
  decltype(&::secret_value_get) value_get;
  decltype(&::secret_value_new) value_new;
  decltype(&::secret_value_unref) value_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::g_free) free;
  decltype(&::g_hash_table_insert) hash_table_insert;
  decltype(&::g_hash_table_new_full) hash_table_new_full;
  decltype(&::g_hash_table_unref) hash_table_unref;
  decltype(&::g_str_equal) str_equal;
  decltype(&::g_str_hash) str_hash;
  decltype(&::g_strdup) strdup;
  decltype(&::g_strndup) strndup;
  decltype(&::g_utf8_validate) utf8_validate;
  decltype(&::g_dbus_error_quark) dbus_error_quark;
  decltype(&::g_io_error_quark) io_error_quark;
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_object_unref) object_unref;
};

const Api& api() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const Api loaded = [] {
    const sys::Library lib = sys::Library::system("libsecret-1.so.0", "libsecret-1-0");
    // The members start out uninitialised, so a pointer added to Api needs its own bind call here.
    Api a;
    lib.bind(a.service_get_sync, "secret_service_get_sync");
    lib.bind(a.service_lookup_sync, "secret_service_lookup_sync");
    lib.bind(a.service_store_sync, "secret_service_store_sync");
    lib.bind(a.service_clear_sync, "secret_service_clear_sync");
    lib.bind(a.value_get, "secret_value_get");
    lib.bind(a.value_new, "secret_value_new");
    lib.bind(a.value_unref, "secret_value_unref");
    lib.bind(a.error_free, "g_error_free");
    lib.bind(a.free, "g_free");
    lib.bind(a.hash_table_insert, "g_hash_table_insert");
    lib.bind(a.hash_table_new_full, "g_hash_table_new_full");
    lib.bind(a.hash_table_unref, "g_hash_table_unref");
    lib.bind(a.str_equal, "g_str_equal");
    lib.bind(a.str_hash, "g_str_hash");
    lib.bind(a.strdup, "g_strdup");
    lib.bind(a.strndup, "g_strndup");
    lib.bind(a.utf8_validate, "g_utf8_validate");
    lib.bind(a.dbus_error_quark, "g_dbus_error_quark");
    lib.bind(a.io_error_quark, "g_io_error_quark");
    lib.bind(a.cancellable_new, "g_cancellable_new");
    lib.bind(a.cancellable_cancel, "g_cancellable_cancel");
    lib.bind(a.object_unref, "g_object_unref");
    return a;
  }();
  return loaded;
}

// Appended straight after the failure's description, hence the leading semicolon.
constexpr std::string_view kFix =
    "; start a keyring (a Secret Service such as gnome-keyring) or put the credentials in the address";

struct Failure {
  std::string description;
  // Makes fail use the not-running code and category and add the hint.
  bool unavailable = false;
};

// The store is not there at all: no session bus, or nobody owns the
// Secret Service name on it.
bool is_unavailable(const GError* e) {
  if (e->domain == api().dbus_error_quark()) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        return true;
      default:
        return false;
    }
  }
  // The whole GIO error domain counts as unavailable, whatever the code. Cancellation is reported
  // in that domain as well.
  return e->domain == api().io_error_quark();
}

// Takes ownership of the error. The message is copied and the domain examined before the error is
// freed; a null error gives "unknown failure" and does not count as unavailable.
Failure take(GError* e) {
  Failure f{e && e->message ? e->message : "unknown failure", e && is_unavailable(e)};
  if (e) api().error_free(e);
  return f;
}

// The one client of the process. A failed connection is not kept, so a
// keyring started later is found by the next call.
std::mutex g_setup;
// Read and written under g_setup, and null until a connection succeeds.
SecretService* g_service = nullptr;

SecretService* service(Failure& failure) {
  // Held while connecting, so callers that arrive at the same time wait and then share the one
  // client.
  std::lock_guard lock(g_setup);
  if (g_service) return g_service;
  try {
    (void)api();
  } catch (const Error& e) {
    failure = Failure{e.text(), true};
    return nullptr;
  }
  GError* error = nullptr;
  SecretService* s = api().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!s) {
    failure = take(error);
    // Without a client the store cannot be used, so this overrides the narrower judgement made by
    // take.
    failure.unavailable = true;
    return nullptr;
  }
  g_service = s;  // kept for the life of the process
  return g_service;
}

// The table owns its copies of keys and values and frees them with itself; the caller must unref
// it. The names have to match those in schema(). strndup takes a length because a string_view need
// not end in a zero byte.
GHashTable* attributes(std::string_view service_name, std::string_view account) {
  GHashTable* a = api().hash_table_new_full(api().str_hash, api().str_equal, api().free, api().free);
  api().hash_table_insert(a, api().strdup("service"), api().strndup(service_name.data(), service_name.size()));
  api().hash_table_insert(a, api().strdup("account"), api().strndup(account.data(), account.size()));
  return a;
}

// The action fills the gap in the sentence: "reach" gives "cannot reach the OS credential store: "
// and then the description.
Error fail(std::string_view action, const Failure& f) {
  std::string message = "cannot " + std::string(action) + " the OS credential store: " + f.description;
  if (f.unavailable) return Error(not_running_code, message + std::string(kFix), Category::unavailable);
  return Error(std::move(message));
}

// Both fields empty means that the store answered and holds no such secret.
struct Read {
  std::optional<std::string> secret;
  std::optional<Failure> failure;
};

Read lookup(std::string_view service_name, std::string_view account, GCancellable* cancellable = nullptr) {
  Read out;
  Failure f;
  SecretService* s = service(f);
  if (!s) {
    out.failure = f;
    return out;
  }
  GHashTable* attrs = attributes(service_name, account);
  GError* error = nullptr;
  SecretValue* value = api().service_lookup_sync(s, schema(), attrs, cancellable, &error);
  api().hash_table_unref(attrs);
  // Tested before value, since a null value alone means not found.
  if (error) {
    out.failure = take(error);
    return out;
  }
  if (!value) return out;  // not found
  gsize length = 0;
  const gchar* bytes = api().value_get(value, &length);
  // Given a length, GLib also refuses text with a zero byte inside. This failure is not marked
  // unavailable, so no hint to start a keyring is added.
  if (!api().utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    out.failure = Failure{"the stored secret is not valid text", false};
  } else {
    // The bytes belong to value, so they are copied out before the unref below.
    out.secret.emplace(bytes, length);
  }
  api().value_unref(value);
  return out;
}

}  // namespace

// Once a client is kept, this succeeds without contacting the service again.
Result<std::monostate> reachable() {
  Failure f;
  if (service(f) == nullptr) return unexpected(fail("reach", f));
  return std::monostate{};
}

// False covers both an absent secret and a failed lookup; read_secret tells the two apart.
bool has_secret(std::string_view service_name, std::string_view account) {
  Read r = lookup(service_name, account);
  if (r.secret) {
    std::memset(r.secret->data(), 0, r.secret->size());
    return true;
  }
  return false;
}

// A missing secret is a success holding an empty optional; the error side is kept for real
// failures.
Result<std::optional<std::string>> read_secret(std::string_view service_name, std::string_view account) {
  Read r = lookup(service_name, account);
  if (r.failure) return unexpected(fail("read the secret from", *r.failure));
  return std::move(r.secret);
}

Result<std::optional<std::string>> read_secret(std::string_view service_name, std::string_view account,
                                               const Bound& bound) {
  const auto read_now = [&] { return read_secret(service_name, account); };
  // Without a stop flag the read is unbounded and the deadline is ignored.
  if (bound.stop == nullptr) return read_now();
  GCancellable* cancellable = nullptr;
  try {
    cancellable = api().cancellable_new();
  } catch (const Error&) {
    return read_now();  // reports the missing library
  }
  // Cancels the lookup once the stop flag is set or the deadline passes;
  // joined before returning.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // Holds the mutex except while waiting, so done is read under the same lock that guards its
  // write.
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      if (bound.stop->load() || std::chrono::steady_clock::now() >= bound.deadline) {
        api().cancellable_cancel(cancellable);
        return;
      }
      // Nothing signals the stop flag, so it is polled: a stop or deadline is noticed within about
      // 25 ms. The notification after the lookup ends the wait early.
      finished.wait_for(lock, std::chrono::milliseconds(25));
    }
  });
  Read r = lookup(service_name, account, cancellable);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  // The watcher uses the cancellable and these locals by reference, so it must have ended before
  // the unref and the return.
  watcher.join();
  api().object_unref(cancellable);
  // The result of the lookup decides, not the bound: a secret that arrived just before the cancel
  // is still returned.
  if (r.failure) return unexpected(fail("read the secret from", *r.failure));
  return std::move(r.secret);
}

Result<std::monostate> store_secret(std::string_view service_name, std::string_view account, std::string_view secret) {
  // The limit counts bytes, not characters, and is checked before the store is contacted.
  if (secret.empty() || secret.size() > kMaxSecret) return unexpected(Error("secret must contain 1..4096 bytes"));
  Failure f;
  SecretService* s = service(f);
  if (!s) return unexpected(fail("save the secret in", f));
  SecretValue* value = api().value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GHashTable* attrs = attributes(service_name, account);
  // The human-readable name of the item; searches go by the attributes instead. Saving again with
  // the same attributes updates the existing item.
  const std::string label = std::string(service_name) + " " + std::string(account);
  GError* error = nullptr;
  const gboolean ok =
      api().service_store_sync(s, schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
  // Released before the result is examined, so success and failure both free them.
  api().hash_table_unref(attrs);
  api().value_unref(value);
  if (!ok) return unexpected(fail("save the secret in", take(error)));
  return std::monostate{};
}

// Deleting the same secret twice succeeds both times.
Result<std::monostate> delete_secret(std::string_view service_name, std::string_view account) {
  Failure f;
  SecretService* s = service(f);
  if (!s) return unexpected(fail("remove the secret from", f));
  GHashTable* attrs = attributes(service_name, account);
  GError* error = nullptr;
  api().service_clear_sync(s, schema(), attrs, nullptr, &error);
  api().hash_table_unref(attrs);
  // FALSE without an error is the not-found answer: success.
  if (error) return unexpected(fail("remove the secret from", take(error)));
  return std::monostate{};
}

}  // namespace rudivedava::keychain
