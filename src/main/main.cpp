/*
 * Hands the arguments, program name included, to main_entry and returns its status.
 */
#include <string>
#include <vector>

#include "main/entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return rudivedava::app::main_entry(args);
}
