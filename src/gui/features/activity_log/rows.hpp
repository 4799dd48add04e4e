#pragma once
// What one activity record reads as in the activity panel: its look, its
// title and the description behind its mark, and who asked for it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "session_protocol/activity.hpp"

namespace rudivedava::gui::features::activity_log {

// How a record's mark and title look: an attached job's status decides
// ("pending" queued, "running" running, "failed" failed, any other done),
// else the record's state.
enum class Look : std::uint8_t { queued, running, done, failed };
Look look_of(const session::activity::SessionActivity& a);

// "{name} [{id}]": a name of 25 or more characters cut to 24 and "…", an
// id of 25 or more bytes shown as "…" and its last 8 bytes.
std::string ellipsize(const session::activity::SessionActivity& a);

// Who this window is: the actor it sends as, the assistant tasks it
// started, and the actor its own process started with (the command line
// that opened it connects its camera as that process). Their records are
// the window's own.
struct Own {
  std::string_view actor_id;
  const std::set<std::string>* agents = nullptr;
  std::string_view launch_id;
  bool owns(std::string_view id) const {
    return id == actor_id || (!launch_id.empty() && id == launch_id) || (agents && agents->count(std::string(id)));
  }
};

// The camera as rows show it: the known camera's text, else its id with
// any sign-in part and query hidden.
std::string shown_camera(const std::string& camera, const std::optional<std::string>& known);

// The text with every occurrence of the camera's raw id replaced by its
// redacted form, and the sign-in part of any other address it quotes
// ("rtsp://user:pw@host") replaced by "[redacted]": a label or detail may
// quote an address with a password in it.
std::string hide_camera_secret(std::string text, const std::optional<std::string>& camera);

// The row's title: the label with the camera (its id as the last word
// traded for the camera text, kept when a word names it, else appended),
// the status unless it simply succeeded, and who asked unless the window
// did: "AI agent {name} [{id}] · …" for an agent, "{name} [{id}] · …" for
// another person.
std::string row_title(const session::activity::SessionActivity& a, const std::string& camera_text, const Own& own);

// What the mark's tooltip reads: "{name} [{id}] · {Human|AI agent} ·
// {status}[ · {camera}] · {label}".
std::string row_description(const session::activity::SessionActivity& a);

// Whether the detail line shows: a single-file capture whose detail is
// that file, already at the end of the label, leaves it out.
bool shows_detail(const session::activity::SessionActivity& a);

}  // namespace rudivedava::gui::features::activity_log
