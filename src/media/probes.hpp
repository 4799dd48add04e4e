#pragma once
// Capability answers about one FFmpeg build on this host, kept in the
// memory of the programs' owner and in probes.json for the rest of the
// host's boot.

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

// What one owner of programs has learned of them: the probe record of
// each program, its local-file demuxers, and the encoder names (or the
// failure to list them). Every Executable the owner hands out points to it.
std::shared_ptr<ProbeMemory> new_probe_memory();

// Runs fn on the owner's record of the program under its probe lock,
// loading it from disk on first use.
void with_probes(const Executable& exe, const std::function<void(Probes&)>& fn);

std::string encoder_listing(const Executable& exe);

// The demuxers a local media file may be read with, comma-separated: every
// one the listing (`ffmpeg -demuxers`) names except those whose input is a
// list of other files or addresses (playlists, concat lists, manifests).
std::string parse_local_file_formats(std::string_view demuxer_listing);
// The same for this program, listed once per owner; a program that lists
// none gets the common containers.
std::string local_file_formats(const Executable& exe);
std::vector<std::string> parse_encoder_names(std::string_view listing);
// The encoders the owner's program lists, once per owner; a failure is
// given again for a minute without a new run. None: an owner for this call.
std::shared_ptr<const std::vector<std::string>> encoder_names(Programs& programs);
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

}  // namespace rudivedava::media
