#include "db/DBAccess.h"

#include <errmsg.h>
#include <mysql.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <utility>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"
#include "db/AuthPlugins.h"
#include "db/ConnectionPool.h"
#include "db/ReportDictionary.h"

#ifndef ORVANDEL_VERSION
#define ORVANDEL_VERSION "0.0.0"
#endif

namespace orv {

namespace {

// Bounded waits, so a server that vanishes never holds a request thread for
// long; a query that is still sending rows is not affected.
constexpr unsigned kConnectTimeoutSeconds = 10;
constexpr unsigned kReadWriteTimeoutSeconds = 60;

// mysql_init initialises the client library on first use, which is not safe
// on several threads at once; our authentication methods take the place of
// the library's before any connection could load those.
void InitClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    mysql_library_init(0, nullptr, nullptr);
    RegisterAuthPlugins();
  });
}

// Tells the client library how to protect the connection. The CA file goes
// only to the verifying modes: given one, the library checks the chain.
void ApplySecurity(MYSQL* mysql, const TConnectionSecurity& security) {
  if (security.tls == TTlsMode::kOff) return;
  const auto file = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
  // Turns TLS on for a server that offers it.
  mysql_ssl_set(mysql, file(security.keyFile), file(security.certFile),
                security.VerifiesServer() ? file(security.caFile) : nullptr, nullptr, nullptr);
  my_bool on = 1;
  // This client library connects in plain text all the same when the
  // server offers no TLS, unless it checks the host name; Connect refuses
  // such a connection once it is made.
  if (security.tls >= TTlsMode::kRequired) mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
  if (security.tls == TTlsMode::kVerifyIdentity)
    mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
}

// Why the files the security names cannot serve this connection; empty when
// they can. Only the file's own name is told: the message reaches the
// sign-in page.
std::string SecurityFilesProblem(const TConnectionSecurity& security) {
  if (security.VerifiesServer() && security.caFile.empty())
    return "The TLS setting of the administrator settings verifies the MySQL server's "
           "certificate, but no CA File is set.";
  if (security.tls == TTlsMode::kOff) return {};
  const std::pair<const std::string*, const char*> files[] = {
      {security.VerifiesServer() ? &security.caFile : nullptr, "CA File"},
      {&security.certFile, "Client Certificate"},
      {&security.keyFile, "Client Key"},
  };
  for (const auto& [path, caption] : files) {
    if (path == nullptr || path->empty() || ::access(path->c_str(), R_OK) == 0) continue;
    return "The " + std::string(caption) + " of the administrator settings (" +
           path->substr(path->find_last_of('/') + 1) + ") cannot be read.";
  }
  return {};
}

std::string NoTlsMessage(const TConnectionSecurity& security) {
  return "The MySQL server does not offer TLS, and the TLS setting \"" +
         std::string(TlsModeName(security.tls)) +
         "\" of the administrator settings connects only with it: enable TLS on the server, or "
         "choose another setting.";
}

