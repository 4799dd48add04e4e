#pragma once
// The program's table of camera source families, assembled above every
// transport so that the camera layer itself depends on none of them.
//
// Adding a family: implement its interface from camera/families.hpp in the
// transport's own module (for example a `GigeFamily` in src/transport/gige),
// add that module to DEPS in src/sources/CMakeLists.txt, and set the
// matching member of the table in `families()` in sources.cpp. The hub
// family will also need the state directory (`storage::default_state_dir`).
// Leave a member null until its family really finds and opens cameras.

#include "camera/families.hpp"

namespace rudivedava::sources {

// Built once, on first use; shared by every caller for the life of the
// process.
const camera::SourceFamilies& families();

}  // namespace rudivedava::sources
