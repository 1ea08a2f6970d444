/*
 * Stores items, extraction lists and accounts in one SQLite database, with large bodies in files
 * beside it. Open locks the folder for a service, sets up the schema and clears leftover files;
 * after that a call leases a connection, runs its cached statements and gives the connection back.
 * A body's file is written before its row and removed after the row is gone, so a crash can leave
 * a spare file but not a row without one. Item and list changes call Written, which wakes a
 * background thread to copy the write-ahead log into the database.
 */
#include "store/uSqliteStore.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text parameter; the text must stay until the statement has run.
void BindText(sqlite3_stmt* AStatement, int AIndex, std::string_view AText) {
    // The length goes along because a string_view need not end in a zero byte. Parameter numbers
    // count from 1.
    sqlite3_bind_text(AStatement, AIndex, AText.data(), static_cast<int>(AText.size()),
                      SQLITE_STATIC);
}

constexpr int kSchemaVersion = 1;

// Each statement's text is its own key in a connection's cache of prepared statements.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts (
    email TEXT PRIMARY KEY COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    added TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account TEXT NOT NULL,
    filename TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    -- A small body in the row; a large one in a file of its own in "items", named here.
    body BLOB,
    body_file TEXT,
    received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS extraction_lists (
    account TEXT PRIMARY KEY COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS extraction_items (
    account TEXT NOT NULL COLLATE NOCASE REFERENCES extraction_lists(account) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (account, position)
);
CREATE TABLE IF NOT EXISTS extraction_aliases (
    account TEXT NOT NULL COLLATE NOCASE,
    position INTEGER NOT NULL,
    alias_position INTEGER NOT NULL,
    alias TEXT NOT NULL,
    PRIMARY KEY (account, position, alias_position),
    FOREIGN KEY (account, position) REFERENCES extraction_items(account, position)
        ON DELETE CASCADE
);
)";

// Parameters 5 and 6 exclude each other: a body in the row leaves body_file NULL, a body in a file
// leaves body NULL.
constexpr const char* kAddItem = "INSERT INTO items (account, filename, content_type, size, body, "
                                 "body_file) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kItemBody = "SELECT body, body_file FROM items WHERE id = ?";
// RETURNING hands back the file's name from the deleting statement itself, so no separate query
// has to run before the row is gone.
constexpr const char* kRemoveItem = "DELETE FROM items WHERE id = ? RETURNING body_file";
constexpr const char* kBodyFiles = "SELECT body_file FROM items WHERE body_file IS NOT NULL";
// items.account is declared without NOCASE, unlike the account columns of the other tables, so the
// comparison names it here and in kRemoveAccountItems. Otherwise items stored under "Lab@x" would
// outlive the removal of "lab@x".
constexpr const char* kAccountBodyFiles =
    "SELECT body_file FROM items WHERE account = ? COLLATE NOCASE AND body_file IS NOT NULL";
constexpr const char* kWaitingItems =
    "SELECT id, account, filename, content_type, size FROM items ORDER BY id";
constexpr const char* kHasList = "SELECT 1 FROM extraction_lists WHERE account = ?";
constexpr const char* kListItems =
    "SELECT position, name FROM extraction_items WHERE account = ? ORDER BY position";
constexpr const char* kListAliases = "SELECT position, alias FROM extraction_aliases "
                                     "WHERE account = ? ORDER BY position, alias_position";
// The list's items and their aliases go with it through ON DELETE CASCADE, which works because
// Connect turns foreign_keys on.
constexpr const char* kRemoveList = "DELETE FROM extraction_lists WHERE account = ?";
constexpr const char* kAddList = "INSERT INTO extraction_lists (account) VALUES (?)";
constexpr const char* kAddListItem =
    "INSERT INTO extraction_items (account, position, name) VALUES (?, ?, ?)";
constexpr const char* kAddAlias = "INSERT INTO extraction_aliases "
                                  "(account, position, alias_position, alias) VALUES (?, ?, ?, ?)";
constexpr const char* kFindAccount = "SELECT email, password_hash FROM accounts WHERE email = ?";
constexpr const char* kAllAccounts = "SELECT email, password_hash FROM accounts ORDER BY email";
constexpr const char* kAddAccount = "INSERT INTO accounts (email, password_hash) VALUES (?, ?)";
constexpr const char* kSetHash = "UPDATE accounts SET password_hash = ? WHERE email = ?";
constexpr const char* kRemoveAccount = "DELETE FROM accounts WHERE email = ?";
constexpr const char* kRemoveAccountItems = "DELETE FROM items WHERE account = ? COLLATE NOCASE";

std::string ColumnText(sqlite3_stmt* AStatement, int AColumn) {
    // The text is asked for before its length, because sqlite3_column_text may convert the value
    // and so change the length. The bytes are copied, since SQLite's pointer does not outlast the
    // next step or reset. NULL becomes an empty string.
    const auto* Text = sqlite3_column_text(AStatement, AColumn);
    return Text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(Text),
                             static_cast<size_t>(sqlite3_column_bytes(AStatement, AColumn)));
}

} // namespace

