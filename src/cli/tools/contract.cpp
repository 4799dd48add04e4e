/*
 * Builds one JSON object that describes the tools interface: catalogue, plan format, issues,
 * confirmation, images, secrets and redaction. The catalogue and the two image limits are taken
 * from the program's own data; the rest is literal text and numbers, which a change of behaviour
 * elsewhere does not update.
 */
#include "cli/tools/tools.hpp"

namespace rudivedava::cli::tools {

json::Value contract() {
  using V = json::Value;
  // Begins as an array, so an empty catalogue would still be written as a list.
  V catalog = V::array();
  for (const auto& entry : rt::catalogue()) catalog.push_back(entry.description_json());

  V out = V::object();
  out["catalog"] = std::move(catalog);
  out["discovery"] = V{
      {"describe", "tools describe NAME --json returns one full catalog entry"},
      {"list",
       "tools list --json returns the full catalog; tools list --compact --json returns names, titles, kinds, risks and "
       "capability flags without descriptions or schemas"},
      {"session", "Neither command needs a running session or provider credentials"}};
  // These limits are plain numbers, unlike the image limits below, so they have to be changed by
  // hand along with the checks they describe. Lists are spelled V::array because braces around
  // name and value pairs build an object.
  out["plan"] = V{{"export", "0600; credential URLs refused"},
                  {"kinds", V::array({"control", "capture", "configure"})},
                  {"max_bytes", 262144},
                  {"max_calls", 64},
                  {"shape", V{{"calls", V::array({V{{"args", "complete argument object"}, {"tool", "tool name"}}})}, {"version", 1}}},
                  {"unknown_fields", "refused"},
                  {"version", 1}};
  // The usage code 2 is repeated in words under `confirmation`, so the two have to change
  // together.
  out["issues"] = V{{"exit_codes", V{{"operation_failed", 1},
                                     {"storage_full", 6},
                                     {"timeout", 4},
                                     {"unavailable", 3},
                                     {"unsupported", 5},
                                     {"usage", 2}}},
                    {"shape", V{{"code", "typed category"},
                                {"field", "argument path or null"},
                                {"message", "redacted sentence"},
                                {"severity", "error or warning"},
                                {"step", "1-based integer"}}}};
  out["confirmation"] = V{{"dry_run", "confirmation is not necessary; checked issues determine the exit code"},
                          {"flag", "--confirmed-by-user"},
                          {"missing", "usage (exit 2) with risk and checked steps, before checked validation or availability errors"},
                          {"risks", V::array({"disruptive", "human_only"})},
                          {"rule", "Pass only after the user approved this exact action."}};
  // The limits are the constants that prune_images applies, so they follow a change there. The
  // file mode and the metadata names are literals: they mirror the open call in save_private and
  // the keys set by description(), and a key added there needs adding here. `base64` is told
  // apart, under `inline_image`, as it is present only on request.
  out["images"] = V{{"default", "private ephemeral <runtime_dir>/inspect/ files outside the storage ledger"},
                    {"directory_mode", "0700"},
                    {"file_mode", "0600"},
                    {"image_out", "storage-budgeted new file; existing files are never overwritten"},
                    {"inline_image", "image.base64 holds the encoded preview"},
                    {"max_bytes", kMaxInspectBytes},
                    {"max_files", kMaxInspectFiles},
                    {"metadata", V::array({"path", "mime", "width", "height", "bytes", "sha256"})},
                    {"tool", "inspect_frame"}};
  out["secrets"] = V{{"count", "exactly one eligible step"},
                     {"fields", V::array({"stream_to_url.password"})},
                     {"schemas", "secret and password are UI/CLI-only and absent from schemas"},
                     {"source", "--secret-stdin"}};
  out["field_kinds"] =
      V{{"string_list", V{{"editor", "one name per row; Add and Remove preserve string values"},
                          {"json", "array of strings; optional fields also accept null"}}}};
  // A plain string, where the other sections except the catalogue are objects, so a reader cannot
  // look up members in it.
  out["redaction"] =
      "URL passwords, credential query values, RTMP stream keys and AWS access key IDs are removed from output; model output "
      "additionally removes serial, address, profile and full network URL paths.";
  return out;
}

}  // namespace rudivedava::cli::tools
