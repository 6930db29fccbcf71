// Cluster settings as seatwarden.conf gives them: off without endpoints,
// and each wrong value refused with a line that names the setting.
#include <gtest/gtest.h>

#include "cluster_settings.h"
#include "temp_dir.h"

namespace quorin {
namespace {

// Each case is parsed into a fresh ClusterSettings, so no value carries over from one case to the
// next.
TEST(ClusterSettings, ReadsValuesAndRefusesWrongOnes) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Values values;
    // The check is a substring match against the error message, so a case names only the part that
    // identifies the setting.
    const char* error;  // part of the line, or nullptr when accepted
  };
  // An empty list is accepted and leaves clustering off; giving either EtcdEndpoints or NodeName
  // without the other is refused.
  const Case cases[] = {
      {{}, nullptr},
      {{{"EtcdEndpoints", "http://192.0.2.1:2379, http://192.0.2.2:2379"}, {"NodeName", "n1"}}, nullptr},
      {{{"EtcdEndpoints", "http://a:2379"}}, "NodeName is missing"},
      {{{"NodeName", "n1"}}, "EtcdEndpoints is missing"},
      {{{"EtcdEndpoints", "192.0.2.1:2379"}, {"NodeName", "n1"}}, "not an http:// or https://"},
      {{{"EtcdEndpoints", "http://a:2379,"}, {"NodeName", "n1"}}, "not an http:// or https://"},
      {{{"EtcdEndpoints", "http://a:2379"}, {"NodeName", "n 1"}}, "NodeName must be"},
      {{{"EtcdEndpoints", "http://a:2379"}, {"NodeName", "n1"}, {"ServiceAddress", "192.0.2.300"}},
       "ServiceAddress is not an IPv4 address"},
      {{{"EtcdEndpoints", "http://a:2379"}, {"NodeName", "n1"}, {"ServiceAddress", "192.0.2.100/40"}},
       "prefix length"},
      {{{"EtcdEndpoints", "http://a:2379"}, {"NodeName", "n1"}, {"LeaseSeconds", "1"}}, "LeaseSeconds"},
      {{{"EtcdEndpoints", "http://a:2379"}, {"NodeName", "n1"}, {"EtcdPrefix", "quorin"}}, "EtcdPrefix"},
  };
  for (const Case& c : cases) {
    ClusterSettings s;
    Status st = ParseClusterSettings(c.values, s);
    if (!c.error) {
      EXPECT_TRUE(st.ok()) << st.message();
    } else {
      EXPECT_FALSE(st.ok());
      EXPECT_NE(st.message().find(c.error), std::string::npos) << st.message();
      // A refused parse must leave the mode off, even if earlier values in the list were valid.
      EXPECT_FALSE(s.enabled());
    }
  }
  ClusterSettings s;
  ASSERT_TRUE(ParseClusterSettings({{"EtcdEndpoints", "http://a:2379, https://b:2379"},
                                    {"NodeName", "n2"},
                                    {"ServiceAddress", "192.0.2.100/25"},
                                    {"LeaseSeconds", "5"}},
                                   s)
                  .ok());
  EXPECT_TRUE(s.enabled());
  EXPECT_EQ(s.etcd.endpoints, (std::vector<std::string>{"http://a:2379", "https://b:2379"}));
  EXPECT_EQ(s.serviceAddress, "192.0.2.100");
  EXPECT_EQ(s.servicePrefixLength, 25);
  EXPECT_EQ(s.leaseSeconds, 5);

  // The installed settings file, commented as it ships, leaves the mode off.
  TempDir dir;
  ClusterSettings fromFile;
  // A commented-out line and an unrelated key like Seats are ignored, so no endpoints means the
  // mode stays off.
  ASSERT_TRUE(ReadClusterSettings(dir.Write("seatwarden.conf", "Seats=10\n# NodeName=n1\n"), fromFile).ok());
  EXPECT_FALSE(fromFile.enabled());
  // Writing the same name again replaces the file, and the cluster keys are then read in among the
  // other keys.
  ASSERT_TRUE(ReadClusterSettings(
                  dir.Write("seatwarden.conf", "Seats=10\nEtcdEndpoints=http://a:1\nNodeName=x\n"), fromFile)
                  .ok());
  EXPECT_EQ(fromFile.node, "x");
}

}  // namespace
}  // namespace quorin
