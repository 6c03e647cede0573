// The embedded HTTP/1.1 server: the only unit that sees the HTTP library.
// It answers the application's one path through a handler, serves the static
// client files beside it, and nothing else from disk:
//   <folder>/<file>                   from the www folder
//   <folder>/images/<name>            from the installation's images folder,
//                                     only to a signed-in session (signedIn)
//   <folder>/sessions/<folder>/<name> a picture of a session folder, only to
//                                     the browser whose "session" cookie owns it
// where <folder> is the URL folder of the application path. Any other path: 404.
//
// Connections: one thread accepts them and waits for each request's head
// (request line and headers), which must arrive complete within a deadline,
// within a size and a header count; only then does a worker of the pool take
// the connection, read the body (at most maxBodyBytes) and answer. Slow or
// idle clients therefore never hold a worker. Between the requests of a
// kept-alive connection it goes back to the waiting thread. Every connection
// has TCP_NODELAY; the answer's head and body leave together. While the
// handler answers a request of the application's path, the connection is
// watched: a client that closes it (or resets it) sets the request's cancel
// flag (TWebRequest::cancel), so a long run of a client that left stops.
// A download (TWebResponse::contentFile) is sent from its file in pieces as
// the client takes it, never read into memory whole.
//
// Compression is this server's own (BodyEncoding), never the library's:
// generated answers of some size at a fast level, as they are made; static
// files once each, at the smallest level, kept in memory. Downloads go as
// they are. A page sent as it is made (TWebResponse::Send, on the request's
// body stream) goes out in chunks of at most 64 KiB, or sooner once 50 ms
// have passed since the last, its first piece at once.
//
// Static files carry their version (ETag, Last-Modified) and are answered
// 304 when the browser's copy is current (If-None-Match, If-Modified-Since);
// the browser asks again before each use (Cache-Control: no-cache), so an
// installation's new files are seen at once.
//
// Connections are counted against the client's address (ClientAddressOf) and
// in total. One address beyond its cap gets 503. As the total nears its cap,
// the connections the waiting thread holds (idle between requests, or with a
// head still incomplete) are closed oldest first to make room, so a flood of
// slow connections from many addresses cannot keep users out; the total's
// default is what the process's descriptors and a quarter of the memory
// hold (DefaultMaxConnections).
//
// HTTPS: with a certificate and key (tlsCert, tlsKey) every connection is
// TLS 1.2 or 1.3 with the platform's defaults otherwise; the handshake is
// made by the waiting thread as the client's bytes arrive, so a slow
// handshake holds no worker either. LoadCertificate reads the files again
// (on SIGHUP): new connections get the renewed certificate, open ones keep
// theirs. Answers to a browser that speaks HTTPS (here, or to a trusted
// proxy) carry Strict-Transport-Security and its cookies are Secure. A
// server with redirectToPort answers every request with a redirect to HTTPS.
//
// Behind a reverse proxy (trustedProxies) the request's client, scheme and
// host are the ones the proxy forwards (ForwardedHeaders); a trusted proxy's
// connections are not held to the cap per address, only to the total.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pagekit/WebRequest.h"
#include "web/ForwardedHeaders.h"
#include "web/ServiceEndpoints.h"

