#include "remote/http.hpp"

namespace rudivedava::remote {

// The browser client's build output joins this table once web-client/ is
// part of the build; until then the server answers 404 "web asset not
// found" for the client's files unless `serve --web-dir` names a folder.
std::span<const Asset> embedded_assets() { return {}; }

}  // namespace rudivedava::remote
