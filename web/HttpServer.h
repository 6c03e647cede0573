// The embedded HTTP/1.1 server: the only unit that sees the HTTP library.
// It answers the application's one path through a handler, serves the static
// client files beside it, and nothing else from disk:
//   <folder>/<file>               from the www folder
//   <folder>/images/<name>        from the installation's images folder
//   <folder>/sessions/<id>/<name> from the session folder, only to the browser
//                                 whose "session" cookie is that id
// where <folder> is the URL folder of the application path. Any other path: 404.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pagekit/WebRequest.h"

namespace orv {

struct THttpOptions {
  std::string listen = "127.0.0.1";
  int port = 8080;                 // 0: any free port
  std::string appPath = "/";       // the application's URL path
  std::string wwwFolder;           // static client files, ends in "/"
  std::string homeFolder;          // for sessions/<id>/, ends in "/"
  size_t maxBodyBytes = 8u << 20;  // larger request bodies get 413
  int timeoutSeconds = 30;         // read and write time-outs
};

using TRequestHandler = std::function<void(TWebRequest&, TWebResponse&)>;

class THttpServer {
 public:
  THttpServer(THttpOptions options, TRequestHandler handler);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Binds the listening socket; false when the address cannot be bound.
  [[nodiscard]] bool Bind();
  // The bound port (after Bind).
  [[nodiscard]] int Port() const;
  // Serves until Stop; blocks.
  bool Serve();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The Server Error page answered when a request fails inside the server.
[[nodiscard]] std::string InternalErrorPage();

// Content type of a static file by its extension.
[[nodiscard]] std::string ContentTypeOf(const std::string& fileName);

}  // namespace orv
