#pragma once
// The program's source families for a benchmark that needs its process's:
// made once per run, as the process's owner makes them once. Targets that
// include this link rudivedava_sources.

#include "camera/families.hpp"
#include "sources/sources.hpp"

namespace rdv_bench {

inline const rudivedava::camera::SourceFamilies& families() {
  static const rudivedava::camera::SourceFamilies made = rudivedava::sources::families();
  return made;
}

}  // namespace rdv_bench
