// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QTcpServer>
#include <cstdlib>

#include "mapdraw/TileFetcher.h"
#include "mapdraw/tests/MapTestSupport.h"

using namespace std::chrono_literals;

namespace {

// Sets an environment variable for one scope.
struct ScopedEnv {
  // Remembers whether the variable was set and its old value before overwriting it, so the
  // destructor can put things back. name_ keeps the pointer passed in rather than a copy, so the
  // name must outlive the object; the tests pass string literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  // Restores the old value if there was one; otherwise removes the variable, so a test leaves the
  // environment as it found it.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class TileFetcherTest : public ::testing::Test {
 protected:
  // Each test gets a fresh local server, and base is built from the port that server actually got.
  // The ASSERT stops the test here if the server did not start.
  void SetUp() override {
    server = StartPlainServer();
    ASSERT_NE(server, nullptr);
    base = "http://127.0.0.1:" + std::to_string(server->Port());
  }
  // Every request goes to the local server with a 10 s total limit; only the transfer timeout
  // varies, 1500 ms unless a case gives its own.
  TFetchResult Get(const std::string& path, std::chrono::milliseconds transfer = 1500ms) {
    TFetchRequest r;
    r.Url = base + path;
    r.TransferTimeout = transfer;
    r.TotalTimeout = 10s;
    return fetcher.Get(r);
  }
  std::unique_ptr<TTileServer> server;
  std::string base;
  TTileFetcher fetcher;
};

// Each scripted server reply is paired with the outcome the fetcher must report. The status is
// checked only for HttpStatus outcomes, and every outcome other than Body must come back with no
// data.
TEST_F(TileFetcherTest, RepliesAndWhatTheyBecome) {
  struct Case {
    const char* label;
    TTileReply reply;
    TFetchResult::Kind outcome;
    int status;
  };
  TTileReply status404{TTileReply::StatusCode, 404}, status500{TTileReply::StatusCode, 500};
  TTileReply redirect{TTileReply::Redirect};
  redirect.Location = TTileServer::TilePath(9, 9, 9);
  TTileReply slow{TTileReply::Slow};
  slow.DelayMs = 5;
  const Case cases[] = {
      {"a tile", {TTileReply::Tile}, TFetchResult::Body, 200},
      {"404", status404, TFetchResult::HttpStatus, 404},
      {"500", status500, TFetchResult::HttpStatus, 500},
      {"302 is not followed", redirect, TFetchResult::HttpStatus, 302},
      {"HTML is a body", {TTileReply::Html}, TFetchResult::Body, 200},
      {"slow but steady", slow, TFetchResult::Body, 200},
      {"stall", {TTileReply::Stall}, TFetchResult::NetworkFailure, 0},
      {"cut mid-body", {TTileReply::MidBodyClose}, TFetchResult::NetworkFailure, 0},
      {"oversized, no length", {TTileReply::Oversized}, TFetchResult::TooLarge, 0},
      {"oversized, declared", {TTileReply::OversizedDeclared}, TFetchResult::TooLarge, 0},
  };
  // i gives each case its own tile path (5, i, i), so one case's script and request log never
  // affect another's.
  int i = 0;
  for (const auto& c : cases) {
    const std::string path = TTileServer::TilePath(5, i, i);
    ++i;
    server->Script(path, c.reply);
    // A 500 ms transfer timeout keeps the stall case short, while the slow reply's 5 ms delays
    // still fit within it.
    const TFetchResult r = Get(path, 500ms);
    EXPECT_EQ(r.Outcome, c.outcome) << c.label;
    if (c.outcome == TFetchResult::HttpStatus) {
      EXPECT_EQ(r.Status, c.status) << c.label;
    }
    if (c.outcome != TFetchResult::Body) {
      EXPECT_TRUE(r.Data.isEmpty()) << c.label;
    }
    EXPECT_EQ(r.Host, "127.0.0.1") << c.label;
    EXPECT_EQ(r.Error.find("127.0.0.1:"), std::string::npos) << c.label;
  }
  // The redirect's target was never asked for.
  EXPECT_EQ(server->RequestsFor(TTileServer::TilePath(9, 9, 9)), 0u);
}

// Header names are looked up in lower case as the server logs them. A log of exactly one entry
// shows a plain tile is fetched with a single request.
TEST_F(TileFetcherTest, HeadersOfARequest) {
  const std::string path = TTileServer::TilePath(3, 1, 2);
  ASSERT_EQ(Get(path).Outcome, TFetchResult::Body);
  const auto log = server->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Method, "GET");
  EXPECT_EQ(log[0].Headers.at("connection"), "close");
  EXPECT_EQ(log[0].Headers.at("user-agent"), std::string(kMapDefaultUserAgent));
  EXPECT_EQ(log[0].Headers.count("proxy-authorization"), 0u);
}

// None of these is an http or https URL with a host, so each is refused; a request count of 0
// shows that none of them reached the server.
TEST_F(TileFetcherTest, OnlyHttpAndHttpsAreFetched) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x.png",
                          "data:image/png;base64,AA", "/etc/hostname", "http:///nohost"}) {
    TFetchRequest r;
    r.Url = url;
    EXPECT_EQ(fetcher.Get(r).Outcome, TFetchResult::Refused) << url;
  }
  EXPECT_EQ(server->RequestCount(), 0u);
}

