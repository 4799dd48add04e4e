// What the RTSP relay reads of a camera's answers: the sign-in a 401 asks
// for, out of every form cameras write it in, and the reason when none can
// be answered; and heads whose headers are folded over several lines.
#include "media/rtsp_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rudivedava::media::rtsp {
namespace {

std::string unauthorized(std::string_view lines) {
  return "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n" + std::string(lines) + "Content-Length: 0\r\n";
}

TEST(RtspChallenge, TheBestAnswerableChallengeIsTaken) {
  const struct {
    const char* lines;
    Scheme scheme;
    const char* realm;
    const char* nonce;
    const char* qop;
    const char* algorithm;
  } cases[] = {
      {"WWW-Authenticate: Basic realm=\"cam\"\r\n", Scheme::basic, "cam", "", "", ""},
      {"WWW-Authenticate: Basic\r\n", Scheme::basic, "", "", "", ""},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n", Scheme::digest, "cam", "n1", "", ""},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\"\r\n", Scheme::digest, "cam", "n1", "auth", ""},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=\"auth,auth-int,auth-conf\"\r\n", Scheme::digest,
       "cam", "n1", "auth", ""},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=\"auth-int, auth\"\r\n", Scheme::digest, "cam", "n1",
       "auth", ""},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=auth\r\n", Scheme::digest, "cam", "n1", "auth", ""},
      // Digest wins over Basic, on separate lines or on one.
      {"WWW-Authenticate: Basic realm=\"b\"\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n1\"\r\n", Scheme::digest,
       "d", "n1", "", ""},
      {"WWW-Authenticate: Basic realm=\"b\", Digest realm=\"d\", nonce=\"n1\", algorithm=MD5-sess\r\n",
       Scheme::digest, "d", "n1", "", "MD5-sess"},
      // The first Digest that can be answered, past one that cannot.
      {"WWW-Authenticate: Digest realm=\"d\", nonce=\"n1\", algorithm=SHA-256\r\n"
       "WWW-Authenticate: Digest realm=\"d\", nonce=\"n2\", algorithm=MD5\r\n",
       Scheme::digest, "d", "n2", "", "MD5"},
      // A Digest that cannot be answered leaves the Basic one.
      {"WWW-Authenticate: Digest nonce=\"n1\"\r\nWWW-Authenticate: Basic realm=\"b\"\r\n", Scheme::basic, "b", "", "",
       ""},
      // Folded over lines, blanks for commas, LF line ends, any case.
      {"WWW-Authenticate: Digest realm=\"cam\",\r\n  nonce=\"n1\",\r\n\tqop=\"auth\"\r\n", Scheme::digest, "cam", "n1",
       "auth", ""},
      {"www-authenticate:digest realm=\"cam\" nonce=\"n1\"\n", Scheme::digest, "cam", "n1", "", ""},
      {"WWW-Authenticate: Digest realm=\"a \\\"b\\\" c\", nonce=n1/x+=\r\n", Scheme::digest, "a \"b\" c", "n1/x+=", "",
       ""},
      // Other schemes, and token68 forms, are passed over.
      {"WWW-Authenticate: Negotiate YII=, Digest realm=\"cam\", nonce=\"n1\"\r\n", Scheme::digest, "cam", "n1", "", ""},
  };
  for (const auto& c : cases) {
    const auto got = read_challenges(unauthorized(c.lines));
    ASSERT_TRUE(got) << c.lines << ": " << got.error();
    EXPECT_EQ(got->scheme, c.scheme) << c.lines;
    EXPECT_EQ(got->realm, c.realm) << c.lines;
    EXPECT_EQ(got->nonce, c.nonce) << c.lines;
    EXPECT_EQ(got->qop, c.qop) << c.lines;
    EXPECT_EQ(got->algorithm, c.algorithm) << c.lines;
  }
  const auto stale = read_challenges(unauthorized("WWW-Authenticate: Digest realm=\"c\", nonce=\"n\", stale=TRUE\r\n"));
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->stale);
}

TEST(RtspChallenge, AChallengeThatCannotBeAnsweredSaysWhy) {
  const struct {
    const char* lines;
    const char* why;
  } cases[] = {
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"5f2a\r\n", "sent a Digest challenge that is cut short"},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\r\n", "sent a Digest challenge that is cut short"},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"a\", nonce=\"b\"\r\n",
       "sent a Digest challenge that gives nonce twice"},
      {"WWW-Authenticate: Digest realm=\"cam\", @@, nonce=\"a\"\r\n", "sent a Digest challenge that cannot be read"},
      {"WWW-Authenticate: Digest realm=\"c\ram\", nonce=\"a\"\r\n", "sent a Digest challenge that cannot be read"},
      {"WWW-Authenticate: Digest nonce=\"a\", qop=\"auth\"\r\n", "sent a Digest challenge without a realm"},
      {"WWW-Authenticate: Digest realm=\"cam\"\r\n", "sent a Digest challenge without a nonce"},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"a\", qop=\"auth-int,auth-conf\"\r\n",
       "offers Digest only with qop auth-int,auth-conf; only qop auth can be answered"},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"a\", qop=\"\"\r\n",
       "offers Digest only with protections it does not name clearly; only qop auth can be answered"},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"a\", algorithm=SHA-256\r\n",
       "asks for Digest with the algorithm SHA-256; only MD5 and MD5-sess can be answered"},
      {"WWW-Authenticate: Basic realm=\"cam\r\n", "sent a Basic challenge that is cut short"},
      {"WWW-Authenticate: Negotiate\r\n", "asks for a Negotiate sign-in; only Basic and Digest can be answered"},
      {"", "asks for a sign-in without saying how (it sent no challenge)"},
      {"WWW-Authenticate: \r\n", "asks for a sign-in without saying how (it sent no challenge)"},
  };
  for (const auto& c : cases) {
    const auto got = read_challenges(unauthorized(c.lines));
    ASSERT_FALSE(got) << c.lines;
    EXPECT_EQ(got.error(), c.why) << c.lines;
  }
}

// A folded header is one header: read whole, and rewritten or dropped with
// every line it is folded over.
TEST(RtspMessage, FoldedHeadersAreReadAndRewrittenWhole) {
  const std::string head =
      "RTSP/1.0 401 Unauthorized\r\nCSeq: 7\r\nWWW-Authenticate: Digest realm=\"cam\",\r\n nonce=\"n\"\r\n"
      "Session: 1234;\r\n\ttimeout=60\r\n";
  EXPECT_EQ(header(head, "session"), "1234; timeout=60");
  EXPECT_EQ(cseq_of(head), 7u);
  EXPECT_EQ(rewritten(head, start_line(head), 3, {}, "www-authenticate"),
            "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nSession: 1234;\r\n\ttimeout=60\r\n\r\n");

  Queue in;
  in.append("OPTIONS rtsp://cam/ RTSP/1.0\nCSeq: 2\nContent-Length:\n 3\n\nabcRTSP");
  Message m;
  ASSERT_EQ(take_message(in, m), Taken::message);
  EXPECT_EQ(m.body, "abc");
  EXPECT_EQ(m.blank, "\n");
  EXPECT_EQ(start_line(m.head), "OPTIONS rtsp://cam/ RTSP/1.0");
  EXPECT_EQ(take_message(in, m), Taken::none);
  EXPECT_EQ(in.view(), "RTSP");
}

}  // namespace
}  // namespace rudivedava::media::rtsp
