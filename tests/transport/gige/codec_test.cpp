// Pure parts of the GigE Vision client: texts, codecs, identity blocks, URLs.
#include <gtest/gtest.h>

#include <cerrno>

#include "network/network.hpp"

#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"
#include "transport/gige/gvcp.hpp"

using namespace rudivedava;
using namespace rudivedava::transport::gige;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(GvcpTexts, StatusAndTimeoutDisplay) {
  EXPECT_EQ(gvcp_status_error(0x8006).text(),
            "GVCP status 0x8006: access denied (another controller may own the camera)");
  EXPECT_EQ(gvcp_status_error(0x800C).text(), "GVCP status 0x800c: packet unavailable");
  EXPECT_EQ(gvcp_status_error(0x8FFF).text(), "GVCP status 0x8fff: camera rejected command");
  EXPECT_EQ(GvcpStatus{0x8001}.debug(), "GvcpStatus(0x8001)");
  EXPECT_EQ(gvcp_status_error(0x8006).context("write register").find<GvcpStatus>()->status, 0x8006);
  Error t = gvcp_timeout_error(0x0080, milliseconds(1500));
  EXPECT_EQ(t.text(),
            "GVCP command 0x0080 timed out after 1.5s (three attempts); check camera address, network and firewall");
  EXPECT_EQ(gvcp_timeout_command(t.context("outer")), 0x0080);
  // The wording alone is not a time-out.
  EXPECT_FALSE(gvcp_timeout_command(Error(t.text())));
}

TEST(GvcpTexts, DurationsUseTheLargestWholeUnit) {
  struct Case {
    nanoseconds d;
    const char* text;
  };
  for (const Case& c : {Case{milliseconds(750), "750ms"}, Case{milliseconds(1500), "1.5s"},
                        Case{nanoseconds(333333333), "333.333333ms"}, Case{nanoseconds(1000), "1µs"},
                        Case{nanoseconds(999), "999ns"}, Case{std::chrono::seconds(2), "2s"}}) {
    EXPECT_EQ(format_duration(c.d), c.text);
  }
}

TEST(GvcpControl, TimeoutsClampAndShapeTheAttempts) {
  EXPECT_EQ(Control::clamp_timeout(nanoseconds(0)), milliseconds(1));
  EXPECT_EQ(Control::clamp_timeout(std::chrono::seconds(60)), std::chrono::seconds(30));
  Control c;
  c.timeout = std::chrono::seconds(1);
  EXPECT_EQ(c.attempt_wait(), nanoseconds(333333333));
  EXPECT_EQ(c.budget(), std::chrono::seconds(1));
  c.pending_timeout = milliseconds(50);
  EXPECT_EQ(c.attempt_wait(), nanoseconds(333333333));
  c.pending_timeout = milliseconds(400);
  EXPECT_EQ(c.attempt_wait(), milliseconds(500));
  EXPECT_EQ(c.budget(), milliseconds(1500));
}

TEST(GvcpControl, RequestHeaderLayout) {
  std::uint8_t payload[4] = {0, 0, 0x0A, 0};
  auto d = gvcp_request(0x01, 0x0080, 0x1234, payload);
  EXPECT_EQ(d, (std::vector<std::uint8_t>{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34, 0, 0, 0x0A, 0}));
}

TEST(GigeIdentity, IdsFromMacOrAddress) {
  std::vector<std::uint8_t> block(248, 0);
  block[10] = 0x00;
  block[11] = 0x11;
  block[12] = 0x1C;
  block[13] = 0x00;
  block[14] = 0x0A;
  block[15] = 0x0B;
  std::memcpy(&block[72], "  Acme  ", 8);
  std::memcpy(&block[104], "Cam\xff", 4);
  auto info = parse_identity(block, *Ipv4::parse("192.168.5.20"));
  EXPECT_EQ(info.id, "gige:00111c000a0b");
  EXPECT_EQ(info.vendor, "Acme");
  EXPECT_EQ(info.model, "Cam\xEF\xBF\xBD");
  EXPECT_EQ(info.address, "192.168.5.20");
  EXPECT_EQ(info.transport, types::Transport::of("gig_e"));

  std::vector<std::uint8_t> zero(248, 0);
  zero[36] = 192;
  zero[37] = 168;
  zero[38] = 5;
  zero[39] = 20;
  auto by_address = parse_identity(zero, Ipv4{0});
  EXPECT_EQ(by_address.id, "gige:192.168.5.20");
  EXPECT_EQ(by_address.address, "192.168.5.20");

  EXPECT_THROW(
      {
        try {
          parse_identity(std::vector<std::uint8_t>(247), Ipv4{0});
        } catch (const Error& e) {
          EXPECT_EQ(e.text(), "truncated GigE discovery data");
          throw;
        }
      },
      Error);
}

