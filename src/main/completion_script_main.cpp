// Writes the bash completion script into the C++ source named by its one
// argument, for the executable to print as it is.

#include <cstdio>
#include <string>

#include "cli/invocation.hpp"
#include "cli/completions.hpp"

int main(int argc, char** argv) {
  using namespace rudivedava::cli;
  if (argc != 2) {
    std::fputs("usage: rudivedava_completion_script OUTPUT.cpp\n", stderr);
    return 2;
  }
  const std::string script = completions::script(Shell::bash, Cli::definition());
  constexpr const char* kEnd = ")script\"";
  if (script.find(kEnd) != std::string::npos) {
    std::fputs("the script holds the end of the raw string that would carry it\n", stderr);
    return 1;
  }
  const std::string source = "#include \"main/completion_script.hpp\"\n\nnamespace rudivedava::app {\n\n"
                             "const std::string_view kBashCompletionScript = R\"script(" +
                             script + kEnd + ";\n\n}  // namespace rudivedava::app\n";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(source.data(), 1, source.size(), out) != source.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
