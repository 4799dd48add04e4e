/*
 * Gathers views of the secret texts held by an Auth; they point into its own buffers, so they must
 * not outlive it or be used after it changes.
 */
#include "assistant/credentials/auth.hpp"

namespace rudivedava::assistant::credentials {

std::vector<std::string_view> Auth::secrets() const {
  std::vector<std::string_view> out;
  if (const auto* h = std::get_if<HeaderCredential>(&credential)) {
    const std::string_view v = h->value.view();
    out.push_back(v);
    // "Bearer abc" yields both the whole value and "abc".
    if (const auto space = v.find(' '); space != std::string_view::npos) out.push_back(v.substr(space + 1));
  } else if (const auto* a = std::get_if<AwsCredential>(&credential)) {
    out.push_back(a->credentials.access_key_id);
    out.push_back(a->credentials.secret_access_key.view());
    if (a->credentials.session_token) out.push_back(a->credentials.session_token->view());
  }
  return out;
}

}  // namespace rudivedava::assistant::credentials
