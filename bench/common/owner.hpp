#pragma once
// What a benchmark takes from its process's owner: the program's source
// families and a set of threads, each made once per run, as the owner makes
// them once. Targets that include this link rudivedava_sources and
// rudivedava_runtime.

#include <memory>

#include "camera/families.hpp"
#include "media/program.hpp"
#include "runtime/threads.hpp"
#include "sources/sources.hpp"

namespace rdv_bench {

// Its sources run FFmpeg programs of their own.
inline const rudivedava::camera::SourceFamilies& families() {
  static const rudivedava::camera::SourceFamilies made =
      rudivedava::sources::families(std::make_shared<rudivedava::media::Programs>());
  return made;
}

// Stopped at the run's exit.
inline rudivedava::runtime::Threads& threads() {
  static rudivedava::runtime::Threads made;
  return made;
}

}  // namespace rdv_bench
