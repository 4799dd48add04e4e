#pragma once
// The provider connection test the command line and the window's settings
// run: one tool round trip with the provider's model (and with `vision` a
// generated red picture to name), never reaching a camera.

#include <string>
#include <string_view>

#include "assistant/agent/deps.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::agent {

// A connection test that passed.
struct ConnectionTest {
  std::string provider;  // the catalogue id
  std::string model;
  bool vision = false;   // the picture was named too
  std::string text;      // the model's last words
  std::string message;   // what passed, for people

  // {"message","model","provider","text","tool_round_trip","vision"} in
  // output form.
  json::Value to_json() const;
};

// Two requests when it passes; throws the first failure (a provider's
// refusal carries its ProviderError).
ConnectionTest run_connection_test(const Deps& deps, ProviderId provider, ProviderSettings settings, bool vision,
                                const Stop& stop);
// A word "red" in any case among the text's runs of ASCII letters.
bool mentions_red(std::string_view text);
// Whether the answer says the picture is red: it holds the word red, names
// no other colour, and negates nothing ("not red", "isn't red", "I cannot
// see images", "no image arrived"); "no other colour" is no negation.
bool says_red(std::string_view text);

}  // namespace rudivedava::assistant::agent
