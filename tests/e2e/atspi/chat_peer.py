# A chat-completions server on loopback for the assistant's screen-reader
# runs: JSON in and out, quiet, and the model list empty. Unless a script
# answers a request its own way, it answers the connection test: the test's
# tool call, then a short answer once the tool's result comes back.
import http.server
import json
import threading


def tool_names(request):
    """The names of the tools the request offers the model."""
    return {t.get("function", {}).get("name") for t in request.get("tools", []) or []}


def tool_results(request):
    """The tool results the request carries back, oldest first."""
    return [m for m in request.get("messages", []) if m.get("role") == "tool"]


class ChatServer(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def answer(self, message, finish):
        self.reply({"id": "r", "choices": [{"index": 0, "message": message, "finish_reason": finish}],
                    "usage": {"prompt_tokens": 1, "completion_tokens": 1}})

    def call(self, name, args, call_id="call_1"):
        """One tool call with these arguments."""
        call = {"id": call_id, "type": "function", "function": {"name": name, "arguments": json.dumps(args)}}
        self.answer({"role": "assistant", "content": None, "tool_calls": [call]}, "tool_calls")

    def say(self, text):
        self.answer({"role": "assistant", "content": text}, "stop")

    def do_GET(self):
        self.reply({"data": []})

    def do_POST(self):
        self.connection_test(self.request_body())

    def connection_test(self, request):
        if tool_results(request):
            self.say("All good.")
        else:
            self.call("rudivedava_test", {"value": "rudivedava-test"})

    def request_body(self):
        return json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")


def serve(handler):
    """A server of this handler on loopback, answering from a thread of its
    own: the server and the base URL a provider is given."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/v1" % server.server_address[1]
