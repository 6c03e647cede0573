// The database access layer: a connection and a query object offering exactly
// the operations the system calls. Only db/*.cpp include the MariaDB headers.
//
// A query keeps the whole result in the client library's own buffer (one
// copy); fields are read from it in place, and the query can move to any
// record number, so the report run's group pass walks the same rows again
// without a second copy. A streaming query instead reads the rows one by one
// as the server sends them, forward only, so a result of any size needs the
// memory of one row. Failures are values: operations that can fail return
// their status, a reference to the one kept as Status() (valid until the
// object's next operation; ok, with no detail, on success). Its code is set
// here: 916 (unable to connect) when the connection cannot be made or is not
// there, 919 (MySQL error) with the server's message when a statement fails,
// its rows stop coming (the connection lost or killed mid-way) or is refused
// on a read-only query.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ConnectionSecurity.h"
#include "base/RegionalFormats.h"
#include "base/Status.h"

namespace orv {

class TDBConnection {
 public:
  TDBConnection();
  ~TDBConnection();  // disconnects
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;

  // "mysql", "mysql-4.1" or "mysql-5": kept as given; every one reaches the
  // server through the same client library.
  std::string protocol = "mysql";
  std::string hostName;
  int port = 0;          // 0: the client library's default
  std::string database;  // empty: connect without a database
  std::string catalog;
  std::string user;
  std::string password;
  // TLS and the authentication methods that may send the password.
  TConnectionSecurity security;
  // Whether the connection may come from, and go back to, the pool of idle
  // connections (TConnectionPool): Connect then takes a live pooled
  // connection of the same server, user, database, password and security
  // when there is one, and Disconnect (or destruction) keeps a connection that met no error
  // for the next request. Off for connections that must prove the password
  // to the server, such as a sign-in.
  bool reuse = false;

  // Sets the account, database and security to connect with; a port below 0
  // leaves the port as it is. The one place a connection's values are set.
  void Configure(const std::string& databaseName, const std::string& userName,
                 const std::string& userPassword, const std::string& host, int hostPort,
                 const std::string& protocolName, const TConnectionSecurity& connectionSecurity);

  // Opens the connection (character set utf8mb4, TCP for host names, TLS as
  // the security says, only the authentication methods of AllowedAuthPlugins,
  // db/AuthPlugins.h). A security that asks for TLS never ends in a plain
  // connection, and one that verifies never in an unverified one. A failure
  // is 916 with a message: the client's, or one that says in plain words why
  // TLS or the authentication failed and what to configure.
  [[nodiscard]] const TStatus& Connect();
  [[nodiscard]] bool Connected() const;
  // The TLS cipher of the open connection; empty when it is not encrypted.
  [[nodiscard]] std::string TlsCipher() const;
  // Harmless on a closed connection.
  void Disconnect();

  // Names of all tables of the current database.
  [[nodiscard]] const TStatus& GetTableNames(std::vector<std::string>& names);
  // Names of all databases the account sees.
  [[nodiscard]] const TStatus& GetCatalogNames(std::vector<std::string>& names);

  [[nodiscard]] static std::string ClientVersion();
  [[nodiscard]] std::string ServerVersion() const;
  // The version of this access layer.
  [[nodiscard]] static std::string ComponentVersion();

  // The last operation's outcome; ok after one that succeeded.
  [[nodiscard]] const TStatus& Status() const { return status_; }

 private:
  friend class TDBQuery;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TStatus status_;
};

class TDBQuery {
 public:
  // The connection must outlive the query.
  explicit TDBQuery(TDBConnection& connection);
  ~TDBQuery();  // closes
  TDBQuery(const TDBQuery&) = delete;
  TDBQuery& operator=(const TDBQuery&) = delete;

