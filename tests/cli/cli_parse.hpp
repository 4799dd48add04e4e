#pragma once
// A command line parsed by the program's own grammar, no environment, with
// the test process's owner attached as run attaches the command's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/invocation.hpp"
#include "app/services.hpp"

namespace rudivedava::cli {

inline Invocation parsed(const std::vector<std::string>& args) {
  static const CommandDef def = Cli::definition();
  static app::Services services;
  auto out = parse(def, args, [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  if (auto* e = std::get_if<ParseError>(&out)) {
    ADD_FAILURE() << e->render();
    return Invocation({}, services);
  }
  return Invocation(Cli::from_parsed(std::get<Matches>(out)), services);
}

}  // namespace rudivedava::cli
