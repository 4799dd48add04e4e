#include "engine/output.hpp"

#include "error/error.hpp"
#include "naming/naming.hpp"

namespace rudivedava::engine {

void validate_output(std::string_view output) {
  bool control = false;
  for (char c : output) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  if (output.empty() || output.size() > 16384 || control) {
    throw Error("capture output needs a path without control characters (maximum 16384 bytes)");
  }
  if (output.find("://") != std::string_view::npos || output.starts_with("file:")) {
    throw Error("capture output must be a file or directory; use forward for a network stream");
  }
  naming::validate_template(output);
}

}  // namespace rudivedava::engine