// One SQLite connection and its prepared statements.
class TSqliteStore::TConnection {
public:
    // AOwned: closed with this object.
    explicit TConnection(sqlite3* ADb, bool AOwned = true) : FDb(ADb), FOwned(AOwned) {}
    // Statements are finalized first: sqlite3_close refuses a connection that still has some. A
    // borrowed connection loses its statements too, so its owner can close it afterwards.
    ~TConnection() {
        for (auto& Entry : FStatements) {
            sqlite3_finalize(Entry.second);
        }
        if (FOwned) {
            sqlite3_close(FDb);
        }
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    sqlite3* Db() const { return FDb; }

    // A prepared statement, reset and without bindings; nothing when it cannot be prepared.
    sqlite3_stmt* Statement(const char* ASql) {
        // Looked up by pointer, not by content, so ASql must be a constant that outlives the
        // connection; a buffer reused for another text would find the wrong statement. Asking
        // again for a statement that is still being stepped resets it under its first user.
        auto It = FStatements.find(ASql);
        if (It == FStatements.end()) {
            sqlite3_stmt* Statement = nullptr;
            if (sqlite3_prepare_v3(FDb, ASql, -1, SQLITE_PREPARE_PERSISTENT, &Statement, nullptr) !=
                SQLITE_OK) {
                // Nothing is cached on failure, so a later call tries to prepare the statement
                // again.
                Report(ASql);
                return nullptr;
            }
            It = FStatements.emplace(ASql, Statement).first;
        }
        // A reset keeps the old bindings, so they are cleared separately. A parameter the caller
        // leaves unbound is then NULL, which AddItem relies on.
        sqlite3_reset(It->second);
        sqlite3_clear_bindings(It->second);
        return It->second;
    }

    // Runs one statement that returns no rows, with the texts as its parameters.
    bool Run(const char* ASql, std::initializer_list<std::string_view> AParams = {}) {
        sqlite3_stmt* Statement = this->Statement(ASql);
        if (Statement == nullptr) {
            return false;
        }
        // Parameters are bound as text, numbers included: the INTEGER affinity of the position
        // columns turns "10" into 10, so positions sort as 2, 10 and not as text.
        int Index = 0;
        for (const std::string_view Param : AParams) {
            BindText(Statement, ++Index, Param);
        }
        const int Result = sqlite3_step(Statement);
        // Ends the statement's hold on the database before the connection can go back to the pool;
        // the error stays readable for Report.
        sqlite3_reset(Statement);
        if (Result != SQLITE_DONE) {
            Report(ASql);
            return false;
        }
        return true;
    }

    // Several statements without parameters (the schema, transactions).
    bool Execute(const char* ASql) {
        char* Message = nullptr;
        if (sqlite3_exec(FDb, ASql, nullptr, nullptr, &Message) != SQLITE_OK) {
            std::cerr << "scanlume-local: database: " << (Message ? Message : "error") << "\n";
            sqlite3_free(Message);
            return false;
        }
        return true;
    }

    // sqlite3_errmsg speaks of the latest call on this connection, so this must come before
    // unrelated calls on it. The statement is shown with its placeholders, cut to 40 bytes,
    // without the bound values.
    void Report(const char* ASql) const {
        std::cerr << "scanlume-local: database: " << sqlite3_errmsg(FDb) << " (in \""
                  << std::string_view(ASql).substr(0, 40) << "…\")\n";
    }

private:
    sqlite3* FDb;
    const bool FOwned;
    std::map<const char*, sqlite3_stmt*> FStatements;
};

// A connection taken from the pool for one call, given back at its end.
class TSqliteStore::TLease {
public:
    TLease(TSqliteStore& AStore, std::unique_ptr<TConnection> AConnection)
        : FStore(AStore), FConnection(std::move(AConnection)) {}
    // Gives the connection back however the call ends. By then it must carry no open transaction,
    // which is why a TTransaction is declared after the lease and so ends before it. An empty
    // lease returns nothing.
    ~TLease() {
        if (FConnection) {
            std::lock_guard Guard(FStore.FPoolLock);
            FStore.FIdle.push_back(std::move(FConnection));
        }
    }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;

