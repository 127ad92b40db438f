// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/MapNetworkParams.h"

#include "core/Options.h"

// Each getter and setter takes m_ around one field only, so two separate getter calls may see
// values from different updates; Snapshot reads every field under a single lock.
bool TMapNetworkParams::OfflineMode() const {
  std::lock_guard l(m_);
  return s_.OfflineMode;
}
void TMapNetworkParams::SetOfflineMode(bool v) {
  std::lock_guard l(m_);
  s_.OfflineMode = v;
}
bool TMapNetworkParams::ProxyActive() const {
  std::lock_guard l(m_);
  return s_.ProxyActive;
}
void TMapNetworkParams::SetProxyActive(bool v) {
  std::lock_guard l(m_);
  s_.ProxyActive = v;
}
std::string TMapNetworkParams::ProxyHost() const {
  std::lock_guard l(m_);
  return s_.ProxyHost;
}
void TMapNetworkParams::SetProxyHost(const std::string& v) {
  std::lock_guard l(m_);
  s_.ProxyHost = v;
}
std::int32_t TMapNetworkParams::ProxyPort() const {
  std::lock_guard l(m_);
  return s_.ProxyPort;
}
void TMapNetworkParams::SetProxyPort(std::int32_t v) {
  std::lock_guard l(m_);
  s_.ProxyPort = v;
}
std::string TMapNetworkParams::ProxyPassword() const {
  std::lock_guard l(m_);
  return s_.ProxyPassword;
}
void TMapNetworkParams::SetProxyPassword(const std::string& v) {
  std::lock_guard l(m_);
  s_.ProxyPassword = v;
}
// An empty stored value, such as one set by SetUserAgent(""), reads as kMapDefaultUserAgent; the
// stored field itself stays empty.
std::string TMapNetworkParams::UserAgent() const {
  std::lock_guard l(m_);
  return s_.UserAgent.empty() ? std::string(kMapDefaultUserAgent) : s_.UserAgent;
}
void TMapNetworkParams::SetUserAgent(const std::string& v) {
  std::lock_guard l(m_);
  s_.UserAgent = v;
}
std::string TMapNetworkParams::ProxyUserName() const {
  std::lock_guard l(m_);
  return s_.ProxyUserName;
}
void TMapNetworkParams::SetProxyUserName(const std::string& v) {
  std::lock_guard l(m_);
  s_.ProxyUserName = v;
}

// Copies the whole settings under one lock, so a loader gets host, port and credentials from the
// same moment; the empty user agent is replaced in the copy, as UserAgent() does.
TMapNetworkSettings TMapNetworkParams::Snapshot() const {
  std::lock_guard l(m_);
  TMapNetworkSettings copy = s_;
  if (copy.UserAgent.empty()) copy.UserAgent = std::string(kMapDefaultUserAgent);
  return copy;
}

// Six separate setter calls, each taking the lock on its own, so a Snapshot taken during the load
// can mix old and new fields.
void LoadNetworkParams(TOptions& options, TMapNetworkParams& params) {
  params.SetOfflineMode(options.getBoolean(kOptNwOffline));
  params.SetProxyActive(options.getBoolean(kOptNwProxy));
  params.SetProxyHost(options.getstr(kOptNwServer));
  params.SetProxyPort(options.Getinteger(kOptNwPort, 80));
  params.SetProxyPassword(options.getstr(kOptNwPwd));
  params.SetProxyUserName(options.getstr(kOptNwUser));
}

// Built from host and port only, so a logged line carries no credentials; an empty host with the
// default port gives ":80".
std::string ProxyForLog(const TMapNetworkSettings& s) {
  return s.ProxyHost + ":" + std::to_string(s.ProxyPort);
}
