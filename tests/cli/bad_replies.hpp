#pragma once
// Replies that do not read as the record of the operation they answer, one
// for each command that prints one: with the command line that sends it and
// the operation's word. The row's printer and the row's run both refuse
// each of them, naming the operation.

#include <string>
#include <vector>

namespace rudivedava::cli {

struct BadReply {
  std::vector<std::string> args;
  const char* reply;
  const char* word;
};

inline const BadReply kBadReplies[] = {
    {{"jobs"}, R"({"jobs":[{"id":"seven"}]})", "jobs"},
    {{"jobs"}, R"({})", "jobs"},
    {{"cancel", "3"}, R"({"cancelled":"3"})", "cancel_job"},
    {{"undo"}, R"({"undone":"Set Gain"})", "undo"},
    {{"redo"}, R"({"redone":5})", "redo"},
    {{"stop-forward"}, R"({"stats":null})", "stop_forward"},
    {{"connect", "sim:0"}, R"({"connected":{"id":5},"worker_pid":7})", "connect"},
    {{"network-scan"}, R"({"network_scan":[]})", "network_scan"},
    // As the session writes a camera, but of a transport this program does not know.
    {{"discover"},
     R"({"devices":[{"address":null,"id":"x:0","model":"M","profile":{"capabilities":[],"evidence":[],"kind":"unknown",)"
     R"("source":"unknown"},"serial":"","transport":"laser","vendor":""}],"warnings":[]})",
     "discover"},
    {{"features"}, R"({"features":[{"name":"Gain"}]})", "features"},
    {{"features", "--filter", "Gain"}, R"({"features":[{"name":"Gain"}]})", "features"},
    {{"status"}, R"({"cameras":{}})", "status"},
    {{"activity"}, R"({"revision":-1,"activity":[]})", "activity"},
    {{"start"}, R"({"streaming":"yes"})", "start"},
    {{"stop"}, R"({})", "stop"},
    {{"auto"}, R"({"auto":{"balance":"half","strategy":"software","state":"stable"}})", "auto"},
    {{"manual"}, R"({"camera_change":null})", "manual"},
    {{"memory", "read", "0x0"}, R"({"address":0,"data":[1,256]})", "read_memory"},
    {{"memory", "write", "0x0", "01"}, R"({"address":0,"written":1})", "write_memory"},
    {{"select", "sim:0"}, R"({"active_camera":7})", "select"},
    {{"disconnect"}, R"({"connected":"sim:0"})", "disconnect"},
    {{"dataset", "status"}, R"("plant.duckdb")", "dataset_status"},
    {{"dataset", "note", "x"}, "7", "dataset_note"},
    {{"dataset", "query", "SELECT 1"}, R"([["a"]])", "dataset_query"},
};

}  // namespace rudivedava::cli