// A failed connection's message: the client library's, or for a failure of
// TLS one that says which check failed and what to configure.
std::string ConnectFailure(MYSQL* mysql, const TConnectionSecurity& security,
                           const std::string& host) {
  const std::string message = mysql_error(mysql);
  if (mysql_errno(mysql) != CR_SSL_CONNECTION_ERROR) return message;
  std::string_view detail = message;
  if (StartsText(detail, "TLS/SSL error: ")) detail.remove_prefix(15);
  if (PosText(detail, "does not support it") != std::string_view::npos)
    return NoTlsMessage(security);
  if (!security.VerifiesServer())
    return "The TLS connection to the MySQL server failed (" + std::string(detail) + ").";
  if (PosText(detail, "Validation of SSL server certificate failed") != std::string_view::npos)
    return "The MySQL server's certificate is not made out for the host name \"" + host +
           "\" that the administrator settings connect to (TLS setting \"verify-identity\"): "
           "connect by a name the certificate names, or verify the certificate only "
           "(\"verify-ca\").";
  return "The MySQL server's certificate could not be verified with the CA File of the "
         "administrator settings (" +
         std::string(detail) +
         "): the CA File must hold the certificate of the authority that signed the server's "
         "certificate.";
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Skips spaces and plain comments. Executable comments ("/*!", "/*M!") are
// statement text to the server, so they stop the skip.
std::string_view SkipSpaceAndComments(std::string_view s) {
  for (;;) {
    s = TrimLeft(s);
    if (s.starts_with("#") || s.starts_with("--")) {
      size_t eol = s.find('\n');
      s = eol == std::string_view::npos ? std::string_view() : s.substr(eol + 1);
    } else if (s.starts_with("/*") && !s.starts_with("/*!") && !s.starts_with("/*M!")) {
      size_t end = s.find("*/", 2);
      s = end == std::string_view::npos ? std::string_view() : s.substr(end + 2);
    } else {
      return s;
    }
  }
}

// Whether the statement only reads: it must begin with one of these words.
bool IsReadingStatement(std::string_view sql) {
  static constexpr std::string_view kWords[] = {"SELECT", "SHOW", "WITH", "DESCRIBE", "EXPLAIN"};
  std::string_view s = SkipSpaceAndComments(sql);
  for (std::string_view word : kWords) {
    if (StartsText(s, word) && (s.size() == word.size() || !IsWordChar(s[word.size()]))) {
      return true;
    }
  }
  return false;
}

int FieldTypeOfColumn(const MYSQL_FIELD& field) {
  const bool binary = field.charsetnr == 63;
  switch (field.type) {
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_STRING:
      if (field.flags & SET_FLAG) return 27;
      if (field.flags & ENUM_FLAG) return 1;
      return binary ? 13 : 1;
    case MYSQL_TYPE_ENUM:
      return 1;
    case MYSQL_TYPE_SET:
      return 27;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_BIT:
      return 2;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR:
      return 3;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return 6;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return 9;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      return 10;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
      return 11;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return binary ? 15 : 16;
    case MYSQL_TYPE_GEOMETRY:
      return 15;
    default:
      return 0;
  }
}

// Runs a statement on an open connection and collects column 0 of its rows.
// What the server (or the client library) said of a failed statement: a
// MySQL error (919) with its message. Never without a message, so the
// failure reads as one wherever it is shown.
TStatus ServerFailure(MYSQL* mysql) {
  const char* message = mysql_error(mysql);
  return {kErrMySQL, message && *message ? message : "error " + std::to_string(mysql_errno(mysql))};
}

bool FirstColumn(MYSQL* mysql, std::string_view sql, std::vector<std::string>& values,
                 TStatus& status) {
  values.clear();
  status.Clear();
  if (!mysql) {
    status = {kErrUnableToConnect, "Not connected"};
    return false;
  }
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
    status = ServerFailure(mysql);
    return false;
  }
  MYSQL_RES* res = mysql_store_result(mysql);
  if (!res) {
    status = ServerFailure(mysql);
    return false;
  }
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    if (row[0]) values.emplace_back(row[0], lengths[0]);
  }
  mysql_free_result(res);
  return true;
}

// Reads and drops the further results of a statement (a procedure call
// answers with them), so the connection can take the next one. False when
// one of them failed.
bool DropFurtherResults(MYSQL* mysql) {
  while (mysql_more_results(mysql)) {
    const int next = mysql_next_result(mysql);  // 0: another result, -1: none
    if (next > 0) return false;
    if (next != 0) break;
    if (MYSQL_RES* more = mysql_store_result(mysql)) mysql_free_result(more);
  }
  return true;
}

}  // namespace

// ---- TDBConnection ---------------------------------------------------------

struct TDBConnection::Impl {
  MYSQL* mysql = nullptr;
  // For the pool: whether this connection may go back to it, its key, when
  // it was opened, and whether any call on it failed.
  bool pooled = false;
  TConnectionKey key;
  TConnectionPool::TClock::time_point opened;
  bool faulted = false;
};

