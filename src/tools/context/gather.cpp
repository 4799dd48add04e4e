/*
 * Builds the planning context in one pass: the host supplies the session, the sources supply the
 * rest, and small helpers shape each answer. Failures to read destinations, policy or storage use
 * are rethrown with words saying what was being read, and no context results. An unlisted encoder
 * set becomes a noted problem instead, and free space or a digest that cannot be had stays an
 * empty optional. The digest helper also serves the check of a new destination, so planned and
 * saved entries are digested alike.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>

#include "destination/destination.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "media/encoder.hpp"
#include "setup/setup.hpp"
#include "sys/sha256.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::context {

namespace fs = std::filesystem;

namespace {

// A clock set before 1970 gives 0, which keeps the time from being negative.
std::int64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// A key of the storage use that is missing or not an unsigned integer
// counts as 0.
std::uint64_t use_of(const json::Value& use, const char* key) {
  if (!use.is_object()) return 0;
  const auto it = use.find(key);
  if (it == use.end() || !it->is_number_integer()) return 0;
  // A signed number is tested as signed first, so 5 stays 5 and -1 becomes 0 instead of wrapping
  // to 18446744073709551615.
  return it->is_number_unsigned() || it->get<std::int64_t>() >= 0 ? it->get<std::uint64_t>() : 0;
}

}  // namespace

// The digest is taken before the document is moved from. The setup is shared and const, so copies
// of a context point to the same one.
SavedSetup SavedSetup::make(setup::Setup document) {
  SavedSetup saved;
  saved.digest = setup::digest(document);
  saved.setup = std::make_shared<const setup::Setup>(std::move(document));
  return saved;
}

// Starts from the unavailable form because that one creates the three standard families, then
// clears the problem. Names without a known family are dropped; the others keep their given order
// within the family.
MediaInfo MediaInfo::from_names(std::span<const std::string> names) {
  MediaInfo info = unavailable("");
  info.problem.reset();
  info.available = true;
  for (const auto& name : names) {
    if (auto family = media::encoder_family(name)) info.encoders[*family].push_back(name);
  }
  return info;
}

MediaInfo MediaInfo::unavailable(std::string problem) {
  MediaInfo info;
  info.problem = std::move(problem);
  // Indexing the map inserts an empty list, so the key exists even when no encoder is found.
  for (const char* family : {"av1", "h264", "hevc"}) info.encoders[family];
  return info;
}

// The last assignment overrides whatever the merge chose for a full store: with "stop" saved and
// "delete-oldest" requested, the result is "stop".
storage::StoragePolicy tightened_policy(const storage::StoragePolicy& saved, const storage::StoragePolicy& requested) {
  storage::StoragePolicy p = storage::effective_policy(requested, saved);
  // Deleting old captures is the user's saved choice alone: a request that
  // asks for it cannot override a saved "stop".
  p.on_full = saved.delete_oldest() ? "delete-oldest" : "stop";
  return p;
}

// The hash covers the exact text written here, so changing a key, its order or the fixed kind
// changes every digest and breaks comparison with ones taken earlier. A path that is not UTF-8
// cannot be written as JSON text faithfully, hence no digest.
std::optional<std::string> destination_digest(const destination::Destination& destination) {
  const std::string& path = destination.path.native();
  if (!utf8::is_valid(path)) return std::nullopt;
  std::string record;
  json::Writer w(record);
  w.begin_object().field("name", destination.name).field("kind", "folder").field("path", path).end_object();
  return sys::sha256_hex(record);
}

// Climbs until stat succeeds: for /a/b/c with only /a present it tries /a/b/c, /a/b and then /a.
// Whatever makes stat fail, not just a missing folder, moves it up one level.
std::optional<std::uint64_t> free_space(const fs::path& path) {
  fs::path at = path;
  while (!at.empty()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      struct statvfs vfs {};
      if (::statvfs(at.c_str(), &vfs) != 0) return std::nullopt;
      // Available blocks are counted in units of f_frsize; both are widened first so that the
      // product is computed in 64 bits.
      return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    }
    fs::path parent = at.parent_path();
    // The root is its own parent, so without this stop the loop would never end there.
    if (parent == at) break;
    at = std::move(parent);
  }
  return std::nullopt;
}

Context Context::gather(const ToolHost& host, fs::path capture_folder, const storage::StoragePolicy& requested,
                        RecordingDefaults defaults, Sources& sources) {
  Context ctx;
  ctx.now_ms = wall_ms();
  ctx.has_session = host.has_session();
  if (ctx.has_session) ctx.snapshot = host.snapshot();

  std::vector<destination::Destination> saved;
  try {
    saved = sources.destinations();
  } catch (const Error& e) {
    throw e.context("read saved destinations");
  }
  ctx.destinations.reserve(saved.size());
  // A missing drive or unknown free space is recorded on its own entry, so one unplugged disk does
  // not hide the other destinations.
  for (const auto& d : saved) {
    DestinationInfo info;
    info.name = d.name;
    info.digest = destination_digest(d);
    info.location = redact::home_path(d.path.native());
    info.free_bytes = sources.free_space(d.path);
    info.problem = sources.volume_problem(d.path);
    ctx.destinations.push_back(std::move(info));
  }

  storage::StoragePolicy configured;
  try {
    configured = sources.configured_policy();
  } catch (const Error& e) {
    throw e.context("read the storage policy");
  }
  ctx.policy = tightened_policy(configured, requested);

  json::Value use;
  try {
    use = sources.quota_status();
  } catch (const Error& e) {
    throw e.context("read storage use");
  }
  ctx.used_bytes = use_of(use, "allocated_bytes");
  ctx.reserved_bytes = use_of(use, "reserved_bytes");
  ctx.files = use_of(use, "files");

  ctx.free_bytes = sources.free_space(capture_folder);

  SetupsRead read = sources.setups();
  ctx.setups.reserve(read.setups.size());
  // Each document is moved out of the read result, which must not be used for its setups
  // afterwards.
  for (auto& s : read.setups) ctx.setups.push_back(SavedSetup::make(std::move(s)));
  ctx.setup_warning = std::move(read.warning);

  try {
    const std::vector<std::string> names = sources.encoder_names();
    ctx.media = MediaInfo::from_names(names);
  } catch (const Error& e) {
    ctx.media = MediaInfo::unavailable(e.text());
  }

  // Moved only now because the free space query above still needed the folder.
  ctx.capture_folder = std::move(capture_folder);
  ctx.recording_defaults = std::move(defaults);
  ctx.requested_policy = requested;
  ctx.zone = Zone::local();
  ctx.families = sources.families();
  return ctx;
}

}  // namespace rudivedava::tools::context