    explicit operator bool() const { return FConnection != nullptr; }
    TConnection* operator->() const { return FConnection.get(); }

private:
    TSqliteStore& FStore;
    std::unique_ptr<TConnection> FConnection;
};

namespace {

// A transaction that is rolled back unless committed.
class TTransaction {
public:
    explicit TTransaction(sqlite3* ADb) : FDb(ADb) {
        // IMMEDIATE: the write lock now, so that the transaction never fails half-way on a
        // lock another connection took meanwhile.
        FOpen = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!FOpen) {
            std::cerr << "scanlume-local: database: " << sqlite3_errmsg(FDb) << "\n";
        }
    }
    ~TTransaction() {
        if (FOpen) {
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    bool IsOpen() const { return FOpen; }
    bool Commit() {
        // FOpen stays true when COMMIT fails, so the destructor still rolls back and the
        // connection does not return to the pool inside a transaction.
        if (sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::cerr << "scanlume-local: database: " << sqlite3_errmsg(FDb) << "\n";
            return false;
        }
        FOpen = false;
        return true;
    }

private:
    sqlite3* FDb;
    bool FOpen = false;
};

} // namespace

TSqliteStore::TSqliteStore(std::string AFolder, TUse AUse)
    : FFolder(std::move(AFolder)), FUse(AUse), FBodies(FFolder + "/items") {}

// The order matters: the copier is joined while the members it uses still exist, then the last
// copy is made and the pooled connections close. The folder's lock is released at the end, so that
// another service cannot enter while this one still has the database open.
TSqliteStore::~TSqliteStore() {
    if (FCopier.joinable()) {
        {
            std::lock_guard Guard(FCopyLock);
            // Set under the lock under which the copier tests it, so the wake-up cannot fall
            // between that test and its sleep.
            FStopping = true;
        }
        FCopyWake.notify_all();
        FCopier.join();
    }
    if (FUse == TUse::Service) {
        // A last full copy leaves a short log behind for the next start.
        std::string Error;
        if (auto Connection = Connect(Error)) {
            sqlite3_wal_checkpoint_v2(Connection->Db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                      nullptr, nullptr);
        }
    }
    FIdle.clear();
    if (FLockFile >= 0) {
        close(FLockFile);
    }
}

// Builds the store in steps; one that fails sets AError and returns null, and the destructor
// closes what was opened so far. The lock comes before the clean-up, the schema before the query
// on items, and the thread last.
std::unique_ptr<TSqliteStore> TSqliteStore::Open(const std::string& AFolder, TUse AUse,
                                                 std::string& AError) {
    namespace fs = std::filesystem;
    if (AFolder.empty()) {
        AError = "no data folder (give --data DIR)";
        return nullptr;
    }
    std::error_code Code;
    if (!fs::is_directory(AFolder, Code)) {
        // create_directories also returns false when the folder exists already, so the second look
        // tells a folder that another process made meanwhile from a real failure.
        if (!fs::create_directories(AFolder, Code) && !fs::is_directory(AFolder)) {
            AError = "cannot make the data folder " + AFolder + ": " + Code.message();
            return nullptr;
        }
        // Patients' photos: only the service's own user reads them.
        fs::permissions(AFolder, fs::perms::owner_all, fs::perm_options::replace, Code);
    }

    std::unique_ptr<TSqliteStore> Store(new TSqliteStore(AFolder, AUse));
    // Other uses skip the lock, so that they can work on the folder beside a running service.
    if (AUse == TUse::Service) {
        const std::string LockPath = AFolder + "/scanlume-local.lock";
        Store->FLockFile = open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (Store->FLockFile < 0) {
            AError = "cannot open " + LockPath + ": " + std::strerror(errno);
            return nullptr;
        }
        // The kernel drops this lock when the process ends, even by a crash, so a lock file left
        // on disk blocks nobody. LOCK_NB answers at once instead of waiting for the other service
        // to stop.
        if (flock(Store->FLockFile, LOCK_EX | LOCK_NB) != 0) {
            AError = "the data folder " + AFolder +
                     " is in use by another scanlume-local; give each service its own --data";
            return nullptr;
        }
    }

    auto Connection = Store->Connect(AError);
    if (!Connection) {
        return nullptr;
    }
    sqlite3_stmt* Version = Connection->Statement("PRAGMA user_version");
    // A failed read gives -1, which is told apart from the 0 of a new database. With
    // kSchemaVersion at 1, 0 is set up below, 1 is used as it is and 2 is refused.
    const int Found = Version != nullptr && sqlite3_step(Version) == SQLITE_ROW
                          ? sqlite3_column_int(Version, 0)
                          : -1;
    if (Version != nullptr) {
        // Ends the read, which would otherwise hold its snapshot as long as the statement stood on
        // its row.
        sqlite3_reset(Version);
    }
    if (Found < 0 || Found > kSchemaVersion) {
        AError = Found < 0 ? "cannot read the database in " + AFolder
                           : "the database in " + AFolder +
                                 " was made by a newer scanlume-local; use that version";
        return nullptr;
    }
    if (Found < kSchemaVersion) {
        // The tables and the version number are committed together, so a crash cannot leave
        // version 1 without its tables. Should two processes both find 0, the second runs the
        // schema again, which IF NOT EXISTS makes harmless.
        TTransaction Transaction(Connection->Db());
        if (!Transaction.IsOpen() || !Connection->Execute(kSchema) ||
            !Connection->Execute("PRAGMA user_version = 1") || !Transaction.Commit()) {
            AError = "cannot set up the database in " + AFolder;
            return nullptr;
        }
    }
    if (!Store->FBodies.Prepare(AError)) {
        return nullptr;
    }
    // Left to the service, which holds the folder's lock: for another process, a file without a
    // row might belong to an AddItem that is just about to insert it.
    if (AUse == TUse::Service) {
        // A crash between writing a body's file and committing its row leaves the file alone;
        // nobody got a success answer for it.
        std::set<std::string> Kept;
        sqlite3_stmt* Files = Connection->Statement(kBodyFiles);
        int Result = SQLITE_ROW;
        while (Files != nullptr && (Result = sqlite3_step(Files)) == SQLITE_ROW) {
            Kept.insert(ColumnText(Files, 0));
        }
        // An incomplete list must stop the start here, because RemoveAllBut would delete the files
        // of the items it lacks.
        if (Files == nullptr || Result != SQLITE_DONE) {
            AError = "cannot read the waiting items in " + AFolder;
            return nullptr;
        }
        sqlite3_reset(Files);
        Store->FBodies.RemoveAllBut(Kept);
    }
    Store->FIdle.push_back(std::move(Connection));
    if (AUse == TUse::Service) {
        // Started after the last step that can fail. The thread holds the plain pointer, which
        // stays right when the unique_ptr is handed to the caller, and the destructor joins it
        // before the store goes.
        Store->FCopier = std::thread([Raw = Store.get()] { Raw->CopyLogInBackground(); });
    }
    return Store;
}

// Opens a new connection and touches neither the pool nor its lock. NOMUTEX leaves out SQLite's
// own locking, so a connection must be used by one thread at a time, which leasing ensures. The
// settings other than journal_mode belong to the connection and not to the file, so they are made
// on each new one.
std::unique_ptr<TSqliteStore::TConnection> TSqliteStore::Connect(std::string& AError) const {
    const std::string Path = FFolder + "/" + kFileName;
    sqlite3* Db = nullptr;
    const int Opened =
        sqlite3_open_v2(Path.c_str(), &Db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the result is checked: SQLite usually hands out a handle even when opening
    // fails, and that handle must be closed too.
    auto Connection = std::make_unique<TConnection>(Db);
    if (Opened != SQLITE_OK) {
        AError = "cannot open " + Path + ": " + (Db ? sqlite3_errmsg(Db) : "out of memory");
        return nullptr;
    }
    sqlite3_extended_result_codes(Db, 1);
    // Another connection's write (the account commands beside the service) waits its turn.
    sqlite3_busy_timeout(Db, 10000);
    // FULL: each commit syncs the log, so that what was answered with success stays.
    const char* Settings = FUse == TUse::Service ? "PRAGMA journal_mode = WAL;"
                                                   "PRAGMA synchronous = FULL;"
                                                   "PRAGMA foreign_keys = ON;"
                                                   "PRAGMA wal_autocheckpoint = 0;"
                                                   "PRAGMA journal_size_limit = 67108864;"
                                                 : "PRAGMA journal_mode = WAL;"
                                                   "PRAGMA synchronous = FULL;"
                                                   "PRAGMA foreign_keys = ON;";
    // For a service, wal_autocheckpoint = 0 takes copying the log out of the commits, and
    // CopyLogInBackground does it instead. The size limit of 67108864 bytes (64 MiB) cuts back a
    // log that has grown larger once SQLite starts it afresh.
    char* Message = nullptr;
    if (sqlite3_exec(Db, Settings, nullptr, nullptr, &Message) != SQLITE_OK) {
        AError = "cannot use " + Path + ": " + (Message ? Message : sqlite3_errmsg(Db));
        sqlite3_free(Message);
        return nullptr;
    }
    return Connection;
}

// Takes the connection returned last, or opens one when none is idle, so the pool grows to the
// largest number of calls that ran at once. Opening happens outside the lock, so a slow disk does
// not hold up calls that find an idle connection. On failure the lease is empty, and callers must
// test it.
TSqliteStore::TLease TSqliteStore::Lease() {
    {
        std::lock_guard Guard(FPoolLock);
        if (!FIdle.empty()) {
            auto Connection = std::move(FIdle.back());
            FIdle.pop_back();
            return TLease(*this, std::move(Connection));
        }
    }
    std::string Error;
    auto Connection = Connect(Error);
    if (!Connection) {
        std::cerr << "scanlume-local: " << Error << "\n";
    }
    return TLease(*this, std::move(Connection));
}

// Called after a commit. The flag, not the notification, carries the request: several writes
// during one copy make one further round, and a write before the thread waits is not lost. Outside
// a service there is no such thread, and SQLite's automatic checkpoint does the work.
void TSqliteStore::Written() {
    if (FUse != TUse::Service) {
        return;
    }
    {
        std::lock_guard Guard(FCopyLock);
        FCopyPending = true;
    }
    FCopyWake.notify_one();
}

void TSqliteStore::CopyLogInBackground() {
    std::string Error;
    const auto Connection = Connect(Error);
    if (!Connection) {
        std::cerr << "scanlume-local: " << Error << "\n";
        return;
    }
    std::unique_lock Guard(FCopyLock);
    while (true) {
        FCopyWake.wait(Guard, [this] { return FCopyPending || FStopping; });
        // Stopping wins over a pending round, since the destructor then makes a full copy itself.
        if (FStopping) {
            return;
        }
        // Cleared before the copy starts, so that a write finishing during it sets the flag again
        // and gets another round. The lock is released for the copy, or Written would wait for the
        // disk.
        FCopyPending = false;
        Guard.unlock();
        // PASSIVE: never waits for readers or writers; what it cannot copy now, the next
        // round copies.
        sqlite3_wal_checkpoint_v2(Connection->Db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
        Guard.lock();
    }
}

std::optional<std::int64_t> TSqliteStore::AddItem(const std::string& AAccount,
                                                  const std::string& AFilename,
                                                  const std::string& AContentType,
                                                  std::string_view ABody) {
    const TLease Connection = Lease();
    // Prepared before the body's file is written, so a database that cannot be used leaves no file
    // behind.
    sqlite3_stmt* Statement = Connection ? Connection->Statement(kAddItem) : nullptr;
    if (Statement == nullptr) {
        return std::nullopt;
    }
    // The file is on disk before the row that names it.
    std::optional<std::string> File;
    if (ABody.size() > kLargestRowBody) {
        File = FBodies.Write(ABody);
        if (!File) {
            return std::nullopt;
        }
    }
    BindText(Statement, 1, AAccount);
    BindText(Statement, 2, AFilename);
    BindText(Statement, 3, AContentType);
    sqlite3_bind_int64(Statement, 4, static_cast<sqlite3_int64>(ABody.size()));
    if (File) {
        BindText(Statement, 6, *File);
    } else if (ABody.empty()) {
        // An empty body must still be a blob, not NULL.
        sqlite3_bind_zeroblob(Statement, 5, 0);
    } else {
        sqlite3_bind_blob64(Statement, 5, ABody.data(), ABody.size(), SQLITE_STATIC);
    }
    const int Result = sqlite3_step(Statement);
    sqlite3_reset(Statement);
    // The bindings point into the caller's strings and body, which may be gone after this call,
    // while the statement stays cached.
    sqlite3_clear_bindings(Statement);
    if (Result != SQLITE_DONE) {
        Connection->Report(kAddItem);
        if (File) {
            // No row names the file, so it goes now rather than at the next start.
            FBodies.Remove(*File);
        }
        return std::nullopt;
    }
    // SQLite keeps this id per connection, and the lease has the connection to itself, so another
    // thread's insert cannot slip in between.
    const std::int64_t Id = sqlite3_last_insert_rowid(Connection->Db());
    Written();
    return Id;
}

std::optional<std::string> TSqliteStore::ItemBody(std::int64_t AId) {
    std::optional<std::string> Body;
    std::string File;
    {
        const TLease Connection = Lease();
        sqlite3_stmt* Statement = Connection ? Connection->Statement(kItemBody) : nullptr;
        if (Statement == nullptr) {
            return std::nullopt;
        }
        sqlite3_bind_int64(Statement, 1, AId);
        if (sqlite3_step(Statement) == SQLITE_ROW) {
            // NULL, for a body kept in the row, gives an empty name, which decides below where the
            // body comes from.
            File = ColumnText(Statement, 1);
            const void* Data = sqlite3_column_blob(Statement, 0);
            const int Size = sqlite3_column_bytes(Statement, 0);
            // SQLite gives a null pointer for a blob of length 0, so an empty body becomes an
            // empty string and not a missing item.
            Body.emplace(Data == nullptr ? std::string()
                                         : std::string(static_cast<const char*>(Data),
                                                       static_cast<size_t>(Size)));
        } else {
            Connection->Report(kItemBody);
        }
        sqlite3_reset(Statement);
    }
    // Read without holding a connection.
    return Body && !File.empty() ? FBodies.Read(File) : Body;
}

bool TSqliteStore::RemoveItem(std::int64_t AId) {
    std::string File;
    {
        const TLease Connection = Lease();
        sqlite3_stmt* Statement = Connection ? Connection->Statement(kRemoveItem) : nullptr;
        if (Statement == nullptr) {
            return false;
        }
        sqlite3_bind_int64(Statement, 1, AId);
        int Result = SQLITE_ROW;
        // Stepped until DONE, because the delete commits when the statement finishes, after the
        // row with the file's name was read. An unknown id gives no row but still DONE, so
        // removing an item twice succeeds.
        while ((Result = sqlite3_step(Statement)) == SQLITE_ROW) {
            File = ColumnText(Statement, 0);
        }
        sqlite3_reset(Statement);
        if (Result != SQLITE_DONE) {
            Connection->Report(kRemoveItem);
            return false;
        }
    }
    // After the commit: a crash in between leaves a file without a row, which the next start
    // removes.
    if (!File.empty()) {
        FBodies.Remove(File);
    }
    Written();
    return true;
}

// AUTOINCREMENT does not reuse ids, so the order by id stays the order of storing even after
// removals. A list cut short by an error is dropped as a whole, so that a caller does not take it
// for complete.
std::optional<std::vector<TStoredItem>> TSqliteStore::WaitingItems() {
    const TLease Connection = Lease();
    sqlite3_stmt* Statement = Connection ? Connection->Statement(kWaitingItems) : nullptr;
    if (Statement == nullptr) {
        return std::nullopt;
    }
    std::vector<TStoredItem> Items;
    int Result = SQLITE_ROW;
    while ((Result = sqlite3_step(Statement)) == SQLITE_ROW) {
        Items.push_back({sqlite3_column_int64(Statement, 0), ColumnText(Statement, 1),
                         ColumnText(Statement, 2), ColumnText(Statement, 3),
                         static_cast<std::uint64_t>(sqlite3_column_int64(Statement, 4))});
    }
    sqlite3_reset(Statement);
    if (Result != SQLITE_DONE) {
        Connection->Report(kWaitingItems);
        return std::nullopt;
    }
    return Items;
}

std::optional<TSavedExtractItems> TSqliteStore::ExtractItems(const std::string& AAccount) {
    const TLease Connection = Lease();
    if (!Connection) {
        return std::nullopt;
    }
    // Binds the account as the one parameter and hands over each row while the statement stands on
    // it, so AEachRow must copy what it keeps. False means a failure; an empty result is true.
    const auto Query = [&](const char* ASql, auto&& AEachRow) {
        sqlite3_stmt* Statement = Connection->Statement(ASql);
        if (Statement == nullptr) {
            return false;
        }
        BindText(Statement, 1, AAccount);
        int Result = SQLITE_ROW;
        while ((Result = sqlite3_step(Statement)) == SQLITE_ROW) {
            AEachRow(Statement);
        }
        sqlite3_reset(Statement);
        if (Result != SQLITE_DONE) {
            Connection->Report(ASql);
            return false;
        }
        return true;
    };
    // One read transaction: a list saved meanwhile is seen whole or not at all.
    if (!Connection->Execute("BEGIN")) {
        return std::nullopt;
    }
    TSavedExtractItems Found;
    // Leads from a stored position to the index in Items, so that an alias finds its item even if
    // positions have gaps: positions 0 and 3 would give indexes 0 and 1.
    std::map<int, size_t> ByPosition;
    // The row in extraction_lists tells a saved empty list from none: the empty one gives Saved
    // true and no items.
    bool Ok = Query(kHasList, [&](sqlite3_stmt*) { Found.Saved = true; });
    if (Ok && Found.Saved) {
        Ok = Query(kListItems,
                   [&](sqlite3_stmt* AStatement) {
                       ByPosition[sqlite3_column_int(AStatement, 0)] = Found.Items.size();
                       Found.Items.push_back({ColumnText(AStatement, 1), {}});
                   }) &&
             Query(kListAliases, [&](sqlite3_stmt* AStatement) {
                 const auto It = ByPosition.find(sqlite3_column_int(AStatement, 0));
                 if (It != ByPosition.end()) {
                     Found.Items[It->second].Aliases.push_back(ColumnText(AStatement, 1));
                 }
             });
    }
    // Runs after a failed query too; otherwise the connection would return to the pool with its
    // transaction open, and the next BEGIN on it would fail.
    Connection->Execute("COMMIT");
    if (!Ok) {
        return std::nullopt;
    }
    return Found;
}

bool TSqliteStore::SetExtractItems(const std::string& AAccount,
                                   const std::vector<TExtractItem>& AItems) {
    const TLease Connection = Lease();
    if (!Connection) {
        return false;
    }
    TTransaction Transaction(Connection->Db());
    // Removing the list takes its old items and aliases along, so the new rows cannot collide with
    // them. The list's own row is added even when AItems is empty, which records that the account
    // saved an empty list.
    if (!Transaction.IsOpen() || !Connection->Run(kRemoveList, {AAccount}) ||
        !Connection->Run(kAddList, {AAccount})) {
        return false;
    }
    for (size_t Position = 0; Position < AItems.size(); ++Position) {
        const std::string Index = std::to_string(Position);
        // The item goes in before its aliases, whose foreign key refers to it. A first item with
        // two aliases gives the item row at position 0 and the alias rows (0, 0) and (0, 1).
        if (!Connection->Run(kAddListItem, {AAccount, Index, AItems[Position].Name})) {
            return false;
        }
        const auto& Aliases = AItems[Position].Aliases;
        for (size_t Alias = 0; Alias < Aliases.size(); ++Alias) {
            if (!Connection->Run(kAddAlias,
                                 {AAccount, Index, std::to_string(Alias), Aliases[Alias]})) {
                return false;
            }
        }
    }
    if (!Transaction.Commit()) {
        return false;
    }
    Written();
    return true;
}

TAccountLookup TSqliteStore::FindAccount(const std::string& AEmail) {
    const TLease Connection = Lease();
    sqlite3_stmt* Statement = Connection ? Connection->Statement(kFindAccount) : nullptr;
    if (Statement == nullptr) {
        return {true, std::nullopt};
    }
    BindText(Statement, 1, AEmail);
    TAccountLookup Lookup;
    const int Result = sqlite3_step(Statement);
    // A row is the account, DONE means that there is no such address, and other codes are failures
    // of the store. One step is enough because the address is the primary key.
    if (Result == SQLITE_ROW) {
        Lookup.Account = TStoredAccount{ColumnText(Statement, 0), ColumnText(Statement, 1)};
    } else if (Result != SQLITE_DONE) {
        Connection->Report(kFindAccount);
        Lookup.Failed = true;
    }
    sqlite3_reset(Statement);
    return Lookup;
}

std::optional<std::vector<TStoredAccount>> TSqliteStore::Accounts() {
    const TLease Connection = Lease();
    sqlite3_stmt* Statement = Connection ? Connection->Statement(kAllAccounts) : nullptr;
    if (Statement == nullptr) {
        return std::nullopt;
    }
    std::vector<TStoredAccount> Accounts;
    int Result = SQLITE_ROW;
    while ((Result = sqlite3_step(Statement)) == SQLITE_ROW) {
        Accounts.push_back({ColumnText(Statement, 0), ColumnText(Statement, 1)});
    }
    sqlite3_reset(Statement);
    if (Result != SQLITE_DONE) {
        Connection->Report(kAllAccounts);
        return std::nullopt;
    }
    return Accounts;
}

bool TSqliteStore::AddAccount(const std::string& AEmail, const std::string& APasswordHash) {
    const TLease Connection = Lease();
    // The primary key compares without case, so adding "A@x" beside "a@x" breaks the constraint,
    // and Run returns false with the first account unchanged.
    return Connection && Connection->Run(kAddAccount, {AEmail, APasswordHash});
}

bool TSqliteStore::SetPasswordHash(const std::string& AEmail, const std::string& APasswordHash) {
    const TLease Connection = Lease();
    // An UPDATE that matches no row also ends in DONE, so the number of changed rows tells whether
    // the account exists. Writing the same hash again still counts as 1.
    return Connection && Connection->Run(kSetHash, {APasswordHash, AEmail}) &&
           sqlite3_changes(Connection->Db()) == 1;
}

bool TSqliteStore::RemoveAccount(const std::string& AEmail) {
    const TLease Connection = Lease();
    if (!Connection) {
        return false;
    }
    TTransaction Transaction(Connection->Db());
    if (!Transaction.IsOpen() || !Connection->Run(kRemoveAccount, {AEmail})) {
        return false;
    }
    // Read before the next write on this connection replaces the count. For an unknown account
    // Listed stays null, and the return below rolls the transaction back.
    const bool Existed = sqlite3_changes(Connection->Db()) == 1;
    std::vector<std::string> Files;
    sqlite3_stmt* Listed = Existed ? Connection->Statement(kAccountBodyFiles) : nullptr;
    if (Listed == nullptr) {
        return false;
    }
    // The names are collected while the rows still exist; afterwards nothing would tell which
    // files were the account's. The transaction's write lock keeps other connections from adding
    // an item between this query and the delete.
    BindText(Listed, 1, AEmail);
    int Result = SQLITE_ROW;
    while ((Result = sqlite3_step(Listed)) == SQLITE_ROW) {
        Files.push_back(ColumnText(Listed, 0));
    }
    sqlite3_reset(Listed);
    if (Result != SQLITE_DONE || !Connection->Run(kRemoveAccountItems, {AEmail}) ||
        !Connection->Run(kRemoveList, {AEmail}) || !Transaction.Commit()) {
        return false;
    }
    // Only after the commit, since a rollback would bring back rows whose files were gone. A crash
    // in this loop leaves files that the next service start clears.
    for (const std::string& File : Files) {
        FBodies.Remove(File);
    }
    Written();
    return true;
}

// The copy holds the waiting items' bodies in their rows, so that it is one file. An item
// handed over since the copy was taken has no file any more and leaves the copy too.
bool TSqliteStore::TakeBodiesIntoCopy(sqlite3* ACopy) const {
    // Borrows the caller's connection. Its destructor finalizes the statements made here, which
    // Backup needs before it can close the copy.
    TConnection Copy(ACopy, false);
    TTransaction Transaction(ACopy);
    sqlite3_stmt* Listed = Transaction.IsOpen() ? Copy.Statement("SELECT id, body_file FROM items "
                                                                 "WHERE body_file IS NOT NULL")
                                                : nullptr;
    std::vector<std::pair<std::int64_t, std::string>> Files;
    int Result = SQLITE_ROW;
    // The names are gathered before a row changes, because the loop below alters the very table
    // this query walks.
    while (Listed != nullptr && (Result = sqlite3_step(Listed)) == SQLITE_ROW) {
        Files.emplace_back(sqlite3_column_int64(Listed, 0), ColumnText(Listed, 1));
    }
    bool Ok = Listed != nullptr && Result == SQLITE_DONE;
    for (const auto& [Id, File] : Files) {
        if (!Ok) {
            break;
        }
        const auto Body = FBodies.Read(File);
        // Writing ?2 gives the id the same number in both texts, so one bind serves both;
        // parameter 1 is bound for the UPDATE alone.
        sqlite3_stmt* Statement =
            Copy.Statement(Body ? "UPDATE items SET body = ?, body_file = NULL WHERE id = ?"
                                : "DELETE FROM items WHERE id = ?2");
        if (Statement == nullptr) {
            Ok = false;
            break;
        }
        if (Body) {
            // TRANSIENT makes SQLite copy the bytes, since Body goes away at the end of this turn
            // while the cached statement keeps its binding.
            sqlite3_bind_blob64(Statement, 1, Body->data(), Body->size(), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(Statement, 2, Id);
        Ok = sqlite3_step(Statement) == SQLITE_DONE;
        sqlite3_reset(Statement);
    }
    return Ok && Transaction.Commit();
}

bool TSqliteStore::Backup(const std::string& AFile, std::string& AError) {
    const TLease Connection = Lease();
    if (!Connection) {
        AError = "cannot open the database in " + FFolder;
        return false;
    }
    // The copy grows under this name and gets its final one by a rename at the end, so a failed
    // backup leaves an older AFile as it was. A leftover from an interrupted run is removed first,
    // or it would be opened as the target.
    const std::string Part = AFile + ".part";
    std::remove(Part.c_str());
    sqlite3* Copy = nullptr;
    if (sqlite3_open_v2(Part.c_str(), &Copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        AError = "cannot write " + Part + ": " + (Copy ? sqlite3_errmsg(Copy) : "out of memory");
        sqlite3_close(Copy);
        return false;
    }
    // The online backup copies a page range at a time and starts again when the service
    // writes meanwhile, so the copy is always of one moment.
    sqlite3_backup* Backup = sqlite3_backup_init(Copy, "main", Connection->Db(), "main");
    int Result = SQLITE_OK;
    if (Backup != nullptr) {
        do {
            // OK means that pages remain and DONE that the copy is complete. BUSY and LOCKED may
            // pass, so the loop sleeps 20 ms and tries again; other codes end it.
            Result = sqlite3_backup_step(Backup, 256);
            if (Result == SQLITE_BUSY || Result == SQLITE_LOCKED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } while (Result == SQLITE_OK || Result == SQLITE_BUSY || Result == SQLITE_LOCKED);
        // Needed after a failure too: it frees the backup, and the target may not be used for
        // anything else before it.
        sqlite3_backup_finish(Backup);
    }
    // Runs in this order and stops at the first failure. The copied database is still marked as
    // using a write-ahead log, so it is switched to DELETE to stand as one file, and then the
    // bodies are taken in.
    const bool Copied = Backup != nullptr && Result == SQLITE_DONE &&
                        sqlite3_exec(Copy, "PRAGMA journal_mode = DELETE", nullptr, nullptr,
                                     nullptr) == SQLITE_OK &&
                        TakeBodiesIntoCopy(Copy);
    if (!Copied) {
        // The backup calls leave their errors in the target connection, hence Copy and not the
        // source. The text must be read before the close below.
        AError = std::string("cannot copy the database: ") + sqlite3_errmsg(Copy);
    }
    sqlite3_close(Copy);
    if (Copied) {
        // The copy on disk before it takes the name.
        const int Fd = open(Part.c_str(), O_RDONLY | O_CLOEXEC);
        const bool Synced = Fd >= 0 && fsync(Fd) == 0;
        if (Fd >= 0) {
            close(Fd);
        }
        // The rename replaces an existing AFile in one step, so a reader finds either the old
        // backup or the new one, whole.
        if (Synced && std::rename(Part.c_str(), AFile.c_str()) == 0) {
            return true;
        }
        AError = "cannot write " + AFile + ": " + std::strerror(errno);
    }
    std::remove(Part.c_str());
    return false;
}

// Takes the first place that fits: the service user's fixed folder, then XDG_DATA_HOME, then the
// usual folder under HOME.
std::string DefaultDataFolder() {
    // The system service's own user, as whom the account commands are run for it.
    if (const passwd* User = getpwuid(geteuid());
        User != nullptr && std::string_view(User->pw_name) == "scanlume-local") {
        return "/var/lib/scanlume-local";
    }
    // A relative path is passed over, as the XDG rules ask; it would make the folder depend on the
    // working directory.
    if (const char* Data = std::getenv("XDG_DATA_HOME"); Data != nullptr && Data[0] == '/') {
        return std::string(Data) + "/scanlume-local";
    }
    if (const char* Home = std::getenv("HOME"); Home != nullptr && Home[0] != '\0') {
        return std::string(Home) + "/.local/share/scanlume-local";
    }
    // An empty path makes Open stop with its "no data folder" message.
    return {};
}
