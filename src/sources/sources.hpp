#pragma once
// The program's registry of camera source families, assembled above every
// transport so that the camera layer itself depends on none of them.
//
// Adding a family: implement `camera::SourceFamily` in the transport's own
// module (as src/transport/gige/family.cpp does), with its facts (word,
// transport), what it knows of its selectors (`describe`: frame class,
// opening without discovery, permissions, label) and what its cameras can
// do (`describe` of a record: capabilities, sign-in address), so that no
// code outside the families reads selector prefixes or compares
// transports; add its transport word to `types::Transport`; add that
// module to DEPS
// in src/sources/CMakeLists.txt, and list it in `families()` in
// sources.cpp, in place of its `UnbuiltFamily` if it has one. A family that
// needs the private state directory (the hubs) gets it from the discovery
// request; the registry's default for it is given here
// (`storage::default_state_dir`). Keep a family unbuilt until it really
// finds and opens cameras.

#include <memory>

#include "camera/families.hpp"
#include "media/program.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::hubs::discovery {
class Cache;
}

namespace rudivedava::sources {

// A new registry of every family this build knows, in discovery order,
// whose facts carry the saved sign-in keys of the logins store and whose
// sources run the FFmpeg of `programs`. Built once by the process's owner
// and handed to the code that needs it. Threads that outlive an opening
// (a hub camera's frame pump) run on the owner's `threads`, and hub
// listings for discovery meet in the owner's `hub_listings`; both outlive
// the registry, and the cache outlives the threads' bodies.
camera::SourceFamilies families(std::shared_ptr<media::Programs> programs, runtime::Threads& threads,
                                hubs::discovery::Cache& hub_listings);

}  // namespace rudivedava::sources