namespace orv {

struct THttpOptions {
  std::string listen = "127.0.0.1";
  int port = 8080;                 // 0: any free port
  std::string appPath = "/";       // the application's URL path
  std::string wwwFolder;           // static client files, ends in "/"
  std::string homeFolder;          // for sessions/<folder>/, ends in "/"
  size_t maxBodyBytes = 8u << 20;  // larger request bodies get 413
  int timeoutSeconds = 30;         // read and write time-outs; a body's reads end by twice it
  // The request head: complete within this many seconds of its first byte
  // (of the connection, for a new one), else 408.
  int headDeadlineSeconds = 10;
  size_t maxHeadBytes = 64u << 10;  // a larger head gets 431
  int maxHeaderCount = 100;         // more header lines get 431
  // Behind a proxy or a NAT every user has its address, and a browser opens
  // up to 6 connections to a host.
  int maxConnectionsPerAddress = 256;
  int maxConnections = 0;          // 0: DefaultMaxConnections()
  int keepAliveSeconds = 5;        // idle time between requests of a connection
  int keepAliveMaxRequests = 100;  // requests per connection
  int workerThreads = 0;           // 0: twice the cores, 8 to 64
  // HTTPS: the certificate chain and its private key, PEM files; empty: HTTP.
  std::string tlsCert;
  std::string tlsKey;
  // Not 0: every request is answered with a redirect to HTTPS at this port
  // (the plain-HTTP port beside an HTTPS one), or to publicUrl.
  int redirectToPort = 0;
  TTrustedProxies trustedProxies;
  TPublicUrl publicUrl;  // empty: the origin is the request's own
  // Whether a "session" cookie's value names a live session (the pictures
  // of the images folder are served to those only); none: to nobody.
  std::function<bool(const std::string& sessionId)> signedIn;
  // Answers /healthz, /readyz and /metrics; none: they are 404. Must outlive
  // the server.
  const TServiceEndpoints* service = nullptr;
};

using TRequestHandler = std::function<void(TWebRequest&, TWebResponse&)>;

class THttpServer {
 public:
  THttpServer(THttpOptions options, TRequestHandler handler);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Reads the certificate and key of the options; new connections get them.
  // On failure the ones in use stay. At start before Bind, and again on
  // SIGHUP so that a renewed certificate needs no restart. False with the reason.
  [[nodiscard]] bool LoadCertificate(std::string& error);
  // Binds the listening socket; false when the address cannot be bound.
  [[nodiscard]] bool Bind();
  // The bound port (after Bind).
  [[nodiscard]] int Port() const;
  // Serves until Stop; blocks. False when it could not start.
  bool Serve();
  // Ends Serve (from any thread): no connection is accepted any more, and
  // the requests being answered may finish for up to graceSeconds; those
  // still running then are cancelled (their cancel flags set) and finished
  // as cancelled. Idle connections are closed at once. A negative grace
  // waits for them however long they take.
  void Stop(int graceSeconds = -1);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The connections in total the server holds unless told otherwise: its open
// descriptors' limit less a reserve for files and database connections, and
// at most what a quarter of the memory holds at a full request head each.
[[nodiscard]] int DefaultMaxConnections(size_t maxHeadBytes);

// The version of a static file as the browser is told it (ETag): its size
// and time of change in nanoseconds, and the coding of the answer ("" for
// none), each coded form being a representation of its own.
[[nodiscard]] std::string EntityTag(std::uint64_t size, std::int64_t modifiedNs,
                                    std::string_view coding);
// Whether the browser's copy of a file of this tag and time of change (in
// seconds) is current: If-None-Match names the tag (or "*"), or, without
// If-None-Match, If-Modified-Since is an HTTP date not before the change.
[[nodiscard]] bool IsCurrentCopy(std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                                 std::string_view tag, std::time_t modified);

// The Server Error page answered when a request fails inside the server.
[[nodiscard]] std::string InternalErrorPage();

// Content type of a static file by its extension.
[[nodiscard]] std::string ContentTypeOf(const std::string& fileName);

// Where the head of a request ends, found as its bytes arrive: each call
// goes on from where the last one stopped, so a head sent byte by byte costs
// no more than one sent at once.
struct THeadScan {
  enum class State { kIncomplete, kComplete, kTooLarge };
  State state = State::kIncomplete;
  size_t end = 0;        // with kComplete: the offset just after the empty line
  int lines = 0;         // lines seen: the request line and the header lines
  size_t scanned = 0;    // bytes looked at
  size_t lineStart = 0;  // where the current line began
};
// Scans text (a head's bytes so far, from its first byte) for the empty line
// that ends the head; kTooLarge when it holds more than maxHeaders header
// lines, or more than maxBytes bytes before its end.
void ScanRequestHead(std::string_view text, size_t maxBytes, int maxHeaders, THeadScan& scan);

}  // namespace orv