  bool readOnly = true;
  // Set before Open: the rows are read from the server as Next goes,
  // instead of all at once by Open: the work on each row overlaps the
  // server's sending of the next ones, and a result of any size needs the
  // memory of one row. Such a query is read once, in order: MoveTo reaches
  // only the current record, RecordCount counts the records read so far, and
  // while it is open its connection serves nothing else. A failure while rows
  // arrive (the connection lost mid-way) ends the records early: Failed() is
  // then true and Status() holds it; check it once Eof is reached.
  bool streaming = false;
  std::string sql;

  // Runs the statement and keeps its result.
  [[nodiscard]] const TStatus& Open();
  void Close();
  // Stops a streaming query before its end without reading the rows still
  // to come (closing it normally reads them all): the connection is closed
  // and its server thread ended from a second connection of the same
  // account, so the statement stops on the server at once. For a query that
  // is not streaming, or one read to its end, the same as Close.
  void Abandon();
  [[nodiscard]] bool Active() const;

  void First();
  void Next();
  [[nodiscard]] bool Eof() const;
  [[nodiscard]] int RecordCount() const;
  // The current record's number, 1 for the first; 0 when there is none.
  [[nodiscard]] int RecNo() const;
  // Moves to a record number (1-based); false when out of range.
  bool MoveTo(int recNo);
  // A streaming result ended by a failure rather than by its last row; the
  // failure is in Status().
  [[nodiscard]] bool Failed() const;

  [[nodiscard]] int FieldCount() const;
  [[nodiscard]] std::string FieldName(int index) const;
  // The position of the result column of that name (exact match first, then
  // without regard to case), or -1.
  [[nodiscard]] int FindField(std::string_view name) const;

  // Values of the current record. Out of range positions read as null.
  // Text is UTF-8: the bytes of a binary string or blob column that are not
  // well-formed UTF-8 read with U+FFFD in place of each ill-formed sequence.
  [[nodiscard]] std::string_view AsText(int index) const;  // empty for null
  [[nodiscard]] std::string AsString(int index) const { return std::string(AsText(index)); }
  [[nodiscard]] bool IsNull(int index) const;
  // Date, time and date-time columns as a date-time value; false for other
  // kinds or an unreadable value (zero dates included).
  [[nodiscard]] bool AsDateTime(int index, TDateTime& value) const;
  // The value as reports show it: a date, time or date-time column's value
  // in the regional formats (DateToStr, TimeToStr, DateTimeToStr), any other
  // value (and a date the server cannot make one of, such as a zero date) as
  // its text; empty for NULL.
  void DisplayText(int index, std::string& text) const;
  // The field type code of the dictionary (1 string, 2 small integer, 3 integer,
  // 6 float, 9 date, 10 time, 11 date-time, 13 bytes, 15 blob, 16 memo, 27 set, 0 unknown).
  [[nodiscard]] int DataType(int index) const;
  // Digits after the decimal point of a decimal or floating-point column as
  // the server declares them; -1 when it declares none (a float or double
  // without a scale, a computed value) and 0 for integers and other kinds.
  [[nodiscard]] int Decimals(int index) const;

  // The last operation's outcome; ok after one that succeeded.
  [[nodiscard]] const TStatus& Status() const { return status_; }

 private:
  // A streaming query's next row (counted), or its end (with the failure,
  // if any).
  void StreamNext();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  TDBConnection& connection_;
  TStatus status_;
};

// A date, time or date-time column's text (field type code 9, 10 or 11) as a
// date-time value; false for other kinds or an unreadable value (zero dates
// included).
[[nodiscard]] bool DateTimeFromText(int typeCode, std::string_view text, TDateTime& value);

// A column's text as reports show it (TDBQuery::DisplayText): of a date, time
// or date-time column (field type code 9, 10 or 11) in the regional formats,
// any other (and a date no date-time can be made of) as it is. shown must not
// be the storage text points into.
void DisplayTextOf(int typeCode, std::string_view text, std::string& shown);

// Quotes a table, field or database name for SQL: between backticks, with
// backticks doubled.
[[nodiscard]] std::string QuoteName(std::string_view name);

}  // namespace orv