TDBConnection::TDBConnection() : impl_(std::make_unique<Impl>()) {}

TDBConnection::~TDBConnection() { Disconnect(); }

void TDBConnection::Configure(const std::string& databaseName, const std::string& userName,
                              const std::string& userPassword, const std::string& host,
                              int hostPort, const std::string& protocolName,
                              const TConnectionSecurity& connectionSecurity) {
  security = connectionSecurity;
  protocol = protocolName;
  database = databaseName;
  catalog = databaseName;
  user = userName;
  password = userPassword;
  hostName = host;
  if (hostPort >= 0) port = hostPort;
}

const TStatus& TDBConnection::Connect() {
  Disconnect();
  status_.Clear();
  InitClientLibrary();
  const std::string& db = database.empty() ? catalog : database;
  Impl& c = *impl_;
  c.pooled = reuse;
  c.faulted = false;
  if (reuse) {
    c.key = TConnectionKey::Of(hostName, port, protocol, user, db, password, security);
    if (MYSQL* pooled = TConnectionPool::Instance().Take(c.key, c.opened)) {
      c.mysql = pooled;
      return status_;
    }
  }
  if (std::string problem = SecurityFilesProblem(security); !problem.empty()) {
    status_ = {kErrUnableToConnect, std::move(problem)};
    return status_;
  }
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    status_ = {kErrUnableToConnect, "Out of memory"};
    return status_;
  }
  // Results, names and statements in UTF-8, every character of every column
  // (the server converts a latin1 column's text, too).
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // "localhost" would otherwise mean the Unix socket; a host name always
  // means the network. An empty host keeps the client's default.
  if (!hostName.empty()) {
    unsigned protocolTcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocolTcp);
  }
  unsigned connectTimeout = kConnectTimeoutSeconds;
  unsigned readWriteTimeout = kReadWriteTimeoutSeconds;
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &readWriteTimeout);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &readWriteTimeout);
  // Nothing here reads client files into the server.
  unsigned localInfile = 0;
  mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  ApplySecurity(mysql, security);
  // Only methods that never send the password itself, or ours that send it
  // only where it is safe: a server (or one in its place) that asks for it
  // otherwise gets no answer.
  const std::string allowed = AllowedAuthPlugins();
  mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, allowed.c_str());
  TAuthExchange exchange;
  exchange.security = &security;
  AttachAuthExchange(mysql, &exchange);
  // A connection that may wait in the pool is ended by the server, too, once
  // it has waited too long.
  const std::string idleLimit = TConnectionPool::ServerIdleLimitStatement();
  if (reuse) mysql_optionsv(mysql, MYSQL_INIT_COMMAND, idleLimit.c_str());

  // No CLIENT_MULTI_STATEMENTS: one text is one statement, so nothing can be
  // appended behind a reading statement.
  if (!mysql_real_connect(mysql, hostName.empty() ? nullptr : hostName.c_str(), user.c_str(),
                          password.c_str(), db.empty() ? nullptr : db.c_str(),
                          port > 0 ? static_cast<unsigned>(port) : 0, nullptr, 0)) {
    status_ = {kErrUnableToConnect, exchange.refusal != TAuthRefusal::kNone
                                        ? AuthRefusalMessage(exchange)
                                        : ConnectFailure(mysql, security, hostName)};
    mysql_close(mysql);
    return status_;
  }
  AttachAuthExchange(mysql, nullptr);
  if (security.tls >= TTlsMode::kRequired && mysql_get_ssl_cipher(mysql) == nullptr) {
    status_ = {kErrUnableToConnect, NoTlsMessage(security)};
    mysql_close(mysql);
    return status_;
  }
  c.mysql = mysql;
  c.opened = TConnectionPool::TClock::now();
  return status_;
}

bool TDBConnection::Connected() const { return impl_->mysql != nullptr; }

std::string TDBConnection::TlsCipher() const {
  const char* cipher = impl_->mysql ? mysql_get_ssl_cipher(impl_->mysql) : nullptr;
  return cipher ? cipher : "";
}

