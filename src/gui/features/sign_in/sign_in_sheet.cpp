/*
 * Decides what the sign-in sheet may submit and how addresses are named, and runs the credential
 * store's work on background workers. The sheet's update code calls submit_allowed first, then
 * validate, and sends a connect only with the login that validate returns. The three jobs share
 * one pattern: the closure owns the sender, catches std::exception inside the worker, and sends an
 * answer on failure as well as on success.
 */
#include "gui/features/sign_in/sign_in_sheet.hpp"

#include <memory>

#include "error/error.hpp"
#include "gui/format/format.hpp"
#include "hint/unicode.hpp"
#include "logins/store/key.hpp"
#include "media/url.hpp"

namespace rudivedava::gui::features::sign_in {

bool submit_allowed(const Sheet& sheet) {
  if (sheet.signing_in || hint::trim_white_space(sheet.user).empty()) return false;
  // After a refusal, changing only the user name does not allow another submit; the password must
  // be edited, since submitting empties it.
  return !(sheet.error || sheet.saved_rejected) || sheet.password_edited;
}

Checked validate(std::string_view user, std::string_view password) {
  const std::string_view name = hint::trim_white_space(user);
  if (const auto fault = logins::credential_fault(name, password)) {
    switch (*fault) {
      // One fault covers both ends of the length range, so the trimmed name tells missing from too
      // long.
      case logins::CredentialFault::user_length: return {std::nullopt, name.empty() ? kUserMissing : kUserTooLong};
      case logins::CredentialFault::password_length: return {std::nullopt, kPasswordTooLong};
      case logins::CredentialFault::control_character: return {std::nullopt, kControlCharacters};
    }
  }
  return {logins::validate_credentials(name, password), {}};
}

// Redaction changes the text only when it finds something to hide, so any difference counts as a
// token.
bool carries_token(std::string_view address) { return media::redact_url(address) != address; }

std::string address_origin(std::string_view address) {
  const std::size_t scheme = address.find("://");
  const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  return std::string(address.substr(0, address.find('/', from)));
}

std::string camera_name(const camera::SourceFamilies& families, std::string_view address) {
  if (auto key = logins::try_key(address)) return logins::short_form(*key);
  return format::camera_label(families, media::redact_url(address));
}

std::string notice_name(std::string_view key) {
  std::string text = logins::short_form(key);
  if (const auto slash = text.find('/'); slash != std::string::npos) text.resize(slash);
  return text;
}

namespace {

constexpr const char* kWorker = "rudivedava-camera-sign-in";

std::string error_text(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->text();
  return e.what();
}

}  // namespace

void save(runtime::Threads& workers, logins::Logins store, std::string key, logins::Login login,
          jobs::OneShot<Reply>::Sender answer) {
  // The closure's captures are const; going through a shared_ptr lets the body still send and
  // wipe.
  auto sender = std::make_shared<jobs::OneShot<Reply>::Sender>(std::move(answer));
  // The job owns the only copy; it goes (zeroed) with the body, run or not.
  auto job = std::make_shared<logins::Login>(std::move(login));
  workers.start(kWorker, [sender, store = std::move(store), key = std::move(key), job](std::stop_token) {
    Saved reply{key, job->user, std::nullopt};
    try {
      store.save(key, *job);
    } catch (const std::exception& e) {
      reply.error = error_text(e);
    }
    // Reached after a failed save too, so the password is wiped before either answer goes out.
    logins::wipe(job->password);
    sender->send(std::move(reply));
  });
}

void forget(runtime::Threads& workers, logins::Logins store, std::string key, bool address_too,
            jobs::OneShot<Reply>::Sender answer) {
  auto sender = std::make_shared<jobs::OneShot<Reply>::Sender>(std::move(answer));
  workers.start(kWorker, [sender, store = std::move(store), key = std::move(key), address_too](std::stop_token) {
    Forgot reply{key, address_too, std::nullopt};
    try {
      store.forget(key);
    } catch (const std::exception& e) {
      reply.error = error_text(e);
    }
    sender->send(std::move(reply));
  });
}

void read_saved(runtime::Threads& workers, logins::Logins store,
                jobs::OneShot<std::map<std::string, std::string>>::Sender answer) {
  auto sender = std::make_shared<jobs::OneShot<std::map<std::string, std::string>>::Sender>(std::move(answer));
  workers.start(kWorker, [sender, store = std::move(store)](std::stop_token) {
    std::map<std::string, std::string> saved;
    try {
      // If two entries share an address, the later one's user name wins.
      for (auto& entry : logins::Logins::read(store.dir()).logins) saved[entry.address] = std::move(entry.user);
    } catch (const std::exception&) {
      // Drops entries gathered before the failure, so a partial list is not sent.
      saved.clear();
    }
    sender->send(std::move(saved));
  });
}

}  // namespace rudivedava::gui::features::sign_in
