/*
 * Gathers the host's memory, power and processor facts from kernel text files below a given root.
 * probe_host_facts passes each bounded read to a small parser, and a file that cannot be opened or
 * understood leaves its fact at the default instead of failing the probe. The separate switch_from
 * only interprets a raw setting.
 */
#include "efficiency/host.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace rudivedava::efficiency {

namespace {

// Bounded read of a small kernel-provided text file; nothing on failure.
std::optional<std::string> read_small(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with the fail bit set, which is normal here;
  // gcount tells how much arrived. Longer text is cut at 4096 bytes, so a key beyond that counts
  // as absent.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string_view first_line(std::string_view text) {
  auto end = text.find('\n');
  text = text.substr(0, end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// "MemTotal:       16318436 kB" -> bytes.
std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key) {
  std::size_t pos = 0;
  while (pos < meminfo.size()) {
    auto end = meminfo.find('\n', pos);
    std::string_view line = meminfo.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? meminfo.size() : end + 1;
    // The length test comes first so that the index of the colon is in range; the colon keeps a
    // key from matching a longer name that starts with it.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') {
      continue;
    }
    std::string_view rest = line.substr(key.size() + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    std::string_view unit(ptr, static_cast<std::size_t>(rest.data() + rest.size() - ptr));
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    std::uint64_t scale = unit == "kB" ? 1024 : (unit.empty() ? 1 : 0);
    // Scale 0 marks an unknown unit and has to be tested before the division. 16318436 kB passes
    // and gives 16710078464 bytes.
    if (scale == 0 || value > UINT64_MAX / scale) return std::nullopt;
    return value * scale;
  }
  return std::nullopt;
}

// A discharging battery is what provides the power. Batteries of
// peripherals (wireless mice, keyboards, headsets: scope "Device") never
// power the host.
bool discharging_battery(const std::filesystem::path& supplies) {
  std::error_code ec;
  std::filesystem::directory_iterator it(supplies, ec), end;
  // At most 256 entries are visited. A missing directory or a listing error ends the loop, and the
  // answer is then false.
  for (int guard = 0; !ec && it != end && guard < 256; it.increment(ec), ++guard) {
    auto type = read_small(it->path() / "type");
    if (!type || first_line(*type) != "Battery") continue;
    auto scope = read_small(it->path() / "scope");
    // A battery without a readable scope counts as the host's own.
    if (scope && first_line(*scope) == "Device") continue;
    auto status = read_small(it->path() / "status");
    if (status && first_line(*status) == "Discharging") return true;
  }
  return false;
}

}  // namespace

HostFacts probe_host_facts(const std::filesystem::path& root, long online_processors) {
  HostFacts facts;
  if (auto meminfo = read_small(root / "proc/meminfo")) {
    facts.memory_total = meminfo_bytes(*meminfo, "MemTotal");
    // Available memory is looked up only when the total was understood, so it does not appear
    // alone.
    if (facts.memory_total) facts.memory_available = meminfo_bytes(*meminfo, "MemAvailable");
  }
  facts.on_battery = discharging_battery(root / "sys/class/power_supply");
  if (auto profile = read_small(root / "sys/firmware/acpi/platform_profile")) {
    facts.low_power = first_line(*profile) == "low-power";
  }
  facts.cpu_cores = online_processors > 0 ? static_cast<std::uint32_t>(online_processors) : 1;
  return facts;
}

}  // namespace rudivedava::efficiency

namespace rudivedava::vtjpeg {

bool switch_from(std::optional<std::string_view> raw) { return !(raw && *raw == "0"); }

}  // namespace rudivedava::vtjpeg
