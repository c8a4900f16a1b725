/*
 * Checks, without any network traffic, how the DNS server list is built: addresses get a default
 * port, nameserver lines are picked out of resolver configuration text, and an environment value
 * is merged with the system's list.
 */
#include <gtest/gtest.h>

#include "dnsfix/dnsfix.h"

namespace dnsfix {
namespace {

using List = std::vector<std::string>;

// A bare IPv6 address must gain brackets before the port, since its own colons would hide where
// the port begins. Empty input stays empty.
TEST(WithPort, Cases) {
  struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"9.9.9.9", "9.9.9.9:53"},
      {"9.9.9.9:5353", "9.9.9.9:5353"},
      {"2001:db8::1", "[2001:db8::1]:53"},
      {"[2001:db8::1]:54", "[2001:db8::1]:54"},
      {"[2001:db8::1]", "[2001:db8::1]:53"},
      {"dns.example", "dns.example:53"},
  };
  for (const auto& c : cases) EXPECT_EQ(withPort(c.in), c.want) << c.in;
}

// Leading blanks and tab separators are accepted, and a last line without a newline counts. An
// address that starts with # or ; is a comment, and "nameservers" is no match.
TEST(ParseResolvConf, Lines) {
  const char* text =
      "# generated\n"
      "search lan\n"
      "nameserver 192.168.1.1\n"
      "nameserver\t2001:db8::53  # office\n"
      "nameserver #10.0.0.1\n"
      "nameserver ;10.0.0.2\n"
      "  nameserver 10.0.0.3:5353\n"
      "nameservers 10.0.0.4\n"
      "options ndots:2\n"
      "nameserver 10.0.0.5";
  EXPECT_EQ(parseResolvConf(text),
            (List{"192.168.1.1:53", "[2001:db8::53]:53", "10.0.0.3:5353", "10.0.0.5:53"}));
}

TEST(ServersFrom, Table) {
  const List sys = {"192.168.1.1:53", "9.9.9.9:53"};
  struct {
    std::string env;
    List want;
  } cases[] = {
      {"system", {}},
      {"  SYSTEM ", {}},
      {"SyStEm", {}},
      {"", {fallbackServers[0], fallbackServers[1], "192.168.1.1:53", "9.9.9.9:53"}},
      {"   ", {fallbackServers[0], fallbackServers[1], "192.168.1.1:53", "9.9.9.9:53"}},
      // One with and one without a port; the fallbacks are then not used.
      {"10.1.1.1:5353, 10.2.2.2", {"10.1.1.1:5353", "10.2.2.2:53", "192.168.1.1:53", "9.9.9.9:53"}},
      // Named in both: listed once; repeats within the variable remain.
      {"9.9.9.9:53,10.2.2.2,10.2.2.2",
       {"9.9.9.9:53", "10.2.2.2:53", "10.2.2.2:53", "192.168.1.1:53"}},
      {" , ,10.2.2.2,", {"10.2.2.2:53", "192.168.1.1:53", "9.9.9.9:53"}},
  };
  for (const auto& c : cases) EXPECT_EQ(serversFrom(c.env, sys), c.want) << c.env;
}

TEST(ServersFrom, FallbacksAreTwoIPv4WithPort) {
  ASSERT_EQ(fallbackServers.size(), 2u);
  // withPort would add :53 to a bare IPv4 address, so an unchanged string shows the port is
  // written out.
  for (const auto& s : fallbackServers) EXPECT_EQ(withPort(s), s);
  EXPECT_NE(fallbackServers[0], fallbackServers[1]);
}

}  // namespace
}  // namespace dnsfix
