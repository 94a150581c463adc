/*
 * Implements the table component over one SQLite file per table. Open opens the existing file,
 * picks its single user table, lists its columns and loads the first row. The cursor is rowid_
 * plus buffer_, a copy of that row. Movement re-queries in index-then-rowid order instead of
 * keeping a statement open. Edit and Append take a write transaction that Post commits or Cancel
 * rolls back. Post writes only the fields SetFieldText touched and then re-reads the row. All
 * errors go through Fail, or through FailEngine, which turns SQLITE_BUSY into EDbBusy.
 */
#include "app/TableEngine.h"

#include <sqlite3.h>

#include <strings.h>

#include <memory>

namespace {

// Finalizes the statement on every exit, including the throws from FailEngine.
struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Doubles embedded quotes: a"b becomes "a""b".
std::string QuoteIdent(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// ASCII case-insensitive, and the lengths must match: "pfproduct" equals "PfProduct".
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Strips trailing blanks and NUL characters, so "C:  " reads as "C:".
std::string TrimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

std::string ColumnText(sqlite3_stmt* s, int column)
{
    const auto* text = sqlite3_column_text(s, column);
    // A NULL column reads as "", the same as an empty text.
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s, column)));
}

// Cuts at the last dot: "Path.ADT" gives "Path". A name without a dot is returned whole.
std::string FileStem(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

} // namespace

// Only sets the flag. The folder is checked when a table opens.
void TDbConnection::Connect() { connected_ = true; }

TDbTable::TDbTable(TDbConnection& connection, std::string name, std::string tableFileName)
    : connection_(connection), name_(std::move(name)), fileName_(std::move(tableFileName))
{
}

// Closing rolls back any edit or insert still pending.
TDbTable::~TDbTable() { Close(); }

void TDbTable::Fail(std::string_view text) const { throw EDbError(name_ + ": " + std::string(text)); }

