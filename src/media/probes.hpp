#pragma once
// Capability answers about one FFmpeg build on this host, kept in memory
// per process and in probes.json for the rest of the host's boot.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/program.hpp"

namespace rudivedava::media {

struct Found {
  bool works = false;
  std::uint64_t at_ms = 0;
  bool operator==(const Found&) const = default;
};

struct Probes {
  std::string boot;
  std::optional<std::string> listing;
  std::map<std::string, Found> encoders;
  std::optional<Found> hwaccel;
  bool operator==(const Probes&) const = default;
};

inline constexpr std::uint64_t kFailureTrustMs = 300000;

// A success is trusted for the boot, a failure for five minutes.
bool trusted(const Found& found, std::uint64_t now_ms);

// The host's boot key (/proc/sys/kernel/random/boot_id); none when unreadable.
const std::optional<std::string>& boot_key();

std::string serialize_probes(const Probes& probes);
// Throws when the text is not this record.
Probes parse_probes(std::string_view text);

Probes load_probes(const Executable& exe);
// Merges the file into probes (which keeps the result) and writes it.
// Called with the probe lock held; reports nothing.
void save_probes(const Executable& exe, Probes& probes);

// Runs fn on the process-wide record of the program under the probe lock,
// loading it from disk on first use.
void with_probes(const Executable& exe, const std::function<void(Probes&)>& fn);

std::string encoder_listing(const Executable& exe);

// The demuxers a local media file may be read with, comma-separated: every
// one the listing (`ffmpeg -demuxers`) names except those whose input is a
// list of other files or addresses (playlists, concat lists, manifests).
std::string parse_local_file_formats(std::string_view demuxer_listing);
// The same for this program, listed once per process; a program that lists
// none gets the common containers.
std::string local_file_formats(const Executable& exe);
std::vector<std::string> parse_encoder_names(std::string_view listing);
std::shared_ptr<const std::vector<std::string>> encoder_names(Programs* programs);
bool test_encode(const Executable& exe, std::string_view encoder, bool rgb, std::uint32_t width,
                 std::uint32_t height);
bool encoder_works(const Executable& exe, std::string_view encoder, std::uint32_t width, std::uint32_t height);
bool is_gstreamer_encoder(std::string_view encoder);
// No GStreamer run is made here: the answer is "unavailable" until a
// positive record exists.
bool gstreamer_encoder_works(const Executable& exe, std::string_view encoder);
// The listing line whose second field is the encoder, if any.
std::optional<std::string> listing_line(std::string_view listing, std::string_view encoder);
// Records an answer for a key and saves it.
void record_probe(const Executable& exe, const std::string& key, bool works);

// Forgets in-memory answers (tests start from a clean process state).
void reset_probe_cache();

}  // namespace rudivedava::media
