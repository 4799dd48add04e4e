#pragma once
// The automation contract that `schema` prints: one JSON document telling
// scripts and agents how to drive the program without reading its help.

#include <initializer_list>
#include <vector>

#include "cli/parser.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {

// The entry of the command at the end of `chain` (root first) with its
// visible subcommands inside it: name, description, aliases, arguments,
// commands.
json::Value command_entry(const std::vector<const CommandDef*>& chain);

namespace contract {

// A JSON array of the texts, in order.
json::Value texts(std::initializer_list<const char*> list);

// The whole document, built anew on every call; reads no file and needs no
// session.
json::Value document();

// Its fixed sections, one per top-level member.
json::Value selection();
json::Value capture();
json::Value status();
std::string writes();
json::Value workflow();
json::Value activity();
json::Value jobs();
json::Value logs();
json::Value forwarding();
json::Value scheduling();
json::Value automatic();
json::Value history();
json::Value frame();
json::Value remote();
json::Value video_analytics();
json::Value camera_profiles();
json::Value simulation();
json::Value scanners();
json::Value resources();
json::Value storage();
json::Value efficiency();
json::Value doctor();

}  // namespace contract

namespace setup {
// Adds the `setup` section, its request examples and its sentence on
// restoring setups to a finished contract.
void contract(json::Value& document);
}  // namespace setup

}  // namespace rudivedava::cli
