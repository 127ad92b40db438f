// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "mapcore/MapNetworkParams.h"

namespace {

TEST(MapNetworkParams, Defaults) {
  TMapNetworkParams p;
  const TMapNetworkSettings s = p.Snapshot();
  EXPECT_FALSE(s.OfflineMode);
  EXPECT_FALSE(s.ProxyActive);
  EXPECT_EQ(s.ProxyHost, "");
  EXPECT_EQ(s.ProxyPort, 80);
  EXPECT_EQ(s.ProxyPassword, "");
  EXPECT_EQ(s.ProxyUserName, "");
  EXPECT_EQ(s.UserAgent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_0) AppleWebKit/537.36 (KHTML, like "
            "Gecko) Chrome/32.0.1664.3 Safari/537.36");
  // An empty user agent falls back to kMapDefaultUserAgent, both in the getter and in Snapshot.
  p.SetUserAgent("");
  EXPECT_EQ(p.UserAgent(), std::string(kMapDefaultUserAgent));
  EXPECT_EQ(p.Snapshot().UserAgent, std::string(kMapDefaultUserAgent));
  p.SetUserAgent("Station/1");
  EXPECT_EQ(p.Snapshot().UserAgent, "Station/1");
}

TEST(MapNetworkParams, LoadedFromTheSixOptions) {
  TempStationRoot station;
  TOptions options("meteo");
  TMapNetworkParams p;
  p.SetUserAgent("kept");
  // The options object has nothing stored, so loading must leave the default values in place
  // rather than zero them.
  LoadNetworkParams(options, p);  // nothing stored: the defaults
  EXPECT_FALSE(p.OfflineMode());
  EXPECT_EQ(p.ProxyPort(), 80);

  // One value is set for each of the six options, so a key read into the wrong field would show in
  // the checks below.
  options.setBoolean("nw.offline", true);
  options.setBoolean("nw.proxy", true);
  options.setstr("nw.server", "proxy.local");
  options.setint("nw.port", 3128);
  options.setstr("nw.pwd", "s3cret");
  options.setstr("nw.user", "meteo");
  LoadNetworkParams(options, p);
  const TMapNetworkSettings s = p.Snapshot();
  EXPECT_TRUE(s.OfflineMode);
  EXPECT_TRUE(s.ProxyActive);
  EXPECT_EQ(s.ProxyHost, "proxy.local");
  EXPECT_EQ(s.ProxyPort, 3128);
  EXPECT_EQ(s.ProxyPassword, "s3cret");
  EXPECT_EQ(s.ProxyUserName, "meteo");
  // The user agent has no option of its own, so LoadNetworkParams must leave the value set before
  // it untouched.
  EXPECT_EQ(s.UserAgent, "kept");  // not an option
  // The text for logs names the proxy, never its credentials.
  EXPECT_EQ(ProxyForLog(s), "proxy.local:3128");
}

}  // namespace