// Listening and then closing gives a port that nothing listens on, so the connection is refused
// and the error text must match exactly.
TEST_F(TileFetcherTest, ARefusedPortIsANetworkFailure) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();  // nothing listens there now
  TFetchRequest r;
  r.Url = "http://127.0.0.1:" + std::to_string(port) + "/1/0/0.png";
  const TFetchResult res = fetcher.Get(r);
  EXPECT_EQ(res.Outcome, TFetchResult::NetworkFailure);
  EXPECT_EQ(res.Error, "connection refused");
}

// The abort callback first returns true on its fourth call. With both timeouts at 60 s, an Aborted
// outcome shows the fetcher polls the callback while it waits.
TEST_F(TileFetcherTest, AnAbortEndsAStalledRequestAtOnce) {
  const std::string path = TTileServer::TilePath(4, 4, 4);
  server->Script(path, {TTileReply::Stall});
  TFetchRequest r;
  r.Url = base + path;
  r.TransferTimeout = 60s;  // only the abort can end it within the test's time
  r.TotalTimeout = 60s;
  int asked = 0;
  r.Abort = [&] { return ++asked > 3; };
  EXPECT_EQ(fetcher.Get(r).Outcome, TFetchResult::Aborted);
}

// The proxy server checks a user name and password; the origin is a plain server used to detect
// any request that bypasses the proxy.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTileServer::TOptions o;
    o.ProxyMode = true;
    o.ProxyUser = "meteo";
    o.ProxyPassword = "pa:ss";
    proxy = StartPlainServer(o);
    ASSERT_NE(proxy, nullptr);
    origin = StartPlainServer();
    ASSERT_NE(origin, nullptr);
  }
  std::unique_ptr<TTileServer> proxy, origin;
  TTileFetcher fetcher;
};

// Both spellings of the proxy variable point at the origin, so any request the origin receives
// would show that the environment had been used.
TEST_F(ProxyTest, TheProxyGetsTheCredentialsAndTheEnvironmentIsIgnored) {
  // A proxy named by the environment must never be used.
  const std::string envProxy = "http://127.0.0.1:" + std::to_string(origin->Port());
  ScopedEnv lower("http_proxy", envProxy), upper("HTTP_PROXY", envProxy);
  TFetchRequest r;
  r.Url = "http://tiles.invalid/7/1/2.png";
  r.Network.ProxyActive = true;
  r.Network.ProxyHost = "127.0.0.1";
  r.Network.ProxyPort = proxy->Port();
  r.Network.ProxyUserName = "meteo";
  r.Network.ProxyPassword = "pa:ss";
  const TFetchResult res = fetcher.Get(r);
  EXPECT_EQ(res.Outcome, TFetchResult::Body);
  bool authorised = false;
  for (const auto& req : proxy->Log()) {
    // Through a proxy, the request line carries the whole URL. tiles.invalid cannot be resolved,
    // so only the proxy can answer it.
    EXPECT_EQ(req.Target, "http://tiles.invalid/7/1/2.png");
    const auto it = req.Headers.find("proxy-authorization");
    // The header must equal a fixed expected value for these credentials; the password contains a
    // colon.
    if (it != req.Headers.end() && it->second == "Basic bWV0ZW86cGE6c3M=") authorised = true;
  }
  EXPECT_TRUE(authorised);
  EXPECT_EQ(origin->RequestCount(), 0u);

  // Without ProxyActive the request goes straight to the server.
  proxy->ClearLog();
  // Sent directly, the origin sees only the path as the target.
  TFetchRequest direct;
  direct.Url = "http://127.0.0.1:" + std::to_string(origin->Port()) + "/7/1/2.png";
  EXPECT_EQ(fetcher.Get(direct).Outcome, TFetchResult::Body);
  EXPECT_EQ(proxy->RequestCount(), 0u);
  EXPECT_EQ(origin->Log().at(0).Target, "/7/1/2.png");
}

// With a wrong password the proxy answers 407, which is reported as an HTTP status rather than a
// network failure.
TEST_F(ProxyTest, WrongCredentialsEndIn407) {
  TFetchRequest r;
  r.Url = "http://tiles.invalid/7/1/2.png";
  r.Network.ProxyActive = true;
  r.Network.ProxyHost = "127.0.0.1";
  r.Network.ProxyPort = proxy->Port();
  r.Network.ProxyUserName = "meteo";
  r.Network.ProxyPassword = "wrong";
  const TFetchResult res = fetcher.Get(r);
  EXPECT_EQ(res.Outcome, TFetchResult::HttpStatus);
  EXPECT_EQ(res.Status, 407);
  // A port outside 1..65535 is no proxy at all, and nothing goes out directly.
  r.Network.ProxyPort = 70000;
  // Port 70000 cannot be used, so the fetch fails instead of going to the origin directly.
  EXPECT_EQ(fetcher.Get(r).Outcome, TFetchResult::NetworkFailure);
}

}  // namespace
