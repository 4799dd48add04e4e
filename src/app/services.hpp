#pragma once
// The one owner of a process's shared parts: the FFmpeg programs, the
// source families, built once on them, the resource limits and host
// sample, the storage ledgers read last, the assistant's Google tokens and
// vision answers, the JPEG hardware encoders, and the
// settings and threads of the process. `main` makes one for
// a command and one for the camera worker mode; tests make as many as they
// like, and two of them share nothing. Code below takes the owner, or the
// one part it needs, through its constructor; nothing reaches for a copy
// of its own.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "accel/accelerator.hpp"
#include "camera/families.hpp"
#include "efficiency/efficiency.hpp"
#include "efficiency/host.hpp"
#include "media/program.hpp"
#include "resources/limits.hpp"
#include "runtime/process.hpp"
#include "storage/manager.hpp"

namespace rudivedava::hubs::discovery {
class Cache;
}
namespace rudivedava::assistant::credentials {
struct TokenCache;
}
namespace rudivedava::assistant::vision {
class VisionCache;
}

namespace rudivedava::app {

class Services {
 public:
  // The program's own: every family this build knows, the host probed and
  // the environment read now. The saved resource limits and the host's
  // pressure reach the settings at once and then about once a second, on
  // a thread of the process, so that conversions and encoders started
  // later follow a change made here or by another process.
  explicit Services(std::chrono::milliseconds stop_bound = std::chrono::seconds(5));
  // Given families and host, for tests and tools; the programs are its own.
  // The settings keep what the caller sets (no resource limits applied).
  Services(camera::SourceFamilies families, efficiency::HostFacts host, std::optional<efficiency::Mode> environment,
           std::chrono::milliseconds stop_bound = std::chrono::seconds(5));
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  const camera::SourceFamilies& families() const { return families_; }
  const std::shared_ptr<media::Programs>& programs() const { return programs_; }
  runtime::Process& process() { return process_; }
  runtime::Settings& settings() { return process_.settings(); }
  runtime::Threads& threads() { return process_.threads(); }
  resources::Monitor& resources() { return resources_; }
  // The storage ledgers this process read last, so that an open finding
  // the files unchanged need not read them again.
  storage::Ledgers& ledgers() { return ledgers_; }
  // Google access tokens the assistant was given, kept until they expire.
  assistant::credentials::TokenCache& google_tokens() { return *google_tokens_; }
  // Which models take images, as their providers answered.
  const std::shared_ptr<assistant::vision::VisionCache>& vision_answers() const { return vision_answers_; }
  // The JPEG hardware encoders (nvJPEG, VA-API) every captured JPEG is
  // offered to: each backend's presence is checked and its helper started
  // on its first frame, then kept for the life of this owner.
  accel::Accelerators& accelerators() { return accelerators_; }

 private:
  // Applies the limits in force and the pressure until stopped.
  void follow_resources(std::stop_token stop);

  std::shared_ptr<media::Programs> programs_;
  // Saved hubs' camera lists for discovery; their listing threads run on
  // the process's threads, which stop before it goes.
  std::unique_ptr<hubs::discovery::Cache> hub_listings_;
  camera::SourceFamilies families_;
  resources::Monitor resources_;
  storage::Ledgers ledgers_;
  std::unique_ptr<assistant::credentials::TokenCache> google_tokens_;
  std::shared_ptr<assistant::vision::VisionCache> vision_answers_;
  // Last but one: its threads stop, and may use the parts above, before those go.
  runtime::Process process_;
  // After the threads its helpers' start, idle watch and reaping run on: it
  // goes first, stopping its helpers, and the threads then finish the
  // reaping before they stop.
  accel::Accelerators accelerators_;
};

}  // namespace rudivedava::app