void TDbTable::FailEngine() const
{
    if (db_ != nullptr && (sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY) {
        const int ms = connection_.BusyTimeoutMs();
        // The wait in seconds, with tenths truncated: 10000 gives "10", 2500 gives "2.5" and 1250
        // gives "1.2".
        const std::string waited = std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : "");
        throw EDbBusy(name_ + ": " + fileName_ + " is in use by another program (waited " + waited +
                      " s): " + sqlite3_errmsg(db_));
    }
    Fail(db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
}

void TDbTable::Exec(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        FailEngine();
}

void TDbTable::Open()
{
    // A second Open keeps the current cursor and state.
    if (Active())
        return;
    OpenFile();
    // Fields are listed before IndexColumn, and buffer_ is sized before LoadFirst, because both
    // read fields_.
    try {
        // The escaped underscore makes only names starting with "sqlite_" count as internal.
        // Sorting by name gives ChooseTable a fixed order.
        table_ = ChooseTable(QueryNames("SELECT name FROM sqlite_master WHERE type='table' "
                                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
        fields_ = QueryNames("SELECT name FROM pragma_table_info(?)", &table_);
        indexColumn_ = IndexColumn();
        buffer_.assign(fields_.size(), {});
        modified_.assign(fields_.size(), false);
        state_ = dsBrowse;
        LoadFirst();
    } catch (...) {
        // Any failure after the file opened closes the handle and leaves the table inactive, so
        // the next Open starts over.
        state_ = dsInactive;
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

void TDbTable::OpenFile()
{
    if (!connection_.Connected())
        Fail("the connection is not open");
    if (connection_.ConnectPath().empty())
        Fail("no data folder");
    // An explicit host file from SetFilePath wins over the folder plus the table's file name.
    const std::string path = filePath_.empty() ? connection_.ConnectPath() + "/" + fileName_ : filePath_;
    // Never SQLITE_OPEN_CREATE: a missing table file is an error, not a new
    // empty database left behind.
    sqlite3* db = nullptr;
    // NOMUTEX puts the connection in multi-thread mode: one handle must not be used by two threads
    // at once.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string text = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        Fail(text + " (" + fileName_ + ")");
    }
    db_ = db;
    // Locks are retried for this long before SQLITE_BUSY is returned, which FailEngine reports as
    // EDbBusy.
    sqlite3_busy_timeout(db_, connection_.BusyTimeoutMs());
    // Keeps codes primary, so FailEngine's comparison with SQLITE_BUSY holds.
    sqlite3_extended_result_codes(db_, 0);
}

std::vector<std::string> TDbTable::QueryNames(const char* sql, const std::string* parameter)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK)
        FailEngine();
    Stmt s(raw);
    if (parameter != nullptr)
        sqlite3_bind_text(s.get(), 1, parameter->c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> names;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        names.push_back(ColumnText(s.get(), 0));
    if (rc != SQLITE_DONE)
        FailEngine();
    return names;
}

// The one user table of the file; when there are several, the one named
// like the file.
std::string TDbTable::ChooseTable(const std::vector<std::string>& tables) const
{
    // A single table is used whatever its name. Among several, the last one matching the file stem
    // wins, and no match raises.
    if (tables.size() == 1)
        return tables[0];
    std::string chosen;
    for (const auto& t : tables)
        if (SameText(t, FileStem(fileName_)))
            chosen = t;
    if (chosen.empty())
        Fail(tables.empty() ? "no table in " + fileName_ : "more than one table in " + fileName_);
    return chosen;
}

// The column of the index field, -1 without one; a field the table lacks
// is an error.
int TDbTable::IndexColumn() const
{
    if (indexField_.empty())
        return -1;
    // The last case-insensitive match is taken.
    int column = -1;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameText(fields_[i], indexField_))
            column = static_cast<int>(i);
    if (column < 0)
        Fail("no index on field " + indexField_);
    return column;
}

void TDbTable::Close()
{
    if (db_ != nullptr) {
        // The pending change is dropped before the handle closes.
        if (state_ == dsEdit || state_ == dsInsert)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    state_ = dsInactive;
    // Resetting rowid_ and eof_ makes a closed table read as empty.
    rowid_ = 0;
    eof_ = true;
}

std::string TDbTable::SelectList() const
{
    // rowid comes first, so field i is result column i + 1 in LoadRow.
    std::string list = "rowid";
    for (const auto& f : fields_)
        list += ", " + QuoteIdent(f);
    return list;
}

std::string TDbTable::OrderBy() const
{
    if (indexColumn_ >= 0)
        return " ORDER BY " + QuoteIdent(fields_[static_cast<size_t>(indexColumn_)]) + ", rowid";
    return " ORDER BY rowid";
}

bool TDbTable::LoadRow(int64_t rowid)
{
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT " + SelectList() + " FROM " + QuoteIdent(table_) + " WHERE rowid = ?";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        FailEngine();
    Stmt s(raw);
    sqlite3_bind_int64(s.get(), 1, rowid);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        FailEngine();
    // rowid_ and buffer_ change only on a successful read, so a vanished row leaves the cursor as
    // it was.
    rowid_ = rowid;
    for (size_t i = 0; i < fields_.size(); ++i)
        buffer_[i] = ColumnText(s.get(), static_cast<int>(i) + 1);
    return true;
}

void TDbTable::LoadFirst()
{
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT rowid FROM " + QuoteIdent(table_) + OrderBy() + " LIMIT 1";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        FailEngine();
    Stmt s(raw);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        const int64_t rowid = sqlite3_column_int64(s.get(), 0);
        // The first statement is finalized before LoadRow prepares its own.
        s.reset();
        eof_ = !LoadRow(rowid);
        // If the row vanished between the two reads, rowid_ is 0, and FieldText then returns empty
        // even though the buffer holds old values.
        if (eof_)
            rowid_ = 0;
    } else if (rc == SQLITE_DONE) {
        rowid_ = 0;
        eof_ = true;
        // Empty table: no current record and a blank buffer.
        buffer_.assign(fields_.size(), {});
    } else {
        FailEngine();
    }
}

void TDbTable::First()
{
    if (state_ != dsBrowse)
        Fail(state_ == dsInactive ? "table is not open" : "record not stored");
    LoadFirst();
}

void TDbTable::Next()
{
    if (state_ != dsBrowse)
        Fail(state_ == dsInactive ? "table is not open" : "record not stored");
    if (eof_)
        return;
    std::string sql = "SELECT rowid FROM " + QuoteIdent(table_) + " WHERE ";
    if (indexColumn_ >= 0) {
        const std::string key = QuoteIdent(fields_[static_cast<size_t>(indexColumn_)]);
        // Seeks past the current (key, rowid). For rows (A,5), (B,2), (B,7), standing on (B,2)
        // finds (B,7).
        sql += "(" + key + " > ?1 OR (" + key + " = ?1 AND rowid > ?2))";
    } else {
        sql += "rowid > ?2";
    }
    sql += OrderBy() + " LIMIT 1";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        FailEngine();
    Stmt s(raw);
    if (indexColumn_ >= 0) {
        const auto& key = buffer_[static_cast<size_t>(indexColumn_)];
        sqlite3_bind_text(s.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }
    // The rowid always binds to ?2. Without an index, ?1 is not in the SQL.
    sqlite3_bind_int64(s.get(), 2, rowid_);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        const int64_t rowid = sqlite3_column_int64(s.get(), 0);
        s.reset();
        if (LoadRow(rowid))
            return;
        eof_ = true; // deleted between the two reads: treat as the end
    } else if (rc == SQLITE_DONE) {
        eof_ = true; // stays on the last record, as a cursor at its end does
    } else {
        FailEngine();
    }
}

int TDbTable::RecordCount()
{
    // Counts in any active state. During an edit, it sees this connection's uncommitted insert.
    if (!Active())
        Fail("table is not open");
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "SELECT count(*) FROM " + QuoteIdent(table_);
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        FailEngine();
    Stmt s(raw);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        FailEngine();
    return sqlite3_column_int(s.get(), 0);
}

bool TDbTable::IsEmpty() { return RecordCount() == 0; }

bool TDbTable::FindKey(std::string_view key)
{
    if (state_ != dsBrowse)
        Fail(state_ == dsInactive ? "table is not open" : "record not stored");
    if (indexColumn_ < 0)
        Fail("no index to search");
    sqlite3_stmt* raw = nullptr;
    // With duplicate keys, the lowest rowid wins, because the order is key then rowid.
    const std::string sql = "SELECT rowid FROM " + QuoteIdent(table_) + " WHERE " +
                            QuoteIdent(fields_[static_cast<size_t>(indexColumn_)]) + " = ?" + OrderBy() + " LIMIT 1";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        FailEngine();
    Stmt s(raw);
    sqlite3_bind_text(s.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        FailEngine();
    const int64_t rowid = sqlite3_column_int64(s.get(), 0);
    s.reset();
    // Only a completed read moves the cursor; the old buffer survives a miss.
    const int64_t oldRow = rowid_;
    const auto oldBuffer = buffer_;
    if (!LoadRow(rowid)) {
        rowid_ = oldRow;
        buffer_ = oldBuffer;
        return false;
    }
    // Clears eof_ so that Next continues from the found record.
    eof_ = false;
    return true;
}

int TDbTable::FieldIndex(std::string_view field) const
{
    // The first case-insensitive match wins.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameText(fields_[i], field))
            return static_cast<int>(i);
    return -1;
}

bool TDbTable::HasField(std::string_view field) const { return FieldIndex(field) >= 0; }

std::string TDbTable::FieldText(std::string_view field) const
{
    if (!Active())
        Fail("table is not open");
    const int i = FieldIndex(field);
    if (i < 0)
        Fail("field " + std::string(field) + " not found");
    // In edit and insert state the buffer is returned even without a rowid.
    if (state_ == dsBrowse && rowid_ == 0)
        return {};
    return TrimRight(buffer_[static_cast<size_t>(i)]);
}

void TDbTable::SetFieldText(std::string_view field, std::string_view value)
{
    if (state_ != dsEdit && state_ != dsInsert)
        Fail("table is not in edit or insert mode");
    const int i = FieldIndex(field);
    if (i < 0)
        Fail("field " + std::string(field) + " not found");
    buffer_[static_cast<size_t>(i)] = std::string(value);
    // Only fields marked here are written by Post.
    modified_[static_cast<size_t>(i)] = true;
}

void TDbTable::Edit()
{
    // A repeated Edit keeps the pending changes.
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    if (state_ != dsBrowse)
        Fail("table is not open");
    // On an empty table, Edit becomes an insert, which is how the first store of
    // WriteDefaultFloppy creates the Defaults record.
    if (rowid_ == 0) {
        Append();
        return;
    }
    // The lock: a write transaction taken before the record is read again,
    // so what is edited is what the file holds now.
    Exec("BEGIN IMMEDIATE");
    try {
        if (!LoadRow(rowid_))
            Fail("the record was deleted by another user");
    } catch (...) {
        // Deleted or unreadable: the lock is released and the table stays in browse state.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Marks are cleared after the re-read, so only later SetFieldText calls are stored.
    modified_.assign(fields_.size(), false);
    state_ = dsEdit;
}

void TDbTable::Append()
{
    // Appends do not nest inside a pending change.
    if (state_ == dsEdit || state_ == dsInsert)
        Fail("record not stored");
    if (state_ != dsBrowse)
        Fail("table is not open");
    Exec("BEGIN IMMEDIATE");
    // Kept for Cancel, which restores this cursor when the insert is dropped.
    savedRow_ = rowid_;
    savedBuffer_ = buffer_;
    buffer_.assign(fields_.size(), {});
    modified_.assign(fields_.size(), false);
    state_ = dsInsert;
}

void TDbTable::EndTransaction(bool commit)
{
    if (commit) {
        Exec("COMMIT");
    } else {
        // A failed rollback is ignored. A failed commit raises through Exec.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void TDbTable::Post()
{
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    try {
        std::string sql;
        std::vector<size_t> bound;
        // An edit with no marked field builds no UPDATE and only commits.
        if (state_ == dsEdit) {
            for (size_t i = 0; i < fields_.size(); ++i)
                if (modified_[i]) {
                    // Example: with PfPath and PfFileName marked, this builds UPDATE "t" SET
                    // "PfPath" = ?, "PfFileName" = ? WHERE rowid = ?.
                    sql += (bound.empty() ? "" : ", ") + QuoteIdent(fields_[i]) + " = ?";
                    bound.push_back(i);
                }
            if (!bound.empty())
                sql = "UPDATE " + QuoteIdent(table_) + " SET " + sql + " WHERE rowid = ?";
        } else {
            std::string names, marks;
            for (size_t i = 0; i < fields_.size(); ++i)
                if (modified_[i]) {
                    names += (bound.empty() ? "" : ", ") + QuoteIdent(fields_[i]);
                    marks += bound.empty() ? "?" : ", ?";
                    bound.push_back(i);
                }
            // An insert with nothing marked still adds a row of column defaults.
            sql = bound.empty() ? "INSERT INTO " + QuoteIdent(table_) + " DEFAULT VALUES"
                                : "INSERT INTO " + QuoteIdent(table_) + " (" + names + ") VALUES (" + marks + ")";
        }
        if (!sql.empty()) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
                FailEngine();
            Stmt s(raw);
            int n = 1;
            for (size_t i : bound) {
                // An all-blank value is stored empty, as the engine's "set
                // empty" call does.
                const std::string value = TrimRight(buffer_[i]).empty() ? std::string() : buffer_[i];
                sqlite3_bind_text(s.get(), n++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            }
            if (state_ == dsEdit)
                sqlite3_bind_int64(s.get(), n, rowid_);
            if (sqlite3_step(s.get()) != SQLITE_DONE)
                FailEngine();
            if (state_ == dsInsert)
                rowid_ = sqlite3_last_insert_rowid(db_);
        }
        EndTransaction(true);
    } catch (...) {
        // state_ is still edit or insert at this point, so Cancel rolls back and restores the
        // cursor.
        Cancel();
        throw;
    }
    state_ = dsBrowse;
    eof_ = false;
    // The stored record as the file holds it now (defaults filled in).
    if (!LoadRow(rowid_))
        LoadFirst();
}

void TDbTable::Cancel()
{
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    // An insert restores the cursor saved by Append. An edit re-reads the record it was on.
    const bool inserting = state_ == dsInsert;
    EndTransaction(false);
    state_ = dsBrowse;
    if (inserting) {
        rowid_ = savedRow_;
        buffer_ = savedBuffer_;
        // With no saved record, the table reads as empty.
        eof_ = rowid_ == 0;
    } else {
        // Re-reading is a courtesy: when the file is busy the buffer keeps
        // the dropped values until the cursor next moves.
        try {
            if (!LoadRow(rowid_))
                LoadFirst();
        } catch (const EDbException&) {
        }
    }
    modified_.assign(fields_.size(), false);
}
