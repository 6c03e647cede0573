#include "web/HttpServer.h"

#include <httplib.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"

namespace fs = std::filesystem;

namespace orv {

std::string InternalErrorPage() {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\"/>\n"
         "<title>Server Error</title>\n</head>\n<body>\n<b>Server Error</b><br/>\n"
         "The request could not be completed. The error has been logged.\n</body>\n</html>";
}

std::string ContentTypeOf(const std::string& fileName) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".css", "text/css"},
      {".js", "application/javascript"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".html", "text/html; charset=ISO-8859-1"},
      {".htm", "text/html; charset=ISO-8859-1"},
      {".txt", "text/plain; charset=ISO-8859-1"},
      {".pdf", "application/pdf"},
      {".xml", "text/xml"},
  };
  for (const auto& [ext, type] : kTypes)
    if (EndsText(fileName, ext)) return type;
  return "application/octet-stream";
}

struct THttpServer::Impl {
  THttpOptions options;
  TRequestHandler handler;
  httplib::Server server;
  int port = 0;
  std::string urlFolder;  // the application path up to its last "/"

  // contentType empty: by the file's extension.
  bool SendFile(const std::string& path, httplib::Response& res,
                const std::string& contentType = {}) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::string body;
    if (!ReadWholeFile(path, body)) return false;
    res.set_content(std::move(body),
                    (contentType.empty() ? ContentTypeOf(path) : contentType).c_str());
    return true;
  }

  // A static file under the application's URL folder; false for 404.
  bool ServeStatic(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
    if (rest.empty()) return false;
    if (rest.starts_with("images/")) {
      std::string name = rest.substr(7);
      if (!IsSafeFileName(name)) return false;
      return SendFile(CurrentSettings().imagesFolder + name, res);
    }
    if (rest.starts_with("sessions/")) {
      std::string tail = rest.substr(9);
      size_t slash = tail.find('/');
      if (slash == std::string::npos) return false;
      std::string id = tail.substr(0, slash), name = tail.substr(slash + 1);
      TFieldList cookies;
      for (auto it = req.headers.lower_bound("Cookie");
           it != req.headers.end() && SameText(it->first, "Cookie"); ++it)
        ParseCookieHeader(it->second, cookies);
      if (!IsSessionIdForm(id) || cookies.Value("session") != id || !IsSafeFileName(name))
        return false;
      res.set_header("Cache-Control", "no-store");
      return SendFile(options.homeFolder + "sessions/" + id + "/" + name, res);
    }
    // www files, possibly in sub-folders; never outside the folder.
    if (rest.find("..") != std::string::npos || rest.find('\\') != std::string::npos ||
        rest.find(':') != std::string::npos || rest.front() == '/' || rest.starts_with("defaults/"))
      return false;
    return SendFile(options.wwwFolder + rest, res);
  }

  // A POST from another site is refused: several state-changing actions are
  // plain links, and a session cookie must not make them for a foreign page.
  static bool CrossSitePost(const httplib::Request& req) {
    if (req.method != "POST") return false;
    if (req.has_header("Sec-Fetch-Site")) {
      std::string site = req.get_header_value("Sec-Fetch-Site");
      return site == "cross-site";
    }
    if (!req.has_header("Origin")) return false;
    std::string origin = req.get_header_value("Origin");
    size_t scheme = origin.find("://");
    std::string host = scheme == std::string::npos ? origin : origin.substr(scheme + 3);
    return !SameText(host, req.get_header_value("Host"));
  }

  void ToWebRequest(const httplib::Request& req, TWebRequest& w) {
    w.method = req.method;
    w.url = req.path;
    size_t q = req.target.find('?');
    w.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    w.remoteAddr = req.remote_addr;
    w.requestTime = std::time(nullptr);
    ParseFormFields(w.query, w.queryFields);
    for (const auto& [name, value] : req.headers) {
      w.headers.Add(name, value);
      if (SameText(name, "Cookie")) ParseCookieHeader(value, w.cookieFields);
    }
    if (req.method == "POST") {
      if (req.is_multipart_form_data()) {
        for (const auto& [name, part] : req.files) w.contentFields.Add(name, part.content);
      } else {
        ParseFormFields(req.body, w.contentFields);
      }
    }
  }

  void FromWebResponse(const TWebResponse& w, httplib::Response& res) {
    res.status = w.status;
    for (const auto& [name, value] : w.headers.Items()) res.set_header(name.c_str(), value);
    for (const auto& cookie : w.cookies)
      res.set_header("Set-Cookie", TWebResponse::SetCookieHeader(cookie));
    if (!w.contentFile.empty()) {
      if (!SendFile(w.contentFile, res, w.contentType)) {
        res.status = 404;
        res.set_content("Not found", "text/plain");
      }
      return;
    }
    res.set_content(w.content, w.contentType.c_str());
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path == options.appPath) {
      if (CrossSitePost(req)) {
        res.status = 403;
        res.set_content("Forbidden: a form of another site may not post here.", "text/plain");
        return;
      }
      TWebRequest wreq;
      ToWebRequest(req, wreq);
      TWebResponse wres(wreq.requestTime);
      try {
        handler(wreq, wres);
      } catch (const std::exception& e) {
        Fail(req, res, e.what());
        return;
      } catch (...) {
        Fail(req, res, "unknown exception");
        return;
      }
      FromWebResponse(wres, res);
      return;
    }
    if (req.path.starts_with(urlFolder) && ServeStatic(req, req.path.substr(urlFolder.size()), res))
      return;
    // Browsers ask for the site's icon at its top, wherever the application is.
    if (req.path == "/favicon.ico" && SendFile(options.wwwFolder + "favicon.ico", res)) return;
    res.status = 404;
    res.set_content("Not found", "text/plain");
  }

  static void Fail(const httplib::Request& req, httplib::Response& res, const std::string& why) {
    LogLine("Request failed: " + req.method + " " + req.path + ": " + why);
    res.status = 500;
    res.set_content(InternalErrorPage(), "text/html; charset=ISO-8859-1");
  }
};

THttpServer::THttpServer(THttpOptions options, TRequestHandler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  std::string& app = impl_->options.appPath;
  if (app.empty() || app.front() != '/') app.insert(app.begin(), '/');
  impl_->urlFolder = app.substr(0, app.find_last_of('/') + 1);

  httplib::Server& s = impl_->server;
  s.set_payload_max_length(impl_->options.maxBodyBytes);
  s.set_read_timeout(impl_->options.timeoutSeconds, 0);
  s.set_write_timeout(impl_->options.timeoutSeconds, 0);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string why = "unknown exception";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          why = e.what();
        } catch (...) {
        }
        Impl::Fail(req, res, why);
      });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 413) res.set_content("Request body too large", "text/plain");
  });
}

THttpServer::~THttpServer() { Stop(); }

bool THttpServer::Bind() {
  httplib::Server& s = impl_->server;
  if (impl_->options.port == 0) {
    impl_->port = s.bind_to_any_port(impl_->options.listen);
    return impl_->port > 0;
  }
  if (!s.bind_to_port(impl_->options.listen, impl_->options.port)) return false;
  impl_->port = impl_->options.port;
  return true;
}

int THttpServer::Port() const { return impl_->port; }

bool THttpServer::Serve() { return impl_->server.listen_after_bind(); }

void THttpServer::Stop() {
  if (impl_->server.is_running()) impl_->server.stop();
}

}  // namespace orv