void TDBConnection::Disconnect() {
  Impl& c = *impl_;
  if (!c.mysql) return;
  if (c.pooled && !c.faulted)
    TConnectionPool::Instance().Give(c.key, c.mysql, c.opened);
  else
    mysql_close(c.mysql);
  c.mysql = nullptr;
}

const TStatus& TDBConnection::GetTableNames(std::vector<std::string>& names) {
  if (!FirstColumn(impl_->mysql, "SHOW TABLES", names, status_)) impl_->faulted = true;
  return status_;
}

const TStatus& TDBConnection::GetCatalogNames(std::vector<std::string>& names) {
  if (!FirstColumn(impl_->mysql, "SHOW DATABASES", names, status_)) impl_->faulted = true;
  return status_;
}

std::string TDBConnection::ClientVersion() { return mysql_get_client_info(); }

std::string TDBConnection::ServerVersion() const {
  if (!impl_->mysql) return {};
  const char* info = mysql_get_server_info(impl_->mysql);
  return info ? info : "";
}

std::string TDBConnection::ComponentVersion() { return "Orvandel DB " ORVANDEL_VERSION; }

// ---- TDBQuery --------------------------------------------------------------

struct TDBQuery::Impl {
  bool active = false;
  bool streaming = false;
  bool failed = false;       // a streaming result ended by an error
  MYSQL_RES* res = nullptr;  // null for a statement without a result set
  MYSQL_FIELD* fields = nullptr;
  int fieldCount = 0;
  int recordCount = 0;
  int index = -1;  // current record, 0-based; -1 when there is none
  bool eof = true;
  MYSQL_ROW row = nullptr;
  unsigned long* lengths = nullptr;
  // Row positions inside the client's buffer, taken on the first jump, so
  // moving to any record costs the same (the buffer is a linked list).
  std::vector<MYSQL_ROW_OFFSET> offsets;
  // The columns whose bytes the server sends as they are (binary strings and
  // blobs), which need not be UTF-8; the current record's values of them that
  // are not, with every ill-formed sequence as U+FFFD.
  std::vector<int> rawColumns;
  std::vector<std::string> repaired;
  std::vector<char> isRepaired;

  // Reads the record after the buffer's cursor as record `at`.
  void FetchAs(int at) {
    row = mysql_fetch_row(res);
    lengths = row ? mysql_fetch_lengths(res) : nullptr;
    index = row ? at : -1;
    if (!rawColumns.empty()) Repair();
  }

  void Repair() {
    for (int column : rawColumns) {
      isRepaired[column] = 0;
      if (!row || !row[column]) continue;
      const std::string_view bytes(row[column], lengths[column]);
      if (IsValidUtf8(bytes)) continue;
      repaired[column] = ValidUtf8(bytes);
      isRepaired[column] = 1;
    }
  }

  void Seek(int at) {
    if (streaming) {
      // Only forward, one row at a time.
      if (at == index + 1) FetchAs(at);
      return;
    }
    if (at == index + 1) {
      FetchAs(at);  // the buffer's cursor already stands there
      return;
    }
    if (offsets.empty()) {
      offsets.reserve(recordCount);
      mysql_data_seek(res, 0);
      for (int i = 0; i < recordCount; ++i) {
        offsets.push_back(mysql_row_tell(res));
        if (!mysql_fetch_row(res)) break;
      }
    }
    if (at < static_cast<int>(offsets.size())) {
      mysql_row_seek(res, offsets[at]);
    } else {
      mysql_data_seek(res, at);
    }
    FetchAs(at);
  }
};

TDBQuery::TDBQuery(TDBConnection& connection)
    : impl_(std::make_unique<Impl>()), connection_(connection) {}

TDBQuery::~TDBQuery() { Close(); }

