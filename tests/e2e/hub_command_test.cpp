// Saving, listing and removing hubs from the shell, against a real
// credential store (gnome-keyring in a private D-Bus session), as someone
// adding their first Home Assistant server would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "executable.hpp"
#include "fixtures/fake_hub.hpp"
#include "fixtures/files.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/tls_server.hpp"
#include "hubs/registry/store.hpp"
#include "keychain/keychain.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using rdv_fixtures::keyring;

// The tests look for this exact text in stdout and in the hub file, where it must not appear, and
// read it back from the credential store.
constexpr const char* kToken = "tok-0123456789abcdefghijklmnop";

class HubCommand : public Executable {
 protected:
  // The command has to reach the same credential store as the test process, which reads items back
  // through keychain, so the bus address is passed on. A null from getenv must not be joined to a
  // string, so an unset variable becomes an empty one.
  std::vector<std::string> env() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return {std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : "")};
  }
  // A failed status is recorded but does not stop here: the output is parsed either way. The
  // command therefore has to be run with --json.
  json::Value result(const Outcome& o) {
    EXPECT_EQ(o.status, 0) << o.err;
    return json::parse(o.out)["result"];
  }
  std::filesystem::path hubs_file() const { return std::filesystem::path(dir_) / "hubs.json"; }
};

