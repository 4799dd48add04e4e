#pragma once
// What the stand-in VA-API driver counts, for tests to read back.

extern "C" {
struct StubVaStats {
  unsigned surface_width;
  unsigned surface_height;
  unsigned surfaces_created;
  unsigned buffers_rendered;
  unsigned put_images;
  unsigned live_objects;  // surfaces, contexts, buffers, configs and images not yet destroyed
  unsigned last_config_attribs;
  unsigned terminated;
};
StubVaStats* stub_va_stats();
}
