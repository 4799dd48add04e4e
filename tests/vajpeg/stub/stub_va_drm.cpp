// A stand-in libva-drm: any open descriptor gives the one display.
#include <cstdlib>

namespace {
int display;
}

extern "C" void* vaGetDisplayDRM(int fd) {
  if (fd < 0 || std::getenv("STUB_VA_NO_DISPLAY")) return nullptr;
  return &display;
}