TEST(GigeAddresses, StrictDottedFormAndUnicast) {
  runtime::Threads threads;
  for (const char* bad : {"1.2.3", "01.2.3.4", "1.2.3.256", "1.2.3.4 ", "a.b.c.d", "1.2.3.4.5", "1111.2.3.4"}) {
    EXPECT_FALSE(Ipv4::parse(bad)) << bad;
  }
  EXPECT_EQ(Ipv4::parse("10.0.0.1")->value, 0x0A000001u);
  for (const char* not_unicast : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.255.255.255"}) {
    EXPECT_FALSE(Ipv4::parse(not_unicast)->unicast()) << not_unicast;
    // Refused before any socket exists.
    try {
      probe(*Ipv4::parse(not_unicast), milliseconds(100), threads);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "expected a unicast camera IPv4 address");
    }
  }
}

TEST(GigeDeviceXml, LocalHexFields) {
  EXPECT_EQ(parse_local_hex("0x1F40"), 0x1F40u);
  EXPECT_EQ(parse_local_hex(" 10000 "), 0x10000u);
  EXPECT_EQ(parse_local_hex("0X+ff"), 0xFFu);
  EXPECT_EQ(parse_local_hex("ffffffffffffffff"), ~std::uint64_t{0});
  for (const char* bad : {"", "0x", "-1", "1g", "10000000000000000", "0x 1"}) {
    try {
      parse_local_hex(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "invalid hexadecimal Local URL field") << bad;
      EXPECT_TRUE(e.cause()) << bad;
    }
  }
}

TEST(GigeDeviceXml, RegisterCommandsForOldSchemasAndListedModels) {
  struct Case {
    const char* xml;
    bool by_register;
  };
  for (const Case& c : {
           Case{"<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"0\">", true},
           Case{"<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">", false},
           Case{"<RegisterDescription SchemaMajorVersion=\" +1\" SchemaMinorVersion=\"2\"/>", false},
           Case{"<RegisterDescription SchemaMajorVersion=\"0\" SchemaMinorVersion=\"9\">", true},
           Case{"<RegisterDescription ModelName=\"ICE\" VendorName=\"TeledyneDALSA\" SchemaMajorVersion=\"1\" "
                "SchemaMinorVersion=\"1\">",
                true},
           Case{"<RegisterDescription ModelName=\"Other\">", true},
           Case{"<RegisterDescription SchemaMajorVersion=\"x\" SchemaMinorVersion=\"1\">", true},
           Case{"no description here", true},
       }) {
    EXPECT_EQ(word_by_register_for(std::string("<?xml version=\"1.0\"?>\n") + c.xml + "<Category/>"), c.by_register)
        << c.xml;
  }
}

TEST(NetworkHint, OnlyHostUnreachableTowardsLocalPeers) {
  struct Case {
    int error;
    std::optional<std::string_view> peer;
    bool hint;
  };
  for (const Case& c : {
           Case{EHOSTUNREACH, std::nullopt, true},          Case{EHOSTUNREACH, "10.1.2.3", true},
           Case{EHOSTUNREACH, "11.0.0.1", false},           Case{EHOSTUNREACH, "172.16.0.1", true},
           Case{EHOSTUNREACH, "172.31.255.255", true},      Case{EHOSTUNREACH, "172.32.0.1", false},
           Case{EHOSTUNREACH, "192.168.5.20", true},        Case{EHOSTUNREACH, "192.169.0.1", false},
           Case{EHOSTUNREACH, "169.254.10.1", true},        Case{EHOSTUNREACH, "224.0.0.1", true},
           Case{EHOSTUNREACH, "239.255.255.250", true},     Case{EHOSTUNREACH, "240.0.0.1", false},
           Case{EHOSTUNREACH, "255.255.255.255", true},     Case{EHOSTUNREACH, "8.8.8.8", false},
           Case{EHOSTUNREACH, "fd12::1", true},             Case{EHOSTUNREACH, "fe80::1", true},
           Case{EHOSTUNREACH, "febf::1", true},             Case{EHOSTUNREACH, "fec0::1", false},
           Case{EHOSTUNREACH, "ff02::1", true},             Case{EHOSTUNREACH, "2001:db8::1", false},
           Case{ECONNREFUSED, "192.168.5.20", false},       Case{ETIMEDOUT, std::nullopt, false},
       }) {
    EXPECT_EQ(network::local_network_hint(c.error, c.peer).has_value(), c.hint)
        << c.error << " " << c.peer.value_or("(none)");
  }
}
