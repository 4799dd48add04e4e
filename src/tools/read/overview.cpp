/*
 * Builds the JSON for the session overview, the camera list, the destinations and the storage
 * budget. The functions that answer a tool call are put together from smaller builders such as
 * camera_json and storage_json, so the same facts keep the same shape in different results. Nearly
 * everything is read from the gathered context. The exception is list_cameras, which may ask the
 * host for a new discovery and can share its outcome between calls through a cache in the options.
 */
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "auto/status.hpp"
#include "camera_profile/profile.hpp"
#include "media/url.hpp"
#include "session_protocol/replies.hpp"
#include "storage/policy.hpp"
#include "tools/camera.hpp"
#include "tools/data/read.hpp"
#include "tools/read/read.hpp"
#include "tools/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::read {

namespace {

json::Value text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

json::Value count_or_null(const std::optional<std::uint64_t>& n) {
  if (!n) return nullptr;
  return *n;
}

std::uint64_t active_jobs(const session::CameraSnapshot& camera) {
  std::uint64_t n = 0;
  for (const auto& j : camera.jobs) n += j.active() ? 1 : 0;
  return n;
}

// Gives the UTC offset in seconds and does not let a bad zone spoil the overview. A fixed offset
// of a full day (86,400 s) or more is reported as 0, and so is a failed lookup. Zones that are not
// fixed are asked for the offset at the context's current time, because it can change over the
// year.
std::int64_t overview_offset(const context::Context& ctx) {
  if (ctx.zone.is_fixed()) {
    const std::int64_t offset = ctx.zone.offset_seconds();
    return std::llabs(offset) >= 86'400 ? 0 : offset;
  }
  try {
    return ctx.zone.offset_at(ctx.now_ms);
  } catch (const std::exception&) {
    return 0;  // an instant past the calendar
  }
}

}  // namespace

// The sign comes from the original value and the digits from its magnitude, so -1800 gives
// "-00:30", where the hour alone would have lost the sign. An offset of 1,172 gives "+00:19:32".
std::string offset_text(std::int64_t offset_seconds) {
  const std::int64_t m = std::llabs(offset_seconds);
  std::string out = fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', m / 3600, m / 60 % 60);
  if (m % 60 != 0) out += fmt::format(":{:02}", m % 60);
  return out;
}