const TStatus& TDBQuery::Open() {
  Close();
  status_.Clear();
  MYSQL* mysql = connection_.impl_->mysql;
  if (!mysql) {
    status_ = {kErrUnableToConnect, "Not connected"};
    return status_;
  }
  if (readOnly && !IsReadingStatement(sql)) {
    status_ = {kErrMySQL,
               "Only SELECT, SHOW, WITH, DESCRIBE and EXPLAIN statements may run on a read-only "
               "query"};
    return status_;
  }
  // Any failure from here on leaves the connection out of the pool.
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
    status_ = ServerFailure(mysql);
    connection_.impl_->faulted = true;
    return status_;
  }
  MYSQL_RES* res = streaming ? mysql_use_result(mysql) : mysql_store_result(mysql);
  if (!res && mysql_field_count(mysql) != 0) {
    status_ = ServerFailure(mysql);
    connection_.impl_->faulted = true;
    return status_;
  }
  // The further results are read now, before the next statement; a
  // streaming result's come after its rows, when it is closed.
  if (!(streaming && res) && !DropFurtherResults(mysql)) connection_.impl_->faulted = true;

  Impl& q = *impl_;
  q.active = true;
  q.res = res;
  q.streaming = streaming && res;
  if (res) {
    q.fields = mysql_fetch_fields(res);
    q.fieldCount = static_cast<int>(mysql_num_fields(res));
    for (int i = 0; i < q.fieldCount; ++i) {
      const int type = FieldTypeOfColumn(q.fields[i]);
      if (type == ftVarBytes || type == ftBlob) q.rawColumns.push_back(i);
    }
    if (!q.rawColumns.empty()) {
      q.repaired.resize(static_cast<size_t>(q.fieldCount));
      q.isRepaired.assign(static_cast<size_t>(q.fieldCount), 0);
    }
    // A streaming result counts its records as they come.
    if (!q.streaming) {
      my_ulonglong rows = mysql_num_rows(res);
      q.recordCount = rows > static_cast<my_ulonglong>(INT_MAX) ? INT_MAX : static_cast<int>(rows);
    }
  }
  if (q.streaming) {
    StreamNext();  // the first row, or the end
  } else {
    First();
  }
  return status_;
}

void TDBQuery::StreamNext() {
  Impl& q = *impl_;
  q.FetchAs(q.index + 1);
  if (q.row) {
    q.recordCount = q.index + 1;
    q.eof = false;
    return;
  }
  q.eof = true;
  MYSQL* mysql = connection_.impl_->mysql;
  if (mysql && mysql_errno(mysql) != 0) {
    q.failed = true;
    status_ = ServerFailure(mysql);
    connection_.impl_->faulted = true;
  }
}

void TDBQuery::Abandon() {
  Impl& q = *impl_;
  if (!q.streaming || q.eof) {
    Close();
    return;
  }
  // Freeing the result would read every row still to come first; detached
  // from its connection it is simply freed, and the connection, left in the
  // middle of a result, can only be closed (never given back to the pool).
  MYSQL* mysql = connection_.impl_->mysql;
  const unsigned long thread = mysql ? mysql_thread_id(mysql) : 0;
  q.res->handle = nullptr;
  mysql_free_result(q.res);
  q = Impl();
  connection_.impl_->faulted = true;
  connection_.Disconnect();
  // The server would go on producing rows until its next write fails; one
  // may always end one's own connection. If that fails, the server ends the
  // statement at that write all the same.
  if (thread == 0) return;
  TDBConnection killer;
  killer.Configure({}, connection_.user, connection_.password, connection_.hostName,
                   connection_.port, connection_.protocol, connection_.security);
  if (!killer.Connect()) return;
  const std::string kill = "KILL CONNECTION " + std::to_string(thread);
  mysql_real_query(killer.impl_->mysql, kill.data(), kill.size());
}

void TDBQuery::Close() {
  Impl& q = *impl_;
  // Freeing a streamed result reads what the server still sends and any
  // further results of the statement, so the connection is ready again.
  if (q.res) mysql_free_result(q.res);
  if (q.streaming) {
    MYSQL* mysql = connection_.impl_->mysql;
    if (mysql && !DropFurtherResults(mysql)) connection_.impl_->faulted = true;
  }
  q = Impl();
}

