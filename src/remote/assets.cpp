/*
 * Builds the web client's files into the program and hands them out as a table of names and
 * contents. The assembler block places the bytes, the extern declarations make its symbols visible
 * to C++, and embedded_assets pairs each with a file name.
 */
#include "remote/http.hpp"

// The built browser client, copied byte for byte into the program's
// read-only data. Each file has a start and an end symbol.
#define RDV_ASSET(symbol, file)                                  \
  ".section .rodata\n"                                           \
  ".balign 16\n"                                                 \
  ".global " #symbol "_start\n" #symbol "_start:\n"              \
  ".incbin \"" RDV_WEB_DIST "/" file "\"\n"                      \
  ".global " #symbol "_end\n" #symbol "_end:\n"                  \
  ".byte 0\n"                                                    \
  ".previous\n"

// The files are read while this source is assembled, so they must already exist under
// RDV_WEB_DIST.
__asm__(RDV_ASSET(rdv_web_bootstrap, "bootstrap.js") RDV_ASSET(rdv_web_loader, "rudivedava_web.js")
            RDV_ASSET(rdv_web_wasm, "rudivedava_web_bg.wasm") RDV_ASSET(rdv_web_index, "index.html")
                RDV_ASSET(rdv_web_style, "style.css"));

extern "C" {
// Declared as arrays so that the name is the address of the first byte; a pointer would read file
// contents as an address.
extern const char rdv_web_bootstrap_start[], rdv_web_bootstrap_end[];
extern const char rdv_web_loader_start[], rdv_web_loader_end[];
extern const char rdv_web_wasm_start[], rdv_web_wasm_end[];
extern const char rdv_web_index_start[], rdv_web_index_end[];
extern const char rdv_web_style_start[], rdv_web_style_end[];
}

namespace rudivedava::remote {

namespace {
std::string_view bytes(const char* start, const char* end) {
  // The end symbol stands before the extra zero byte, so that byte is not counted.
  return {start, static_cast<std::size_t>(end - start)};
}
}  // namespace

std::span<const Asset> embedded_assets() {
  // Static, so the returned span stays valid for the whole run.
  static const Asset table[] = {
      {"bootstrap.js", bytes(rdv_web_bootstrap_start, rdv_web_bootstrap_end)},
      {"rudivedava_web.js", bytes(rdv_web_loader_start, rdv_web_loader_end)},
      {"rudivedava_web_bg.wasm", bytes(rdv_web_wasm_start, rdv_web_wasm_end)},
      {"index.html", bytes(rdv_web_index_start, rdv_web_index_end)},
      {"style.css", bytes(rdv_web_style_start, rdv_web_style_end)},
  };
  return table;
}

}  // namespace rudivedava::remote
