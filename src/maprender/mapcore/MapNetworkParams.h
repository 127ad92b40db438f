// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMapNetworkParams: whether the tile loaders go online and through which
// HTTP proxy. The setters only store; the loaders take a snapshot for every
// tile they download. Shared (std::shared_ptr) by the window, the map
// control and the renderer, so it is freed once, by whoever lets go last.
// Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class TOptions;

// The User-Agent of tile requests.
inline constexpr std::string_view kMapDefaultUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_0) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/32.0.1664.3 Safari/537.36";

// The option keys that feed the parameters.
inline constexpr const char* kOptNwOffline = "nw.offline";
inline constexpr const char* kOptNwProxy = "nw.proxy";
inline constexpr const char* kOptNwServer = "nw.server";
inline constexpr const char* kOptNwPort = "nw.port";
inline constexpr const char* kOptNwPwd = "nw.pwd";
inline constexpr const char* kOptNwUser = "nw.user";

// One consistent copy of the parameters.
struct TMapNetworkSettings {
  bool OfflineMode = false;
  bool ProxyActive = false;
  std::string ProxyHost;
  std::int32_t ProxyPort = 80;
  std::string ProxyPassword;
  std::string UserAgent{kMapDefaultUserAgent};
  std::string ProxyUserName;
};

class TMapNetworkParams {
 public:
  TMapNetworkParams() = default;  // the defaults above
  TMapNetworkParams(const TMapNetworkParams&) = delete;
  TMapNetworkParams& operator=(const TMapNetworkParams&) = delete;

  bool OfflineMode() const;
  void SetOfflineMode(bool v);
  bool ProxyActive() const;
  void SetProxyActive(bool v);
  std::string ProxyHost() const;
  void SetProxyHost(const std::string& v);
  std::int32_t ProxyPort() const;
  void SetProxyPort(std::int32_t v);
  std::string ProxyPassword() const;
  void SetProxyPassword(const std::string& v);
  // Never empty: an empty value reads as the default string.
  std::string UserAgent() const;
  void SetUserAgent(const std::string& v);
  std::string ProxyUserName() const;
  void SetProxyUserName(const std::string& v);

  TMapNetworkSettings Snapshot() const;

 private:
  mutable std::mutex m_;
  TMapNetworkSettings s_;
};

// Reads the six "nw." options into the parameters (a port without value
// reads 80). UserAgent is not an option and keeps its value.
void LoadNetworkParams(TOptions& options, TMapNetworkParams& params);

// "host:port" of the proxy for log lines: never the user name or password.
std::string ProxyForLog(const TMapNetworkSettings& s);
