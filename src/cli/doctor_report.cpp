/*
 * Gathers the facts of the `doctor` command into one JSON document: build, features, encoder
 * probes, directories, network interfaces and update state. An encoder that cannot be used is
 * recorded with its reason and does not end the report. doctor_result wraps the document and then
 * derives the findings from it, so the document must be complete before finish runs.
 */
#include "cli/doctor_report.hpp"
#include "runtime/identity.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>

#include "accel/helper.hpp"
#include "assistant/provider/catalogue.hpp"
#include "doctor/doctor.hpp"
#include "nvjpeg/nvjpeg.hpp"
#include "runtime/threads.hpp"
#include "scanner/scanner.hpp"
#include "shared_memory/ring.hpp"
#include "statefile/statefile.hpp"
#include "updates/report.hpp"
#include "updates/settings.hpp"
#include "vajpeg/helper.hpp"
#include "vtjpeg/vtjpeg.hpp"

namespace rudivedava::cli {

namespace {

constexpr std::string_view kVersion = runtime::kVersion;
constexpr const char* kOs = "linux";
constexpr const char* kRuntimeText =
    "No Aravis, libusb or vendor SDK required. Native OS graphics/USB drivers required; NVIDIA CUDA and nvJPEG, and libva with a "
    "JPEG-capable driver, are used when installed; Apple silicon uses its JPEG engine through VideoToolbox. Document scanning uses "
    "installed platform scanner drivers (SANE scanimage on Linux).";
// Linux opens USB3 Vision cameras through usbfs device nodes, which udev
// rules must grant to the user.
constexpr const char* kUsbAccess = "usbfs device nodes (/dev/bus/usb) must be readable and writable by this user";

// Chosen when the program is built: it names the architecture compiled for and does not ask the
// running machine.
const char* arch_word() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string dotted(const sockaddr* a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  return text;
}

json::Value ipv4_interfaces() {
  json::Value out = json::Value::array();
  ifaddrs* list = nullptr;
  // A failed query gives an empty array, so the rest of the report is still made.
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // Entries without an address are legal in this list and must be skipped before the family is
    // read. An interface with two IPv4 addresses appears twice.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    json::Value entry = json::Value::object();
    entry["name"] = i->ifa_name != nullptr ? i->ifa_name : "";
    entry["ip"] = dotted(i->ifa_addr);
    entry["netmask"] = i->ifa_netmask != nullptr ? json::Value(dotted(i->ifa_netmask)) : json::Value("0.0.0.0");
    // The broadcast pointer shares its storage with the peer address of point-to-point links, so
    // the flag has to confirm which one it is.
    const bool has_broadcast = (i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr;
    entry["broadcast"] = has_broadcast ? json::Value(dotted(i->ifa_broadaddr)) : json::Value(nullptr);
    out.push_back(std::move(entry));
  }
  ::freeifaddrs(list);
  return out;
}

json::Value encoder_probe(const accel::HelperBackend& helper, runtime::Threads& threads) {
  json::Value v = json::Value::object();
  try {
    v["status"] = accel::probe(helper, threads);
    v["available"] = true;
  } catch (const std::exception& e) {
    // Starts again from an empty object, because the assignment that threw may already have
    // created the "status" key.
    v = json::Value::object();
    v["available"] = false;
    v["reason"] = error_text(e);
  }
  return v;
}

json::Value os_encoder_probe() {
  const char* env = std::getenv("RUDIVEDAVA_VIDEOTOOLBOX_JPEG");
  try {
    // Only the exact value "0" passes false to the probe; an unset variable or any other text
    // passes true.
    return json::Value{{"available", true}, {"formats", "color"}, {"status", vtjpeg::probe(env == nullptr || std::string_view(env) != "0")}};
  } catch (const std::exception& e) {
    return json::Value{{"available", false}, {"reason", error_text(e)}};
  }
}


}  // namespace

json::Value doctor_report() {
  json::Value interfaces = ipv4_interfaces();
  json::Value report = json::Value::object();
  report["version"] = std::string(kVersion);
  report["os"] = kOs;
  report["arch"] = arch_word();
  json::Value features = json::Value::object();
  for (const char* f : {"gui", "usb", "scanner", "opengl", "jpeg", "nvjpeg", "vaapi", "videotoolbox", "parquet", "embedded_web",
                        "hubs", "keychain"}) {
    features[f] = true;
  }
  report["features"] = std::move(features);
  report["scanners"] = scanner::doctor();

  json::Value jpeg = json::Value::object();
  {
    // The inner block ends the life of the probes' threads object as soon as the three encoders
    // have been tried, before the report goes on.
    runtime::Threads threads;
    jpeg["nvjpeg"] = encoder_probe(nvjpeg::NVJPEG, threads);
    jpeg["videotoolbox"] = os_encoder_probe();
    jpeg["vaapi"] = encoder_probe(vajpeg::VAAPI, threads);
  }
  jpeg["libjpeg_turbo"] = true;
  jpeg["quality"] = 90;
  report["jpeg"] = std::move(jpeg);

  // Linux keeps persistent stores apart from the runtime directory, which
  // is cleared at logout; RUDIVEDAVA_SESSION_DIR replaces both.
  report["runtime_directory"] = statefile::runtime_dir().string();
  report["state_directory"] = statefile::state_dir().string();
  auto cache = statefile::cache_dir();
  // The cache directory is optional, and null shows that there is none.
  report["cache_directory"] = cache ? json::Value(cache->string()) : json::Value(nullptr);
  report["ring_backing"] = std::string(shared_memory::backing());
  report["interfaces"] = std::move(interfaces);
  report["runtime"] = kRuntimeText;
  report["usb_access"] = kUsbAccess;
  // `features` was moved into the report above, so later entries must be added through the report
  // and not through the local variable.
  report["features"]["ai"] = true;
  report["features"]["updates"] = true;
  report["update_check"] = updates::report(updates::Settings::load(statefile::state_dir()), updates::policy());
  report["assistant"] = assistant::doctor();
  return report;
}

DoctorResult doctor_result(const efficiency::Decision& decided, media::Programs& programs) {
  doctor::HostReport host = doctor::HostReport::start();
  DoctorResult result{doctor_report(), std::string(kVersion), kOs, arch_word(), {}};
  // finish consumes the host report, which was started before the document was built, so it can be
  // called only once. The findings are empty until this line.
  result.findings = std::move(host).finish(result.document, decided, programs);
  return result;
}

}  // namespace rudivedava::cli