// Names are compared with case. camera.features must point to a list before this is called,
// because the loop dereferences it at once.
std::optional<json::Value> feature_value(const session::CameraSnapshot& camera, std::string_view name) {
  for (const auto& f : *camera.features) {
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

// Both forms share the members up to the early return, so the detailed form holds everything the
// brief one does. A new member placed above that return also shows up in the overview.
json::Value camera_json(const context::Context& ctx, const session::CameraSnapshot& camera, CameraForm form) {
  const auto& info = camera.info;
  json::Value o = json::Value::object();
  o["active_jobs"] = active_jobs(camera);
  o["auto"] = camera.auto_ ? auto_status_json(*camera.auto_) : json::Value(nullptr);
  o["fps"] = rounded(camera.fps, 1);
  o["id"] = info.id;
  camera_profile::write_kind_field(o, info.profile.kind);
  // The error text is shortened so that one long message cannot swell the listing.
  o["last_error"] = camera.last_error ? json::Value(shorten(*camera.last_error, 300)) : json::Value(nullptr);
  o["name"] = camera_name(ctx.families, ctx.snapshot, info);
  auto recording = forwarding_value(ctx, camera);
  o["recording"] = recording ? std::move(*recording) : json::Value(nullptr);
  // scanner and webcam are written when true and left out otherwise, so readers must take a
  // missing key as no.
  if (ctx.families.describe(info).capabilities.document_scanner) o["scanner"] = true;
  o["streaming"] = camera.streaming;
  o["transport"] = std::string(info.transport.display());
  if (info.address && media::is_host_camera(*info.address)) o["webcam"] = true;
  // The feature lookups below are linear searches, and the brief form skips them.
  if (form == CameraForm::brief) return o;

  o["address"] = text_or_null(info.address);
  o["dropped"] = camera.dropped;
  o["frames"] = camera.frames;
  o["lost"] = camera.lost;
  o["model"] = info.model;
  auto pixel_format = feature_value(camera, "PixelFormat");
  o["pixel_format"] = pixel_format ? std::move(*pixel_format) : json::Value(nullptr);
  o["preview_skipped"] = camera.preview_skipped;
  o["serial"] = info.serial;
  const auto width = feature_value(camera, "Width");
  const auto height = feature_value(camera, "Height");
  // Built from two separate features, for example 1920 and 1080 as "1920x1080". If either has no
  // value the key is left out, since half a size would mislead.
  if (width && height) o["size"] = json::dump(*width) + "x" + json::dump(*height);
  o["undo"] = text_or_null(camera.history.undo);
  o["vendor"] = info.vendor;
  return o;
}

json::Value discovered_json(const context::Context& ctx, const std::vector<types::CameraInfo>& devices,
                            bool include_simulated) {
  json::Value out = json::Value::array();
  for (const auto& d : devices) {
    // A connected device is already listed among the cameras, so it is dropped here to avoid
    // showing it twice.
    if (connected_device(ctx.snapshot, d) != nullptr) continue;
    // Simulated devices are filtered here as well as in the search, because the list may come from
    // a cached search or a snapshot that includes them.
    if (!include_simulated && ctx.families.describe(d).capabilities.simulated) continue;
    json::Value o = json::Value::object();
    o["address"] = text_or_null(d.address);
    o["id"] = d.id;
    camera_profile::write_kind_field(o, d.profile.kind);
    o["name"] = d.model;
    o["serial"] = d.serial;
    o["transport"] = std::string(d.transport.display());
    o["vendor"] = d.vendor;
    if (media::is_host_camera(d.id)) o["webcam"] = true;
    out.push_back(std::move(o));
  }
  return out;
}

// ---- storage and destinations --------------------------------------------------

json::Value default_folder_json(const context::Context& ctx) {
  return json::Value{{"free_bytes", count_or_null(ctx.free_bytes)},
                     {"location", redact::home_path(ctx.capture_folder.native())},
                     {"note", "A null destination saves here."}};
}

json::Value destinations_json(const std::vector<context::DestinationInfo>& destinations) {
  json::Value out = json::Value::array();
  for (const auto& d : destinations) {
    out.push_back(json::Value{{"free_bytes", count_or_null(d.free_bytes)},
                              {"host", text_or_null(d.host)},
                              {"insecure", d.insecure},
                              {"kind", d.kind},
                              {"location", d.location},
                              {"name", d.name},
                              {"problem", text_or_null(d.problem)},
                              {"remote", d.remote}});
  }
  return out;
}

json::Value storage_json(const context::Context& ctx) {
  const auto& p = ctx.policy;
  // The values are unsigned, so going over budget must be caught before subtracting: 12 used of 10
  // gives 0 left, not a number near the 64-bit maximum. The file count below is guarded the same
  // way.
  const std::uint64_t left = ctx.used_bytes > p.max_bytes ? 0 : p.max_bytes - ctx.used_bytes;
  const std::uint64_t free_files = ctx.files > p.max_files ? 0 : p.max_files - ctx.files;
  std::string summary = fmt::format("{} used and {} reserved of a {} budget, so {} is left", format_bytes(ctx.used_bytes),
                                    format_bytes(ctx.reserved_bytes), format_bytes(p.max_bytes), format_bytes(left));
  // Free disk space may be unknown; the summary then leaves it out, while free_disk_bytes reads
  // null.
  if (ctx.free_bytes) summary += fmt::format("; {} free on disk", format_bytes(*ctx.free_bytes));
  summary += ".";
  // free_bytes here means what is left of the budget, and the disk's own free space is in
  // free_disk_bytes. In default_folder_json and destinations_json the same key free_bytes carries
  // the measured free space, so the two must not be mixed up.
  return json::Value{{"budget", storage::policy_json(p)},
                     {"files", ctx.files},
                     {"free_bytes", left},
                     {"free_disk_bytes", count_or_null(ctx.free_bytes)},
                     {"free_files", free_files},
                     {"reserved_bytes", ctx.reserved_bytes},
                     {"summary", summary},
                     {"used_bytes", ctx.used_bytes},
                     {"when_full", p.on_full == "delete-oldest" ? "The oldest captures are deleted permanently to make room."
                                                                : "New captures and recordings stop."}};
}

ReadOutput list_destinations(const context::Context& ctx) {
  return {json::Value{{"default", default_folder_json(ctx)}, {"destinations", destinations_json(ctx.destinations)}}, {}};
}

ReadOutput get_storage(const context::Context& ctx) {
  json::Value v = storage_json(ctx);
  // The capture folder is added here and not in storage_json, because the overview already shows
  // it under default_folder.
  v["capture_folder"] = redact::home_path(ctx.capture_folder.native());
  return {std::move(v), {}};
}

// ---- overview ----------------------------------------------------------------------

ReadOutput get_overview(const context::Context& ctx, bool output_form) {
  json::Value o = json::Value::object();
  // local and offset may be negative or fall back, but unix_ms is unsigned, so a time before 1970
  // is raised to 0 before the cast.
  o["now"] = json::Value{{"local", ctx.zone.rfc3339(ctx.now_ms)},
                         {"offset", offset_text(overview_offset(ctx))},
                         {"unix_ms", static_cast<std::uint64_t>(std::max<std::int64_t>(ctx.now_ms, 0))}};
  o["session"] = ctx.has_session;
  json::Value cameras = json::Value::array();
  for (const auto& c : ctx.snapshot.cameras) cameras.push_back(camera_json(ctx, c, CameraForm::brief));
  o["cameras"] = std::move(cameras);
  // Uses the devices already in the snapshot and starts no search. Passing true keeps simulated
  // ones in the overview.
  o["discovered"] = discovered_json(ctx, ctx.snapshot.devices, true);
  o["destinations"] = destinations_json(ctx.destinations);
  o["default_folder"] = default_folder_json(ctx);
  o["storage"] = storage_json(ctx);
  o["recording_defaults"] = json::Value{{"bitrate", ctx.recording_defaults.bitrate},
                                        {"codec", ctx.recording_defaults.codec},
                                        {"fps", ctx.recording_defaults.fps}};
  json::Value encoders = json::Value::object();
  for (const auto& [family, names] : ctx.media.encoders) encoders[family] = names;
  o["ffmpeg"] = json::Value{{"available", ctx.media.available}, {"encoders", std::move(encoders)},
                            {"problem", text_or_null(ctx.media.problem)}};
  o["data"] = data::metadata(ctx, output_form);
  if (!ctx.has_session) {
    o["note"] =
        "No session is running, so no cameras are connected. Open `rudivedava gui` or `rudivedava serve --name NAME` to "
        "use cameras.";
  }
  return {std::move(o), {}};
}

// ---- camera listing ------------------------------------------------------------------

Outcome<ReadOutput> list_cameras(const context::ToolHost& host, const context::Context& ctx, const ReadOptions& options,
                                 bool discover, bool include_simulated) {
  // Filled either from the snapshot or from a discovery reply, then filtered by discovered_json at
  // the end. It stays empty if the reply cannot be read.
  std::vector<types::CameraInfo> devices;
  json::Value discovery;
  if (!discover) {
    devices = ctx.snapshot.devices;
    discovery = json::Value{{"note", "From the last discovery; pass discover true to search again."}, {"ran", false}};
  } else {
    // Asked of the host and not of ctx.has_session, since the search is about to go through the
    // host.
    if (!host.has_session()) {
      return unexpected(std::vector<Issue>{issue_for_field("discover", "Open a session to discover cameras.")});
    }
    const auto failed = [&](const Error& e) {
      return std::vector<Issue>{Issue::failed(e, json::Value::array(), options.output_form)};
    };
    json::Value reply;
    bool reused = false;
    // Without a cache the search runs on each call and can be limited to the kind of device this
    // caller wants.
    if (!options.discovery) {
      try {
        reply = host.execute(std::nullopt, session::SessionCommand(session::Discover{3000, include_simulated}));
      } catch (const Error& e) {
        return unexpected(failed(e));
      }
    } else {
      auto& cache = *options.discovery;
      // The lock is held during the search itself. A second caller waits here and then finds done
      // or failed, so two calls sharing the cache do not search at the same time.
      std::lock_guard lock(cache.mutex);
      switch (cache.state) {
        case DiscoveryCache::State::not_run:
          try {
            // Simulators included, so the reply serves later calls of either kind.
            cache.reply = host.execute(std::nullopt, session::SessionCommand(session::Discover{3000, true}));
            // Set after the reply is stored, so done always comes with a reply to read.
            cache.state = DiscoveryCache::State::done;
          } catch (const Error& e) {
            // A failure is remembered too. Later calls with this cache get the same error back and
            // do not try again.
            cache.failure = e;
            cache.state = DiscoveryCache::State::failed;
            return unexpected(failed(e));
          }
          reply = cache.reply;
          break;
        case DiscoveryCache::State::done:
          reply = cache.reply;
          // Marks a result that an earlier call obtained, which the discovery note then tells the
          // reader.
          reused = true;
          break;
        case DiscoveryCache::State::failed:
          return unexpected(failed(*cache.failure));
      }
    }
    // A reply that does not read as the session's record lists nothing and
    // carries no warnings; one that leaves its warnings out says null.
    json::Value warnings = nullptr;
    if (auto found = session::reply_if<session::DiscoverReply>(reply)) {
      devices = std::move(found->devices);
      if (reply.contains("warnings")) warnings = found->warnings;
    }
    if (reused) {
      discovery = json::Value{{"note", "Discovery already ran for this request; this is its result."},
                              {"ran", true},
                              {"reused", true},
                              {"warnings", std::move(warnings)}};
    } else {
      discovery = json::Value{{"ran", true}, {"reused", false}, {"warnings", std::move(warnings)}};
    }
  }
  json::Value cameras = json::Value::array();
  // These cameras come from the context gathered before the search, so a discovery does not alter
  // this part.
  for (const auto& c : ctx.snapshot.cameras) cameras.push_back(camera_json(ctx, c, CameraForm::detailed));
  return ReadOutput{json::Value{{"cameras", std::move(cameras)},
                                {"discovered", discovered_json(ctx, devices, include_simulated)},
                                {"discovery", std::move(discovery)}},
                    {}};
}

}  // namespace rudivedava::tools::read
