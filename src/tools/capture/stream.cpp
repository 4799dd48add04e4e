/*
 * Checks a request to stream a camera to a URL and, if the URL carries no secret, plans the
 * Forward command for it. The URL is normalised and split into its authority, then judged for
 * secrets before anything is written back to the call or into the messages. Most problems only add
 * an issue and let the check run on; an unresolved camera or a secret in the URL ends it before a
 * command is planned. Plan state changes last, and only for a step that passes.
 */
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "media/url.hpp"
#include "naming/namer.hpp"
#include "session_protocol/command.hpp"
#include "tools/capture/capture.hpp"
#include "tools/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::capture {

namespace {

struct Scheme {
  std::string_view prefix;
  bool encrypted;
};
constexpr std::array<Scheme, 5> kSchemes{
    {{"rtsp://", false}, {"rtsps://", true}, {"rtmp://", false}, {"rtmps://", true}, {"srt://", false}}};

// The pieces of a URL's authority, all views into the text.
struct Authority {
  std::size_t begin = 0;  // just after "://"
  std::size_t end = 0;
  std::optional<std::string_view> user_info;  // before the authority's last "@"
  std::string_view host;
};

// Splits at the last "@", so a password that itself contains "@" stays in user_info. An authority
// of a:b@c:554 gives user_info a:b and host c:554, port included. The views point into url, which
// must outlive the result; text without "://" gives nothing.
std::optional<Authority> authority_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Authority a;
  a.begin = sep + 3;
  const auto stop = url.find_first_of("/?#", a.begin);
  a.end = stop == std::string_view::npos ? url.size() : stop;
  const std::string_view authority = url.substr(a.begin, a.end - a.begin);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) {
    a.host = authority;
  } else {
    a.user_info = authority.substr(0, at);
    a.host = authority.substr(at + 1);
  }
  return a;
}

// Lowers only the scheme, since the prefix comparison is case-sensitive while a path or user name
// may depend on its case.
std::string normalise(std::string_view url) {
  std::string out(hint::trim_white_space(url));
  const auto sep = out.find("://");
  if (sep != std::string::npos) {
    for (std::size_t i = 0; i < sep; ++i) out[i] = sys::ascii_lower(out[i]);
  }
  return out;
}

}  // namespace

void check_stream(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Stream& args) {
  const auto camera = camera_step(ctx, state, checked, args.camera, false);
  if (!camera) return;
  if (const auto* info = known_camera(ctx, camera->id); info && ctx.families.describe(*info).capabilities.document_scanner) {
    checked.issue(issue_for_field(std::string("camera"),
                                  "Choose a video camera; a document scanner cannot stream video.",
                                  IssueCode::unsupported));
  }
  const VideoOutput video =
      check_video_output(ctx, state.forwarding, checked, camera->id, args.codec, args.fps, args.bitrate);

  const std::string url = normalise(args.url);
  const auto authority = authority_of(url);
  // A colon in the user info counts as a password, even with nothing after it.
  bool secret = authority && authority->user_info && authority->user_info->find(':') != std::string_view::npos;
  if (!secret) {
    // A bare user name is no secret: the redaction is judged without it.
    std::string probe = url;
    if (authority && authority->user_info) {
      probe = url.substr(0, authority->begin) + std::string(authority->host) + url.substr(authority->end);
    }
    // If redaction would alter the text, something in it, such as the path or query, is treated as
    // secret.
    secret = redact::for_output_text(probe) != probe;
  }
  const std::string redacted = redact::for_output_text(url);
  // The stored call gets the redacted form when there is a secret, so the original text is not
  // kept in its arguments.
  checked.call.args["url"] = secret ? redacted : url;

  const Scheme* scheme = nullptr;
  for (const auto& s : kSchemes) {
    // Each prefix ends in "://", so rtsp and rtsps cannot both match and the order of the table
    // does not matter.
    if (url.starts_with(s.prefix)) scheme = &s;
  }
  if (scheme == nullptr)
    checked.issue(issue_for_field(std::string("url"), "Enter an RTSP, RTMP or SRT destination URL."));
  if (secret)
    checked.issue(
        issue_for_field(std::string("url"), "Remove the password from the URL and enter it in Stream password."));
  try {
    media::validate_url(url, "Stream URL");
  } catch (const Error& e) {
    checked.issue(issue_for_field(std::string("url"), sentence(e.text())));
  }
  std::optional<std::uint64_t> duration_ms;
  // Without a duration, duration_ms stays empty; 1000 is the one-second minimum that the field's
  // help text promises.
  if (args.duration) duration_ms = duration_argument(checked, "duration", *args.duration, 1000);
  // Video sent to this computer's own address stays on it.
  checked.leaves_computer = !media::url_is_loopback(url);

  std::string host;
  // The host is taken from the redacted text because it goes into the warning and the summary.
  // Without a "://" the text after the last "@" is used, or all of it.
  if (const auto shown = authority_of(redacted)) {
    host = std::string(shown->host);
  } else {
    const auto at = redacted.rfind('@');
    host = at == std::string::npos ? redacted : redacted.substr(at + 1);
  }
  // With an unrecognised scheme nothing is said about encryption.
  const std::string_view unencrypted = scheme && !scheme->encrypted ? " Unencrypted." : "";
  // A listener makes FFmpeg a server that whoever reaches the port may
  // watch: the reviewer is told that, not a host the video goes to.
  const auto port = media::open_server_port(url);
  const std::string anyone = port ? fmt::format("anyone who can reach port {} of this computer", *port) : "";
  checked.issue(Issue{IssueCode::usage, Severity::warning, std::string("url"),
                      port ? fmt::format("Serves video to {}.{}", anyone, unencrypted)
                           : fmt::format("Sends video to {}.{}", host, unencrypted)});
  checked.summary =
      port ? fmt::format("Serves {} to {}.", camera->id, anyone) : fmt::format("Stream {} to {}.", camera->id, host);
  // Stops before op.output takes the full URL, so a secret does not enter a planned command. The
  // issue and summary are already recorded by now.
  if (secret) return;

  session::Forward op;
  op.output = url;
  op.codec = video.codec;
  op.encoder = "auto";
  op.fps = std::isfinite(video.fps) ? video.fps : 0;
  op.bitrate = video.bitrate;
  op.storage = ctx.policy;
  op.max_file_bytes = kRecordingLimitBytes;
  op.on_exists = naming::OnExists::number;
  op.duration_ms = duration_ms;
  checked.commands.emplace_back(exec::Op::StreamCommand{
      camera->target, exec::PlannedCommand::check(session::SessionCommand(std::move(op)), ctx.families)});
  // Later steps see this camera as forwarding by plan; its old entry in forwarding_ids is dropped.
  // A step that failed leaves the state as it was.
  if (checked.passes()) {
    state.forwarding.insert(camera->id);
    state.forwarding_ids.erase(camera->id);
    state.forwarding_planned.insert(camera->id);
  }
}

}  // namespace rudivedava::tools::capture
