/*
 * Checks AWS request signing from the inside out: the URI encoder first, then the separate steps
 * from canonical request to signature, then the whole sign call. The steps run on fixed inputs
 * with known digests, and sign is judged by the headers it hands back and by the Authorization
 * text. The last test gives the same requests to botocore in a Python child process and expects an
 * equal Authorization value, so it needs python3 with botocore installed. A request carries its
 * body as a hex digest, so the tests hash the body before building it.
 */
#include "aws/sign.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/run.hpp"
#include "json/json.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::aws {
namespace {

// The expected digests further down were computed with this exact key, and the signatures also
// with kDate, so changing either breaks them.
constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
constexpr std::string_view kDate = "20150830T123600Z";
const std::string kEmptyHash = sys::sha256_hex("");

// Keys and signatures come back as raw bytes, while the expected values are hex text. The cast is
// there because sys::hex takes unsigned char.
std::string hex(std::string_view raw) {
  return sys::hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

TEST(UriEncode, KeepsUnreservedBytesAndEncodesTheRest) {
  // The flag decides what happens to a slash: false keeps it, as a path needs, and true turns it
  // into %2F, as a query value needs.
  EXPECT_EQ(uri_encode("a b/c~", false), "a%20b/c~");
  EXPECT_EQ(uri_encode("a b/c~", true), "a%20b%2Fc~");
  // Encoding works on bytes, not characters, so a two-byte UTF-8 letter gives two escapes, with
  // upper-case hex digits.
  EXPECT_EQ(uri_encode("\xC3\xA9", true), "%C3%A9");
  EXPECT_EQ(uri_encode("A-z_0.9", true), "A-z_0.9");
  // The length is given because a plain literal would end at the zero byte and test an empty
  // string.
  EXPECT_EQ(uri_encode(std::string_view("\0+%", 3), true), "%00%2B%25");
}

// AWS's published examples: the signing key of its guide, the "get-vanilla"
// case of its test suite and the IAM ListUsers walk-through. They sign only
// host and x-amz-date, so the steps are driven with that header list.
TEST(SignatureSteps, MatchAwsPublishedExamples) {
  EXPECT_EQ(hex(signing_key(kSecret, "20150830", "us-east-1", "iam").view()),
            "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");

  struct Case {
    const char* name;
    SignRequest request;
    // Given in canonical form already, with lower-case names in sorted order. request.headers
    // stays empty, since canonical_headers would add x-amz-content-sha256 and change the digest.
    Pairs headers;
    const char* service;
    const char* request_hash;  // empty: not published
    const char* signature;
  };
  // The second case lists Version before Action, so its hash matches only if the query is sorted
  // by name.
  const Case cases[] = {
      {"get-vanilla",
       {"GET", "example.amazonaws.com", "/", {}, {}, kEmptyHash},
       {{"host", "example.amazonaws.com"}, {"x-amz-date", std::string(kDate)}},
       "service",
       "",
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"iam-list-users",
       {"GET", "iam.amazonaws.com", "/", {{"Version", "2010-05-08"}, {"Action", "ListUsers"}}, {}, kEmptyHash},
       {{"content-type", "application/x-www-form-urlencoded; charset=utf-8"},
        {"host", "iam.amazonaws.com"},
        {"x-amz-date", std::string(kDate)}},
       "iam",
       "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59",
       "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string canonical = canonical_request(c.request, c.headers, true);
    // Where the hash is known, a mismatch here places the error in the canonical request and not
    // in the steps after it.
    if (*c.request_hash) {
      EXPECT_EQ(sys::sha256_hex(canonical), c.request_hash);
    }
    // The scope repeats the day, region and service that go into signing_key, for example
    // 20150830/us-east-1/iam/aws4_request. Both must name the same values or the signature
    // differs.
    const std::string scope = std::string("20150830/us-east-1/") + c.service + "/aws4_request";
    const std::string to_sign = string_to_sign(kDate, scope, canonical);
    const auto key = signing_key(kSecret, "20150830", "us-east-1", c.service);
    EXPECT_EQ(hex(sys::hmac_sha256(key.view(), to_sign)), c.signature);
  }
}

TEST(SignatureSteps, CanonicalFormsOfPathsQueriesAndHeaders) {
  // With true the path is encoded once more, so the percent sign of %3A becomes %25 and gives
  // %253A. With false, as in the last path check, an encoded path passes through as it is.
  EXPECT_EQ(canonical_path("/model/m%3A0/converse", true), "/model/m%253A0/converse");
  // An empty path still needs a slash in the canonical request. Doubled slashes are kept, not
  // merged.
  EXPECT_EQ(canonical_path("", true), "/");
  EXPECT_EQ(canonical_path("//a b/", true), "//a%20b/");
  EXPECT_EQ(canonical_path("/m%3A0", false), "/m%3A0");

  SignRequest r{"POST", "h", "/", {{"b", "2"}, {"a", "1"}, {"v", "x/y"}}, {}, kEmptyHash};
  EXPECT_EQ(canonical_query(r), "a=1&b=2&v=x%2Fy");
  r.query.clear();
  EXPECT_EQ(canonical_query(r), "");

  // Names are lower-cased, outer spaces are trimmed and inner runs of spaces and tabs shrink to
  // one space. Host, body hash and date are merged in by sort order, and no token header appears
  // for nullopt.
  r.headers = {{"Content-Type", "  application/json  "}, {"X-Note", "a   b\t c"}};
  const Pairs headers = canonical_headers(r, kDate, std::nullopt);
  const Pairs expected = {{"content-type", "application/json"},
                          {"host", "h"},
                          {"x-amz-content-sha256", kEmptyHash},
                          {"x-amz-date", std::string(kDate)},
                          {"x-note", "a b c"}};
  EXPECT_EQ(headers, expected);
}

Credentials credentials(bool with_token) {
  Credentials c{"AKIDEXAMPLE", sys::SecretBuffer(kSecret), std::nullopt};
  // The slashes and the plus would change under URI encoding, so the token also shows that header
  // values are passed on as they are.
  if (with_token) c.session_token.emplace("FQoGZXIvYXdzE//token+x");
  return c;
}

TEST(Sign, AddsSignedAmzHeadersAndTheTokenOnlyWhenPresent) {
  const SignRequest r{"POST", "bedrock-runtime.us-east-1.amazonaws.com", "/model/m%3A0/converse", {},
                      {{"content-type", "application/json"}}, kEmptyHash};
  const Signed plain = sign(credentials(false), "us-east-1", "bedrock", true, kDate, r);
  EXPECT_TRUE(plain.authorization.starts_with(
      "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/bedrock/aws4_request, "
      "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="))
      << plain.authorization;
  // Only the headers the caller still has to add come back. content-type and host are signed too,
  // but the caller has those already.
  EXPECT_EQ(plain.headers, (Pairs{{"x-amz-content-sha256", kEmptyHash}, {"x-amz-date", std::string(kDate)}}));
  EXPECT_EQ(plain.authorization.find(kSecret), std::string::npos);

  const Signed tokened = sign(credentials(true), "us-east-1", "bedrock", true, kDate, r);
  // The token has to be covered by the signature as well, and by sort order its name comes last.
  EXPECT_NE(tokened.authorization.find("x-amz-date;x-amz-security-token, Signature="), std::string::npos);
  ASSERT_EQ(tokened.headers.size(), 3u);
  EXPECT_EQ(tokened.headers[2], (std::pair<std::string, std::string>{"x-amz-security-token", "FQoGZXIvYXdzE//token+x"}));
}

// botocore's SigV4Auth signs the same requests independently.
constexpr const char* kBotocore = R"(
import json, sys, datetime
from unittest import mock
import botocore.auth as auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
a = json.loads(sys.argv[1])
req = AWSRequest(method=a['method'], url=a['url'], data=a['body'].encode(), params=dict(a['query']),
                 headers=dict(a['headers']))
when = datetime.datetime.strptime(a['date'], '%Y%m%dT%H%M%SZ')
# Newer releases read the clock through get_current_datetime; Debian 12's
# calls datetime.datetime.utcnow() itself.
if hasattr(auth, 'get_current_datetime'):
    frozen = mock.patch.object(auth, 'get_current_datetime', return_value=when)
else:
    class Frozen(datetime.datetime):
        @classmethod
        def utcnow(cls):
            return when
    frozen = mock.patch.object(auth.datetime, 'datetime', Frozen)
with frozen:
    auth.SigV4Auth(Credentials(a['ak'], a['sk'], a['token']), 'bedrock', 'us-west-2').add_auth(req)
print(req.headers['Authorization'])
)";

TEST(Sign, AgreesWithBotocore) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string_view, std::string_view>> query;
    bool token;
  };
  // The third case puts a space and a tilde in the path and mixes the query: unsorted names, a
  // slash, a space in a name and a non-ASCII value.
  const Case cases[] = {
      {"/model/m%3A0/converse", {}, false},
      {"/model/global.anthropic.claude-sonnet-5-5/converse", {}, true},
      {"/model/a b/~x", {{"b", "2"}, {"a", "1"}, {"v", "x/y"}, {"sp ace", "\xC3\xA9"}}, true},
  };
  const std::string body = R"({"messages":[]})";
  const std::string hash = sys::sha256_hex(body);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The padded Content-Type value goes to both signers, which must trim it alike.
    const SignRequest r{"POST", "bedrock-runtime.us-west-2.amazonaws.com", c.path, c.query,
                        {{"Content-Type", " application/json "}}, hash};
    const Credentials creds = credentials(c.token);
    // Region, service and date must match the Python side: the script has the first two written
    // in, and it freezes its clock at the date passed in args.
    const Signed mine = sign(creds, "us-west-2", "bedrock", true, "20250102T030405Z", r);

