// Writes the manual page rudivedava(1) in roff into the file named by its
// first argument, dated by its second (YYYY-MM-DD).

#include <cstdio>
#include <string>

#include "cli/invocation.hpp"
#include "cli/man_page.hpp"
#include "cli/schema.hpp"

int main(int argc, char** argv) {
  using namespace rudivedava::cli;
  if (argc != 3) {
    std::fputs("usage: rudivedava_man_page OUTPUT.1 YYYY-MM-DD\n", stderr);
    return 2;
  }
  const std::string page = man_page::render(Cli::definition(), contract::document(), argv[2]);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(page.data(), 1, page.size(), out) != page.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
