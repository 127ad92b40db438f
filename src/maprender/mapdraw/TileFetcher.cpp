// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapdraw/TileFetcher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// How often a running request looks at its abort question.
constexpr int kAbortPollMs = 20;

// An inactive proxy gives an explicit NoProxy. An active one with an empty host or a port outside
// 1..65535, such as port 0, sets usable false, and Get then fails without sending anything.
QNetworkProxy ProxyOf(const TMapNetworkSettings& s, bool& usable) {
  usable = true;
  if (!s.ProxyActive) return QNetworkProxy(QNetworkProxy::NoProxy);
  if (s.ProxyHost.empty() || s.ProxyPort < 1 || s.ProxyPort > 65535) {
    usable = false;
    return QNetworkProxy(QNetworkProxy::NoProxy);
  }
  return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(s.ProxyHost),
                       static_cast<quint16>(s.ProxyPort), QString::fromStdString(s.ProxyUserName),
                       QString::fromStdString(s.ProxyPassword));
}

// A fixed text for the log: Qt's own error texts may quote the whole URL.
std::string ErrorText(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::NoError:
      return {};
    case QNetworkReply::ConnectionRefusedError:
      return "connection refused";
    case QNetworkReply::RemoteHostClosedError:
      return "the server closed the connection early";
    case QNetworkReply::HostNotFoundError:
      return "host not found";
    case QNetworkReply::TimeoutError:
    // A transfer time-out and an abort both end as OperationCanceledError in Qt, so they share one
    // text.
    case QNetworkReply::OperationCanceledError:
      return "no data within the time-out";
    case QNetworkReply::SslHandshakeFailedError:
      return "TLS handshake or certificate check failed";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return "network unavailable";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return "proxy unreachable";
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return "the proxy refused the credentials";
    default:
      // Codes not listed fall through to their number, for example "network error 203".
      return "network error " + std::to_string(static_cast<int>(e));
  }
}

}  // namespace

TTileFetcher::TTileFetcher() : manager_(std::make_unique<QNetworkAccessManager>()) {
  // The manager starts with no proxy and manual redirects; Get sets the proxy again on each call.
  manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TTileFetcher::~TTileFetcher() = default;

TFetchResult TTileFetcher::Get(const TFetchRequest& request) {
  TFetchResult result;
  const QUrl url(QString::fromStdString(request.Url), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The host is recorded before validation, so even a refused result names it (possibly empty).
  result.Host = url.host().toStdString();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    result.Outcome = TFetchResult::Refused;
    result.Error = "not an http or https address";
    return result;
  }
  bool proxyUsable = true;
  // Each request may carry different settings, so the proxy is set on every call.
  manager_->setProxy(ProxyOf(request.Network, proxyUsable));
  if (!proxyUsable) {
    result.Outcome = TFetchResult::NetworkFailure;
    result.Error = "the proxy has no host or a port outside 1..65535";
    return result;
  }

  QNetworkRequest r(url);
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  r.setRawHeader("Connection", "close");
  const std::string ua = request.Network.UserAgent.empty() ? std::string(kMapDefaultUserAgent)
                                                           : request.Network.UserAgent;
  r.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(ua));
  r.setTransferTimeout(static_cast<int>(request.TransferTimeout.count()));

  QEventLoop loop;
  QNetworkReply* reply = manager_->get(r);
  bool tooLarge = false, aborted = false, overTime = false;
  QByteArray body;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
    // A declared length over MaxBody aborts before any body byte is read.
    if (len.isValid() && len.toLongLong() > request.MaxBody) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    body += reply->readAll();
    // The body is checked as it arrives; once over MaxBody it is dropped and the reply aborted.
    if (body.size() > request.MaxBody) {
      tooLarge = true;
      body.clear();
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer poll;
  poll.setInterval(kAbortPollMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // An empty Abort function never aborts. Otherwise it is asked every 20 ms.
    if (request.Abort && request.Abort()) {
      aborted = true;
      reply->abort();
    }
  });
  QTimer total;
  total.setSingleShot(true);
  QObject::connect(&total, &QTimer::timeout, &loop, [&] {
    overTime = true;
    reply->abort();
  });
  poll.start();
  total.start(static_cast<int>(request.TotalTimeout.count()));
  // The loop runs only if the reply has not finished yet, so a reply that already finished cannot
  // leave the loop waiting.
  if (!reply->isFinished()) loop.exec();
  poll.stop();
  total.stop();
  // Remaining bytes are read only when no flag cut the reply short.
  if (!tooLarge && !aborted && !overTime) body += reply->readAll();

  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Status 0 means no HTTP reply arrived.
  const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
  const QNetworkReply::NetworkError error = reply->error();
  result.Error = ErrorText(error);
  delete reply;

  // The order below decides the outcome. A flag wins first, then a non-2xx status, then the error
  // code. So a 404 that also sets an error comes back as HttpStatus 404, and a 3xx as its status.
  if (aborted) {
    result.Outcome = TFetchResult::Aborted;
  } else if (tooLarge) {
    result.Outcome = TFetchResult::TooLarge;
    result.Error = "body over the size limit";
  } else if (overTime) {
    result.Outcome = TFetchResult::NetworkFailure;
    result.Error = "the reply took too long";
  } else if (status != 0 && (status < 200 || status > 299)) {
    result.Outcome = TFetchResult::HttpStatus;
    result.Status = status;
  } else if (error == QNetworkReply::ProxyAuthenticationRequiredError) {
    result.Outcome = TFetchResult::HttpStatus;
    result.Status = 407;
  } else if (error != QNetworkReply::NoError || status == 0) {
    result.Outcome = TFetchResult::NetworkFailure;
  } else {
    result.Outcome = TFetchResult::Body;
    result.Status = status;
    result.Data = std::move(body);
  }
  // Only a NetworkFailure result keeps its Error text; all other outcomes return it empty.
  if (result.Outcome != TFetchResult::NetworkFailure) result.Error.clear();
  return result;
}