    // Pairs travel as two-element arrays, a form the script's dict() calls accept directly.
    json::Value query = json::Value::array();
    for (const auto& [n, v] : c.query) query.push_back(json::Value::array({std::string(n), std::string(v)}));
    json::Value headers = json::Value::array({json::Value::array({"Content-Type", " application/json "})});
    for (const auto& [n, v] : mine.headers) {
      // botocore sets the date and token headers itself but not the body hash. That one is handed
      // over so that both sides sign the same header list.
      if (n != "x-amz-date" && n != "x-amz-security-token") headers.push_back(json::Value::array({n, v}));
    }
    const json::Value args{{"method", "POST"},
                           {"url", std::string("https://bedrock-runtime.us-west-2.amazonaws.com") + c.path},
                           {"body", body},
                           {"query", query},
                           {"headers", headers},
                           {"ak", creds.access_key_id},
                           {"sk", std::string(kSecret)},
                           {"token", c.token ? json::Value(std::string(creds.session_token->view())) : json::Value()},
                           {"date", "20250102T030405Z"}};
    const auto out = rdv_fixtures::run({"python3", "-c", kBotocore, args.dump()});
    ASSERT_EQ(out.status, 0) << out.err;
    // Python's print ends the line with a newline, which has to go before comparing.
    EXPECT_EQ(std::string(sys::trim(out.out)), mine.authorization);
  }
}

}  // namespace
}  // namespace rudivedava::aws
