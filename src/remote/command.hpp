#pragma once
// POST /api/command: one session operation from the browser, checked,
// submitted with the sender as actor, and its reply awaited for at most 30 s.

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "camera/selector.hpp"
#include "json/json.hpp"
#include "remote/http.hpp"
#include "remote/server.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::remote {

inline constexpr std::chrono::seconds kCommandWait{30};

struct CommandPolicy {
  bool allow_hubs = false;
  bool allow_saved_sign_ins = false;
  // Whether a sign-in is saved for the key; throws when the store cannot be
  // read. Defaults to the system sign-in store.
  std::function<bool(const std::string&)> is_saved;
};

session::SessionActor default_actor();

// The selector's facts with the cameras the snapshot knows.
camera::SelectorFacts selector_facts(const camera::SourceFamilies& families, const session::SessionSnapshot& snapshot,
                                     std::string_view selector);

// The checks read the session as the browser sees it (ids redacted);
// selector shapes are those the families accept.
Response handle_command(session::Client& session, const camera::SourceFamilies& families, const CommandPolicy& policy,
                        const Request& request,
                        const std::atomic<bool>& stopping, std::chrono::milliseconds wait = kCommandWait);

}  // namespace rudivedava::remote
