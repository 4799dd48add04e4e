#include <gtest/gtest.h>

#include "cli/invocation.hpp"
#include "cli/usage_error.hpp"

namespace rudivedava::cli {
namespace {

ParseError parse_error(const std::vector<std::string>& args) {
  static const CommandDef def = Cli::definition();
  auto out = parse(def, args, [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_TRUE(std::holds_alternative<ParseError>(out)) << "parsed without error";
  return std::holds_alternative<ParseError>(out) ? std::get<ParseError>(out) : ParseError{};
}

TEST(UsageDocument, DetailsHoldOnlyWhatTheErrorHas) {
  struct Case {
    std::vector<std::string> args;
    std::string document;
  };
  const Case cases[] = {
      {{"capture"},
       R"({"error":{"code":"usage","details":{"invalid":"--output <OUTPUT>","kind":"missing_required_argument",)"
       R"("usage":"rudivedava capture [OPTIONS] --output <OUTPUT>"},)"
       R"("message":"the following required arguments were not provided:"},"ok":false,"version":1})"},
      {{"capture", "-o", "x", "-f", "pgn"},
       R"({"error":{"code":"usage","details":{"invalid":"pgn","kind":"invalid_value","suggestions":["pgm"],)"
       R"("usage":"rudivedava capture [OPTIONS] --output <OUTPUT>","valid_values":["png","jpeg","raw","pgm","ppm"]},)"
       R"("message":"invalid value 'pgn' for '--format <FORMAT>'"},"ok":false,"version":1})"},
      {{"--timeout-ms", "x"},
       R"({"error":{"code":"usage","details":{"invalid":"x","kind":"value_validation","usage":"rudivedava [OPTIONS] [COMMAND]"},)"
       R"("message":"invalid value 'x' for '--timeout-ms <TIMEOUT_MS>': invalid digit found in string"},"ok":false,"version":1})"},
      {{"jobs", "extra"},
       R"({"error":{"code":"usage","details":{"invalid":"extra","kind":"unknown_argument","usage":"rudivedava jobs [OPTIONS]"},)"
       R"("message":"unexpected argument 'extra' found"},"ok":false,"version":1})"},
      {{"setup", "--json"},
       R"({"error":{"code":"usage","details":{"kind":"missing_subcommand","usage":"rudivedava setup [OPTIONS] <COMMAND>",)"
       R"("valid_values":["save","list","show","diff","apply","delete","import"]},)"
       R"("message":"'rudivedava setup' requires a subcommand but one was not provided"},"ok":false,"version":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump(clap_error_envelope(parse_error(c.args))), c.document) << c.args.front();
  }
  // A group given alone: the first line of its help is the message.
  json::Value alone = clap_error_envelope(parse_error({"setup"}));
  EXPECT_EQ(alone["error"]["details"]["kind"], "display_help_on_missing_argument_or_subcommand");
  EXPECT_EQ(alone["error"]["message"],
            "Save a tuned camera's settings by name and restore them later, with a preview of what changes");
}

TEST(UsageDocument, SuggestionsComeLastFoundFirstAndUsageLosesItsPrefix) {
  ParseError e{ParseErrorKind::invalid_subcommand,
               "unrecognized subcommand 'x'",
               {"a", "b", "c"},
               "",
               {},
               "  Usage:   tool x  ",
               "tool --help"};
  json::Value details = clap_error_envelope(e)["error"]["details"];
  EXPECT_EQ(details["suggestions"], json::Value::array({"c", "b", "a"}));
  EXPECT_FALSE(details.contains("invalid"));  // an empty offending text names nothing
  EXPECT_EQ(details["usage"], "tool x");
  // Trimmed before the prefix is looked for; blank is still a usage text.
  e.usage = "Usage: ";
  EXPECT_EQ(clap_error_envelope(e)["error"]["details"]["usage"], "Usage:");
  e.usage = " \t";
  EXPECT_EQ(clap_error_envelope(e)["error"]["details"]["usage"], "");
  e.usage.clear();
  EXPECT_FALSE(clap_error_envelope(e)["error"]["details"].contains("usage"));
}

TEST(UsageDocument, MessageIsTheFirstLineThatIsNotBlank) {
  struct Case {
    std::string_view rendering;
    std::string_view message;
  };
  const Case cases[] = {
      {"error: unexpected argument 'x' found\n\nUsage: tool\n", "unexpected argument 'x' found"},
      {"\n \t\n  error: padded  \nsecond", "padded"},
      {"error:x\n", "error:x"},
      {"error:\tx\n", "error:\tx"},
      {"Error: x", "Error: x"},
      {"\n  \n\t\n", "invalid usage"},
      {"", "invalid usage"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_message(c.rendering), c.message) << c.rendering;
}

}  // namespace
}  // namespace rudivedava::cli