bool TDBQuery::Failed() const { return impl_->failed; }

bool TDBQuery::Active() const { return impl_->active; }

void TDBQuery::First() {
  Impl& q = *impl_;
  if (q.streaming) return;  // forward only: the first record was read by Open
  if (!q.res || q.recordCount == 0) {
    q.eof = true;
    return;
  }
  if (q.index != 0) {
    if (q.offsets.empty()) {
      mysql_data_seek(q.res, 0);
      q.index = -1;
      q.FetchAs(0);
    } else {
      q.Seek(0);
    }
  }
  q.eof = q.row == nullptr;
}

void TDBQuery::Next() {
  Impl& q = *impl_;
  if (q.eof) return;
  if (q.streaming) {
    StreamNext();
    return;
  }
  // Past the last record the query stays on it with end-of-data set.
  if (q.index + 1 >= q.recordCount) {
    q.eof = true;
    return;
  }
  q.Seek(q.index + 1);
  q.eof = q.row == nullptr;
}

bool TDBQuery::Eof() const { return impl_->eof; }

int TDBQuery::RecordCount() const { return impl_->recordCount; }

int TDBQuery::RecNo() const { return impl_->index + 1; }

bool TDBQuery::MoveTo(int recNo) {
  Impl& q = *impl_;
  if (q.streaming) return q.row != nullptr && recNo == q.index + 1;
  if (!q.res || recNo < 1 || recNo > q.recordCount) return false;
  if (recNo - 1 != q.index) q.Seek(recNo - 1);
  q.eof = q.row == nullptr;
  return q.row != nullptr;
}

int TDBQuery::FieldCount() const { return impl_->fieldCount; }

std::string TDBQuery::FieldName(int index) const {
  const Impl& q = *impl_;
  if (index < 0 || index >= q.fieldCount) return {};
  return std::string(q.fields[index].name, q.fields[index].name_length);
}

int TDBQuery::FindField(std::string_view name) const {
  const Impl& q = *impl_;
  for (int i = 0; i < q.fieldCount; ++i) {
    if (std::string_view(q.fields[i].name, q.fields[i].name_length) == name) return i;
  }
  for (int i = 0; i < q.fieldCount; ++i) {
    if (SameText(std::string_view(q.fields[i].name, q.fields[i].name_length), name)) return i;
  }
  return -1;
}

std::string_view TDBQuery::AsText(int index) const {
  if (IsNull(index)) return {};
  const Impl& q = *impl_;
  if (!q.isRepaired.empty() && q.isRepaired[static_cast<size_t>(index)])
    return q.repaired[static_cast<size_t>(index)];
  return std::string_view(q.row[index], q.lengths[index]);
}

bool TDBQuery::IsNull(int index) const {
  const Impl& q = *impl_;
  return !q.row || index < 0 || index >= q.fieldCount || !q.row[index];
}

bool TDBQuery::AsDateTime(int index, TDateTime& value) const {
  if (IsNull(index)) return false;
  return DateTimeFromText(DataType(index), AsText(index), value);
}

void TDBQuery::DisplayText(int index, std::string& text) const {
  text.clear();
  if (IsNull(index)) return;
  DisplayTextOf(DataType(index), AsText(index), text);
}

int TDBQuery::DataType(int index) const {
  const Impl& q = *impl_;
  if (index < 0 || index >= q.fieldCount) return 0;
  return FieldTypeOfColumn(q.fields[index]);
}

int TDBQuery::Decimals(int index) const {
  const Impl& q = *impl_;
  if (index < 0 || index >= q.fieldCount) return 0;
  const MYSQL_FIELD& field = q.fields[index];
  switch (field.type) {
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      // 31 is the server's "not fixed".
      return field.decimals >= 31 ? -1 : static_cast<int>(field.decimals);
    default:
      return 0;
  }
}

// ---- Names -----------------------------------------------------------------

std::string QuoteName(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '`';
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  quoted += '`';
  return quoted;
}

}  // namespace orv