TEST_F(HubCommand, AFreshFolderHasNoHubs) {
  Outcome json = run({"hub", "list", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"ok\":true,\"result\":{\"hubs\":[]},\"version\":1}\n");
  Outcome human = run({"hub", "list"});
  EXPECT_EQ(human.out,
            "No saved hubs. Add one with: rudivedava hub add-home-assistant NAME --url URL --secret-stdin < token.txt\n");
}

TEST_F(HubCommand, SavesReplacesAndForgetsAHubWithItsToken) {
  if (!keyring().ready()) GTEST_SKIP() << keyring().reason();
  // The token arrives with a newline, as from a text file, and is stored without it. Nothing is
  // expected to listen on the URL's port; --no-check keeps the command from asking.
  Outcome saved = run_with_input(std::string(kToken) + "\n",
                                 {"hub", "add-ha", "home", "--url", "http://127.0.0.1:1/", "--secret-stdin", "--no-check", "--json"},
                                 env());
  json::Value added = result(saved);
  EXPECT_EQ(added["replaced"], false);
  // The trailing slash is dropped on saving. Token reuse further down depends on the URL being the
  // same, and that later call writes the address without the slash.
  EXPECT_EQ(added["hub"]["url"], "http://127.0.0.1:1");
  // Insecure means a secret over plain http. An https URL gives false, and so does an http hub
  // that has no secret, as the go2rtc case in a later test shows.
  EXPECT_EQ(added["hub"]["insecure"], true);
  EXPECT_EQ(added["hub"]["secret_saved"], true);
  EXPECT_FALSE(added.contains("check"));
  EXPECT_NE(saved.err.find("rudivedava: hub home uses http://; its secret crosses the network unencrypted"), std::string::npos);
  EXPECT_EQ(saved.out.find(kToken), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat(hubs_file().c_str(), &st), 0);
  // The mask drops the file type bits. 0600 leaves the list to its owner, although the token is
  // not in it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rdv_fixtures::file_text(hubs_file()).find(kToken), std::string::npos);

  Outcome other_case =
      run_with_input("other-token-0123456789abcdef\n", {"hub", "add-ha", "Home", "--url", "http://127.0.0.1:1", "--secret-stdin", "--no-check"}, env());
  EXPECT_NE(other_case.status, 0);
  // Names match without regard to case, but Home does not replace home: a different spelling is
  // refused, so one name cannot stand for two records.
  EXPECT_NE(other_case.err.find("a hub named home already exists; hub names are case-insensitive"), std::string::npos)
      << other_case.err;

  // Same kind, URL and user: the saved token is reused, not asked for again.
  json::Value again = result(run({"hub", "add-home-assistant", "home", "--url", "http://127.0.0.1:1", "--no-check", "--json"}, env()));
  EXPECT_EQ(again["replaced"], true);
  EXPECT_EQ(again["hub"]["secret_saved"], true);

  // Another URL is another account: there is nothing to reuse.
  Outcome moved = run({"hub", "add-ha", "home", "--url", "http://127.0.0.2:1", "--no-check"}, env());
  EXPECT_NE(moved.status, 0);
  EXPECT_NE(moved.err.find("hub add-home-assistant needs --secret-stdin or --secret-env VAR"), std::string::npos) << moved.err;

  Outcome listed = run({"hub", "list"}, env());
  EXPECT_EQ(listed.out, "NAME  KIND            URL                 SECRET\nhome  home_assistant  http://127.0.0.1:1  keychain\n");

  // A new URL with a new token replaces the record and its item.
  result(run_with_input(std::string(kToken) + "\n",
                        {"hub", "add-ha", "home", "--url", "http://127.0.0.2:1", "--secret-stdin", "--no-check", "--json"}, env()));

  json::Value gone = result(run({"hub", "remove", "home", "--forget-secret", "--json"}, env()));
  EXPECT_EQ(gone, json::parse(R"({"removed":"home","secret_forgotten":true,"warnings":[]})"));
  // The item is gone: saving the name again without a token is refused.
  Outcome without = run({"hub", "add-ha", "home", "--url", "http://127.0.0.2:1", "--no-check"}, env());
  EXPECT_NE(without.status, 0);
  EXPECT_EQ(result(run({"hub", "list", "--json"}, env()))["hubs"], json::Value::array());
}

// With no credential store running, a token on standard input has nowhere
// to go: that is said before the token is read or the hub is asked, with
// the way that works without a store, and nothing is saved.
TEST_F(HubCommand, WithoutACredentialStoreATokenOnStdinIsRefusedBeforeTheHubIsAsked) {
  // This server would accept any request, so a count of zero connections below shows that it was
  // not asked, not that it refused. --no-check is left out for the same reason: a normal add would
  // contact it.
  rdv_fixtures::HttpServer ha{[](const rdv_fixtures::HttpRequest&) {
    return rdv_fixtures::json_answer(200, R"({"message":"API running."})");
  }};
  const Outcome o = run_with_input(std::string(kToken) + "\n",
                                   {"hub", "add-home-assistant", "home", "--url", ha.url(""), "--secret-stdin"},
                                   {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  EXPECT_EQ(o.status, 3) << o.err;
  EXPECT_NE(o.err.find("no credential store is running"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--secret-env VAR"), std::string::npos) << o.err;
  EXPECT_EQ(ha.accepted(), 0) << "the hub was contacted";
  EXPECT_FALSE(std::filesystem::exists(hubs_file()));
}

TEST_F(HubCommand, SecretsFromTheEnvironmentAndHubsWithoutOne) {
  // Neither touches the credential store.
  Outcome unset = run({"hub", "add-ha", "home", "--url", "https://ha.example", "--secret-env", "RUDIVEDAVA_HUB_HOME_TOKEN"});
  // A plain add checks the hub and needs the token's value for that, so an unset variable stops
  // it. With --no-check just the variable's name is saved, and it may be unset, as the next
  // command shows.
  EXPECT_NE(unset.status, 0);
  EXPECT_NE(unset.err.find("RUDIVEDAVA_HUB_HOME_TOKEN is not set here; set it in this shell to check the hub"), std::string::npos) << unset.err;
  EXPECT_FALSE(std::filesystem::exists(hubs_file()));

  json::Value env_hub = result(run({"hub", "add-ha", "home", "--url", "https://ha.example", "--secret-env", "RUDIVEDAVA_HUB_HOME_TOKEN", "--no-check", "--json"}));
  EXPECT_EQ(env_hub["hub"]["secret"], "environment");
  EXPECT_EQ(env_hub["hub"]["secret_env"], "RUDIVEDAVA_HUB_HOME_TOKEN");
  EXPECT_EQ(env_hub["hub"]["insecure"], false);

  Outcome open = run({"hub", "add-go2rtc", "relay", "--url", "http://127.0.0.1:1984", "--no-check", "--json"});
  json::Value relay = result(open);
  EXPECT_EQ(relay["hub"]["secret"], "none");
  EXPECT_EQ(relay["hub"]["insecure"], false);
  // With no secret there is nothing to expose, so plain http brings neither the insecure mark nor
  // the warning.
  EXPECT_EQ(open.err.find("unencrypted"), std::string::npos);

  EXPECT_EQ(run({"hub", "list"}).out,
            "NAME   KIND            URL                    SECRET\n"
            "home   home_assistant  https://ha.example     env RUDIVEDAVA_HUB_HOME_TOKEN\n"
            "relay  go2rtc          http://127.0.0.1:1984  none\n");
}

TEST_F(HubCommand, BadCommandsAreRefusedBeforeAnythingIsReadOrWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The last two cases test the name rule at its edges: a leading dot, and 65 letters where 64 is
  // the limit. The first two pair an http URL with a hub kind or an option that needs https.
  const Case cases[] = {
      {{"hub", "add-unifi-protect", "nvr", "--url", "http://127.0.0.1:1", "--secret-stdin"}, "https"},
      {{"hub", "add-ha", "home", "--url", "http://127.0.0.1:1", "--accept-certificate", "--secret-stdin"},
       "--accept-certificate needs an https:// hub URL"},
      {{"hub", "test", ".hidden"}, "hub names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'"},
      {{"hub", "remove", std::string(65, 'a')}, "hub names are 1-64 letters"},
  };
  for (const auto& c : cases) {
    // A token on standard input must stay unread: nothing may reach the store.
    Outcome o = run_with_input(std::string(kToken) + "\n", c.args);
    EXPECT_NE(o.status, 0) << c.args[1];
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(hubs_file())) << c.args[1];
  }
  // Two sources for one secret contradict each other. That is a usage error with status 2, found
  // from the options alone.
  Outcome both = run({"hub", "add-ha", "home", "--url", "http://127.0.0.1:1", "--secret-stdin", "--secret-env", "X"});
  EXPECT_EQ(both.status, 2) << both.err;
}

TEST_F(HubCommand, TheHubListHoldsAtMost256AndLivesInAPrivateFolder) {
  for (int i = 0; i < 256; ++i) {
    hubs::registry::Hub h;
    h.name = "h" + std::to_string(i);
    h.kind = hubs::registry::Kind::go2rtc;
    h.url = "http://127.0.0.1:1";
    hubs::registry::Store(dir_).save(h);
  }
  const Outcome full = run({"hub", "add-go2rtc", "extra", "--url", "http://127.0.0.1:1", "--no-check"});
  EXPECT_NE(full.status, 0);
  EXPECT_NE(full.err.find("too many saved hubs (maximum 256)"), std::string::npos) << full.err;
  // Replacing h7 leaves the count at 256, so it is allowed on a full list where a 257th name is
  // not.
  EXPECT_EQ(result(run({"hub", "add-go2rtc", "h7", "--url", "http://127.0.0.1:2", "--no-check", "--json"}))["replaced"], true);
  EXPECT_EQ(hubs::registry::Store(dir_).read().hubs.size(), 256u);

  // Read access for group and others is enough to refuse the write, although the hub file itself
  // is private.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const Outcome open = run({"hub", "add-go2rtc", "h8", "--url", "http://127.0.0.1:3", "--no-check"});
  EXPECT_NE(open.status, 0);
  EXPECT_NE(open.err.find("must be private (chmod 700 " + dir_ + ")"), std::string::npos) << open.err;
  ::chmod(dir_.c_str(), 0700);
  // h8 still has port 1 from the loop, not the 3 of the refused command, so nothing was written.
  // The folder's mode is put back first because the store is read from that folder.
  EXPECT_EQ(hubs::registry::Store(dir_).get("h8").url, "http://127.0.0.1:1");
}

// The state folder on a full tmpfs in a mount namespace of the command's
// own: the hub list cannot be written after the token went to the
// credential store, which must hold what it held before.
TEST_F(HubCommand, ATokenIsTakenBackWhenTheHubListCannotBeWritten) {
  if (!keyring().ready()) GTEST_SKIP() << keyring().reason();
  // A trial run, because creating a mount namespace needs privileges that the test may not have.
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "mount namespaces are not available here";
  const std::string state = dir_ + "/state";
  const std::string copy = dir_ + "/copy";
  std::filesystem::create_directory(state);
  ::chmod(state.c_str(), 0700);
  std::vector<std::string> environment = env();
  environment.push_back("RUDIVEDAVA_SESSION_DIR=" + state);
  const std::string url = "http://127.0.0.1:1";
  // This first save happens on the normal disk and puts both the record and kToken in place. The
  // failing attempts later are measured against that state.
  result(run_with_input(std::string(kToken) + "\n", {"hub", "add-ha", "home", "--url", url, "--secret-stdin", "--no-check", "--json"},
                        environment));
  // Mounting a tmpfs over the folder hides what is in it, so the contents are copied aside now and
  // put back inside the mount.
  std::filesystem::copy(state, copy);

  // Runs the program with its state folder on a disk with no room. The shell mounts a 64k tmpfs,
  // copies the saved state into it, and lets dd write until space runs out; dd ends with an error
  // then, which true swallows so the chain goes on. exec finally replaces the shell, so the status
  // is the program's. The mount belongs to the private namespace and vanishes with it.
  auto on_full_disk = [&](const std::vector<std::string>& args, const std::string& input) {
    std::string line = "mount -t tmpfs -o size=64k,mode=0700 tmpfs '" + state + "' && cp -a '" + copy + "'/. '" + state +
                       "'/ && (dd if=/dev/zero of='" + state + "/filler' bs=4k 2>/dev/null; true) && exec '" +
                       RDV_EXECUTABLE + "'";
    // Arguments are wrapped in single quotes, so they may hold spaces but not a single quote.
    for (const auto& a : args) line += " '" + a + "'";
    std::vector<std::string> wrapped{"-m", "sh", "-c", line};
    process::Command c = command(wrapped, environment);
    c.program = "/usr/bin/unshare";
    return run_command(std::move(c), input);
  };

  // The account is the key of the item in the credential store. It is read from the real folder,
  // which the full tmpfs does not cover for this process.
  const std::string account = hubs::registry::Store(state).get("home").account();
  const Outcome replaced = on_full_disk({"hub", "add-ha", "home", "--url", url, "--secret-stdin", "--no-check"},
                                        "another-token-0123456789abcdef\n");
  EXPECT_NE(replaced.status, 0) << replaced.out;
  // Only the list's write needs space: the lock file is there already.
  EXPECT_NE(replaced.err.find("No space left on device"), std::string::npos) << replaced.err;
  EXPECT_EQ(replaced.err.find("restore the saved secret"), std::string::npos) << replaced.err;
  auto held = keychain::read_secret(keychain::kHubService, account);
  ASSERT_TRUE(held.has_value());
  // The token offered during the failed replace is gone and the old one is in place, without the
  // newline it was typed with.
  EXPECT_EQ(held->value_or(""), kToken);

  // Built just to compute the account name the command would have used; it is not saved. Here no
  // secret existed before, so undoing means deleting the item, not restoring an older one.
  hubs::registry::Hub other;
  other.name = "other";
  other.kind = hubs::registry::Kind::home_assistant;
  other.url = url;
  other.secret = hubs::registry::SecretStorage::keychain;
  const Outcome added = on_full_disk({"hub", "add-ha", "other", "--url", url, "--secret-stdin", "--no-check"},
                                     "another-token-0123456789abcdef\n");
  EXPECT_NE(added.status, 0) << added.out;
  EXPECT_FALSE(keychain::has_secret(keychain::kHubService, other.account()));
  // Outside the namespace nothing changed.
  EXPECT_EQ(hubs::registry::Store(state).read().hubs.size(), 1u);
}

// A Home Assistant server on loopback that knows one token.
class HubServer : public Executable {
 protected:
  // Also placed in a camera's name by the server below, to check that output hides it.
  static constexpr const char* kHaToken = "e2e-ha-token-0123456789";
  void save(const std::string& name, hubs::registry::Kind kind, const std::string& url) {
    hubs::registry::Hub h;
    h.name = name;
    h.kind = kind;
    h.url = url;
    if (kind == hubs::registry::Kind::home_assistant) {
      h.secret = hubs::registry::SecretStorage::environment;
      h.secret_env = "RUDIVEDAVA_HUB_HOME_TOKEN";
    }
    hubs::registry::Store(dir_).save(h);
  }
  std::vector<std::string> token(const std::string& t = kHaToken) { return {"RUDIVEDAVA_HUB_HOME_TOKEN=" + t}; }
  // A failed command gives an empty value here instead of being parsed, since its stdout may not
  // be JSON.
  json::Value ok(const Outcome& o) {
    EXPECT_EQ(o.status, 0) << o.err << o.out;
    return o.status == 0 ? json::parse(o.out)["result"] : json::Value();
  }

  rdv_fixtures::HttpServer ha{[](const rdv_fixtures::HttpRequest& r) {
    // The token is checked ahead of the routes, so a wrong one is refused with 401 whatever is
    // asked. The answers below are what the test and cameras commands build their reports from.
    const auto auth = r.headers.find("authorization");
    if (auth == r.headers.end() || auth->second != std::string("Bearer ") + kHaToken)
      return rdv_fixtures::json_answer(401, "{}");
    if (r.target == "/api/") return rdv_fixtures::json_answer(200, R"({"message":"API running."})");
    if (r.target == "/api/config") return rdv_fixtures::json_answer(200, R"({"version":"2024.6.1","location_name":"Flat"})");
    // Three entities cover the cases: a camera whose name contains the token, one that is
    // unavailable, and a light that must not be listed.
    if (r.target == "/api/states")
      return rdv_fixtures::json_answer(200, std::string(R"([
        {"entity_id":"camera.yard","state":"idle","attributes":{"friendly_name":"Yard )") + kHaToken + R"("}},
        {"entity_id":"light.hall","state":"on","attributes":{}},
        {"entity_id":"camera.door","state":"unavailable","attributes":{"friendly_name":"Door"}}])");
    return rdv_fixtures::json_answer(404, "{}");
  }};
};

TEST_F(HubServer, TestAndCamerasReportWhatTheHubOffers) {
  save("home", hubs::registry::Kind::home_assistant, ha.url(""));
  json::Value tested = ok(run({"hub", "test", "home", "--json"}, token()));
  // Two cameras, because the light is not counted while the unavailable door is. Name and version
  // come from /api/config.
  EXPECT_EQ(tested, json::parse(R"({"cameras":2,"hub":"home","kind":"home_assistant","name":"Flat","ok":true,
                                    "product":"Home Assistant","version":"2024.6.1","warnings":[]})"));
  EXPECT_EQ(run({"hub", "test", "home"}, token()).out, "Hub home: Home Assistant 2024.6.1 (Flat), 2 cameras\n");

  // A relay that does not answer costs one warning, not the listing.
  save("relay", hubs::registry::Kind::go2rtc, "http://127.0.0.1:1");
  const Outcome listed = run({"hub", "cameras", "--json"}, token());
  json::Value result = ok(listed);
  ASSERT_EQ(result["cameras"].size(), 2u) << listed.out;
  // The server sends yard before door, but door comes first here, so the listing is sorted and the
  // index does not depend on the server's order. online is false because the state is unavailable.
  EXPECT_EQ(result["cameras"][0], json::parse(R"({"camera":"camera.door","hub":"home","id":"hub:home/camera.door",
      "kind":"home_assistant","name":"Door","online":false,"state":"unavailable","streams":["mjpeg","snapshot"]})"));
  EXPECT_EQ(result["cameras"][1]["name"], "Yard <redacted>");
  EXPECT_EQ(listed.out.find(kHaToken), std::string::npos);
  ASSERT_EQ(result["warnings"].size(), 1u);
  EXPECT_TRUE(result["warnings"][0].get<std::string>().starts_with("go2rtc hub relay: ")) << result["warnings"][0];

  // Naming the failing hub makes its failure the command's.
  EXPECT_NE(run({"hub", "cameras", "relay"}).status, 0);

  const Outcome human = run({"hub", "cameras", "home"}, token());
  EXPECT_EQ(human.out, "ID                    NAME             STATE\n"
                       "hub:home/camera.door  Door             unavailable\n"
                       "hub:home/camera.yard  Yard <redacted>  idle\n");
}

TEST_F(HubServer, ARefusedTokenMarksTheHubUntilATestSucceeds) {
  save("home", hubs::registry::Kind::home_assistant, ha.url(""));
  const Outcome refused = run({"hub", "test", "home"}, token("a-wrong-token-0123456789"));
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.err;
  const auto marked = hubs::registry::Store(dir_).get("home").rejected;
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->status, 401);
  // hub list gets no token here, so the mark comes from the saved file and not from a new request.
  EXPECT_NE(run({"hub", "list"}).out.find("rejected (HTTP 401)"), std::string::npos);

  ok(run({"hub", "test", "home", "--json"}, token()));
  EXPECT_FALSE(hubs::registry::Store(dir_).get("home").rejected.has_value());
}

TEST_F(HubServer, AddingChecksTheHubFirst) {
  const Outcome added = run({"hub", "add-ha", "home", "--url", ha.url(""), "--secret-env", "RUDIVEDAVA_HUB_HOME_TOKEN", "--json"},
                            token());
  json::Value result = ok(added);
  EXPECT_EQ(result["check"]["product"], "Home Assistant");
  EXPECT_EQ(result["check"]["cameras"], 2);
  EXPECT_NE(added.err.find("uses http://; its secret crosses the network unencrypted"), std::string::npos);

  const Outcome wrong = run({"hub", "add-ha", "other", "--url", ha.url(""), "--secret-env", "RUDIVEDAVA_HUB_HOME_TOKEN"},
                            token("a-wrong-token-0123456789"));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("the hub check failed: "), std::string::npos) << wrong.err;
  const Outcome down = run({"hub", "add-go2rtc", "relay", "--url", "http://127.0.0.1:1"});
  EXPECT_NE(down.err.find("; fix the URL or save with --no-check"), std::string::npos) << down.err;
  // Just home is saved. Neither the wrong token nor the unreachable relay left a record.
  EXPECT_EQ(hubs::registry::Store(dir_).read().hubs.size(), 1u);
}

// The fingerprint as the program writes it: "SHA256" and the leaf's DER
// digest in colon-separated upper-case hex.
std::string fingerprint_of(const std::filesystem::path& cert) {
  FILE* f = std::fopen(cert.c_str(), "r");
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  unsigned char digest[32];
  unsigned int len = 0;
  X509_digest(x, EVP_sha256(), digest, &len);
  X509_free(x);
  std::string text = "SHA256";
  for (unsigned char b : digest) {
    // Room for the colon, two digits and the closing zero byte. %02X keeps the leading zero, so
    // byte 10 becomes :0A and not :A.
    char hex[4];
    std::snprintf(hex, sizeof hex, ":%02X", b);
    text += hex;
  }
  return text;
}

TEST_F(HubServer, FirstUseTrustPinsTheCertificateAndNoticesAChange) {
  rdv_fixtures::TestCa ca;
  const auto local = ca.leaf(rdv_fixtures::TestCa::Leaf::local);
  const auto other = ca.leaf(rdv_fixtures::TestCa::Leaf::self_signed);
  // One server whose certificate can be swapped, as after a reinstall.
  auto first = rdv_fixtures::tls_streams(local);
  auto second = rdv_fixtures::tls_streams(other);
  // The server reads the flag while the test sets it, hence atomic. The shared pointer lets the
  // copying lambda below and the test see the same flag.
  auto swapped = std::make_shared<std::atomic<bool>>(false);
  // This server does not look at the token; the test is about the certificate alone.
  rdv_fixtures::HttpServer tls_ha(
      [](const rdv_fixtures::HttpRequest& r) {
        if (r.target == "/api/") return rdv_fixtures::json_answer(200, R"({"message":"API running."})");
        if (r.target == "/api/config") return rdv_fixtures::json_answer(200, R"({"version":"2024.6.1"})");
        if (r.target == "/api/states") return rdv_fixtures::json_answer(200, "[]");
        return rdv_fixtures::json_answer(404, "{}");
      },
      [=](int fd) { return swapped->load() ? second(fd) : first(fd); });
  const std::string url = "https://127.0.0.1:" + std::to_string(tls_ha.port());
  const std::string authority = "127.0.0.1:" + std::to_string(tls_ha.port());

  const Outcome added = run({"hub", "add-ha", "home", "--url", url, "--secret-env", "RUDIVEDAVA_HUB_HOME_TOKEN",
                             "--accept-certificate", "--json"},
                            token());
  json::Value result = ok(added);
  const std::string pin = fingerprint_of(local.cert);
  EXPECT_NE(added.err.find("rudivedava: trusting certificate " + pin + " for " + authority + " on first use"),
            std::string::npos)
      << added.err;
  EXPECT_EQ(result["certificate"], json::parse(R"({"fingerprint":")" + pin + R"(","trust":"accepted_on_first_use"})"));
  EXPECT_EQ(result["hub"]["certificate"], pin);
  EXPECT_EQ(result["check"]["product"], "Home Assistant");
  EXPECT_EQ(added.err.find("unencrypted"), std::string::npos);

  // The same certificate passes without --accept-certificate, because it now matches the saved
  // pin. This has to run before the swap.
  ok(run({"hub", "test", "home", "--json"}, token()));
  // From here new connections get the self-signed certificate at the same address, so the pin is
  // the one thing that no longer fits.
  swapped->store(true);
  const Outcome changed = run({"hub", "test", "home"}, token());
  EXPECT_EQ(changed.status, 1) << changed.err;
  EXPECT_NE(changed.err.find("presented a different certificate: expected " + pin + ", offered " + fingerprint_of(other.cert)),
            std::string::npos)
      << changed.err;
}

TEST_F(HubServer, FirstUseTrustThatFindsNoServerSavesNothing) {
  const Outcome refused = run({"hub", "add-ha", "home", "--url", "https://127.0.0.1:1", "--secret-env",
                               "RUDIVEDAVA_HUB_HOME_TOKEN", "--accept-certificate"},
                              token());
  // No connection gives status 3, where a refused token or a changed certificate gives 1. With no
  // certificate seen there is nothing to pin, so neither the trust notice nor the hub file may
  // appear.
  EXPECT_EQ(refused.status, 3) << refused.err;
  EXPECT_NE(refused.err.find("cannot reach Home Assistant hub home at https://127.0.0.1:1: connection refused"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("trusting certificate"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "hubs.json"));
}

}  // namespace
}  // namespace rudivedava
