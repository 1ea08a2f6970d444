/*
 * Runs the account and backup commands: the arguments are sorted into options and plain words,
 * these are checked against the chosen command, and only then is the store opened. Each step that
 * cannot go on returns the value of Usage or Fail, which travels unchanged up to the caller as the
 * exit code. Results and requested help go to standard output and refusals to standard error, so a
 * script can read the one without the other.
 */
#include "admin/uAdminCommands.h"

#include <iostream>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin/uPasswordPrompt.h"
#include "store/uPasswordHash.h"
#include "store/uSqliteStore.h"

namespace {

const char* const kUserUsage =
    "usage: scanlume-local user add [--data DIR] [--password-stdin] EMAIL\n"
    "       scanlume-local user passwd [--data DIR] [--password-stdin] EMAIL\n"
    "       scanlume-local user remove [--data DIR] [--discard-items] EMAIL\n"
    "       scanlume-local user list [--data DIR]\n"
    "The password is typed at the terminal, or read from the first line of standard input\n"
    "with --password-stdin. DIR is the service's data folder (default: "
    "~/.local/share/scanlume-local,\n"
    "/var/lib/scanlume-local for the system service's user).\n";

const char* const kBackupUsage =
    "usage: scanlume-local backup [--data DIR] FILE\n"
    "Writes a consistent copy of the service's database to FILE, also while it runs.\n";

// Words keeps whatever is not an option, in the order given: the verb and then the address for the
// user command, the file for backup. The parser takes every option for every command; the two Run
// functions refuse those that do not fit.
struct TAdminLine {
    std::string DataFolder;
    bool PasswordStdin = false;
    bool DiscardItems = false;
    bool Help = false;
    std::vector<std::string> Words;
};

// False with a message for an unknown option or a missing value.
bool ParseAdminLine(const std::vector<std::string>& AArgs, TAdminLine& ALine, std::string& AError) {
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& Arg = AArgs[i];
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix.
        if (Arg == "--data" || Arg.rfind("--data=", 0) == 0) {
            if (Arg == "--data" && i + 1 >= AArgs.size()) {
                AError = "--data needs a folder";
                return false;
            }
            // "--data /srv/x" takes the next argument and steps over it, so that the folder is not
            // read again as a word; "--data=/srv/x" drops the seven characters up to and including
            // the equals sign.
            ALine.DataFolder = Arg == "--data" ? AArgs[++i] : Arg.substr(7);
            // Without this, "--data=" would leave the folder empty and fall through to the default
            // below, and the command would work on a folder the user did not mean.
            if (ALine.DataFolder.empty()) {
                AError = "--data needs a folder";
                return false;
            }
        } else if (Arg == "--password-stdin") {
            ALine.PasswordStdin = true;
        } else if (Arg == "--discard-items") {
            ALine.DiscardItems = true;
        } else if (Arg == "--help" || Arg == "-h") {
            ALine.Help = true;
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            // A lone "-" is too short for this branch and is kept as a word.
            AError = "unknown option \"" + Arg + "\"";
            return false;
        } else {
            ALine.Words.push_back(Arg);
        }
    }
    if (ALine.DataFolder.empty()) {
        ALine.DataFolder = DefaultDataFolder();
    }
    return true;
}

// An address a person can type on the phone and in Pictoport: one @ with text on both sides,
// no blanks or control characters.
bool PlausibleEmail(const std::string& AEmail) {
    const size_t At = AEmail.find('@');
    // The tests rely on their order: the search for a second @ starts at At + 1, which is
    // meaningful only once a missing @ is ruled out. "@b" fails with At = 0, "a@" with At + 1 = 2
    // = size, "a@b@c" on the second search.
    if (AEmail.size() > 254 || At == 0 || At == std::string::npos || At + 1 == AEmail.size() ||
        AEmail.find('@', At + 1) != std::string::npos) {
        return false;
    }
    for (const char C : AEmail) {
        // Where char is signed, the bytes of a non-ASCII letter are negative; without the cast
        // they would count as less than a blank and the address would be refused.
        if (static_cast<unsigned char>(C) <= ' ' || C == 0x7f) {
            return false;
        }
    }
    return true;
}

// Files the command makes in the folder (the database's log among them) must belong to the
// service's user, or the service can no longer write them: run as another user, the command
// refuses and says as whom to run it.
bool RunsAsFolderOwner(const std::string& AFolder, std::string& AError) {
    struct stat Info {};
    // A folder that cannot be examined has no owner to compare and is left to the opening of the
    // store. The effective user is compared because new files belong to that one.
    if (stat(AFolder.c_str(), &Info) != 0 || Info.st_uid == geteuid()) {
        return true;
    }
    const passwd* Owner = getpwuid(Info.st_uid);
    // A user id without an entry in the user database gives null; the number then stands for the
    // name.
    const std::string Name = Owner != nullptr ? Owner->pw_name : std::to_string(Info.st_uid);
    AError = "the data folder " + AFolder + " belongs to the user " + Name +
             "; run the command as that user, e.g. sudo -u " + Name + " scanlume-local ...";
    return false;
}

std::unique_ptr<TSqliteStore> OpenForAdmin(const std::string& AFolder, std::string& AError) {
    // The owner is checked before the store is opened, since opening may already make files in the
    // folder.
    if (!RunsAsFolderOwner(AFolder, AError)) {
        return nullptr;
    }
    return TSqliteStore::Open(AFolder, TSqliteStore::TUse::Admin, AError);
}

int Fail(const std::string& AMessage) {
    std::cerr << "scanlume-local: " << AMessage << "\n";
    return 1;
}

// For a command line that cannot be run as typed: unlike Fail it adds the usage text, and its
// value 2 lets a script tell a typing mistake from a failed command.
int Usage(const std::string& AMessage, const char* AUsage) {
    std::cerr << "scanlume-local: " << AMessage << "\n" << AUsage;
    return 2;
}

// Nothing when the store cannot tell.
std::optional<size_t> WaitingItemsOf(TSqliteStore& AStore, const std::string& AEmail) {
    const auto Items = AStore.WaitingItems();
    if (!Items) {
        return std::nullopt;
    }
    size_t Count = 0;
    for (const TStoredItem& Item : *Items) {
        // The comparison is exact, so the address must be spelled as the store holds it;
        // RemoveAccount passes the one from its lookup.
        Count += Item.Account == AEmail ? 1 : 0;
    }
    return Count;
}

// Serves both add and passwd, which differ in whether the account must be absent or present. The
// caller has made sure that Words[1] exists. The account is looked up before the password is read,
// so nobody types a password for a command that is then refused.
int SetPassword(TSqliteStore& AStore, const TAdminLine& ALine, bool AAdding) {
    const std::string& Email = ALine.Words[1];
    if (!PlausibleEmail(Email)) {
        return Usage("\"" + Email + "\" is not an e-mail address", kUserUsage);
    }
    const TAccountLookup Lookup = AStore.FindAccount(Email);
    // A failed read also has to be told apart from "no such account", so it is tested before
    // Existing is relied on.
    if (Lookup.Failed) {
        return Fail("cannot read the accounts in " + AStore.Folder());
    }
    const auto& Existing = Lookup.Account;
    if (AAdding && Existing) {
        return Fail("the account " + Existing->Email +
                    " exists already; change its password "
                    "with: scanlume-local user passwd");
    }
    if (!AAdding && !Existing) {
        return Fail("there is no account " + Email + " (scanlume-local user list shows them)");
    }
    std::string Error;
    const auto Password = ReadNewPassword(ALine.PasswordStdin ? TPasswordSource::StandardInput
                                                              : TPasswordSource::Terminal,
                                          Email, Error);
    if (!Password) {
        return Fail(Error);
    }
    const auto Hash = HashPassword(*Password);
    if (!Hash) {
        return Fail("cannot hash the password (out of memory?)");
    }
    // Only the call for the chosen verb runs. A new account takes the address as typed, a changed
    // one the address as stored.
    if (AAdding ? !AStore.AddAccount(Email, *Hash)
                : !AStore.SetPasswordHash(Existing->Email, *Hash)) {
        return Fail("cannot save the account in " + AStore.Folder());
    }
    std::cout << (AAdding ? "added the account " : "changed the password of ")
              << (AAdding ? Email : Existing->Email) << "\n";
    if (!AAdding) {
        std::cout << "its receivers and phones must sign in again\n";
    }
    return 0;
}

int RemoveAccount(TSqliteStore& AStore, const TAdminLine& ALine) {
    const TAccountLookup Lookup = AStore.FindAccount(ALine.Words[1]);
    if (Lookup.Failed) {
        return Fail("cannot read the accounts in " + AStore.Folder());
    }
    const auto& Existing = Lookup.Account;
    if (!Existing) {
        return Fail("there is no account " + ALine.Words[1] +
                    " (scanlume-local user list shows them)");
    }
    // Photos nobody has received yet are patients' data: never dropped without being asked.
    const std::optional<size_t> Waiting = WaitingItemsOf(AStore, Existing->Email);
    // An unknown count must not pass for zero, because zero lets the removal go ahead.
    if (!Waiting) {
        return Fail("cannot read the waiting items in " + AStore.Folder());
    }
    // With 3 items waiting and no --discard-items the command ends here with the account
    // untouched; with none waiting the option makes no difference.
    if (*Waiting > 0 && !ALine.DiscardItems) {
        return Fail(std::to_string(*Waiting) + " item(s) sent to " + Existing->Email +
                    " wait for a receiver; receive them first, or remove the account and "
                    "them with --discard-items");
    }
    if (!AStore.RemoveAccount(Existing->Email)) {
        return Fail("cannot remove the account from " + AStore.Folder());
    }
    std::cout << "removed the account " << Existing->Email << "\n";
    return 0;
}

} // namespace

int RunUserCommand(const std::vector<std::string>& AArgs) {
    TAdminLine Line;
    std::string Error;
    if (!ParseAdminLine(AArgs, Line, Error)) {
        return Usage(Error, kUserUsage);
    }
    // Help is answered before the verb is looked at, so "user --help" alone succeeds.
    if (Line.Help) {
        std::cout << kUserUsage;
        return 0;
    }
    const std::string Verb = Line.Words.empty() ? std::string() : Line.Words[0];
    // The count includes the verb itself: "list" stands alone, the others take an address.
    const size_t Needed = Verb == "list" ? 1 : 2;
    if (Verb != "add" && Verb != "passwd" && Verb != "remove" && Verb != "list") {
        return Usage(Verb.empty() ? "user needs add, passwd, remove or list"
                                  : "unknown user command \"" + Verb + "\"",
                     kUserUsage);
    }
    // SetPassword and RemoveAccount read Words[1] without a check of their own and depend on this
    // one.
    if (Line.Words.size() != Needed) {
        return Usage(Needed == 1 ? "user list takes no address"
                                 : "user " + Verb + " needs one e-mail address",
                     kUserUsage);
    }
    if ((Line.PasswordStdin && Verb != "add" && Verb != "passwd") ||
        (Line.DiscardItems && Verb != "remove")) {
        return Usage("that option does not go with user " + Verb, kUserUsage);
    }
    const auto Store = OpenForAdmin(Line.DataFolder, Error);
    if (!Store) {
        return Fail(Error);
    }
    if (Verb == "add" || Verb == "passwd") {
        return SetPassword(*Store, Line, Verb == "add");
    }
    if (Verb == "remove") {
        return RemoveAccount(*Store, Line);
    }
    const auto Accounts = Store->Accounts();
    if (!Accounts) {
        return Fail("cannot read the accounts in " + Store->Folder());
    }
    for (const TStoredAccount& Account : *Accounts) {
        std::cout << Account.Email << "\n";
    }
    if (Accounts->empty()) {
        // An empty list is no failure: the hint goes to standard error, standard output stays
        // empty and the result is 0.
        std::cerr << "no accounts in " << Store->Folder()
                  << " (add one with: scanlume-local user add EMAIL)\n";
    }
    return 0;
}

int RunBackupCommand(const std::vector<std::string>& AArgs) {
    TAdminLine Line;
    std::string Error;
    // A parse error fills Error while a misplaced option leaves it empty, which is how the next
    // line picks its message.
    if (!ParseAdminLine(AArgs, Line, Error) || Line.PasswordStdin || Line.DiscardItems) {
        return Usage(Error.empty() ? "that option does not go with backup" : Error, kBackupUsage);
    }
    if (Line.Help) {
        std::cout << kBackupUsage;
        return 0;
    }
    if (Line.Words.size() != 1) {
        return Usage("backup needs one file to write", kBackupUsage);
    }
    // A folder without a database is a wrong --data, not a database to make empty and copy.
    struct stat Info {};
    const std::string Database = Line.DataFolder + "/" + TSqliteStore::kFileName;
    if (stat(Database.c_str(), &Info) != 0) {
        return Fail("no database in " + Line.DataFolder + " (give the service's --data DIR)");
    }
    const auto Store = OpenForAdmin(Line.DataFolder, Error);
    if (!Store) {
        return Fail(Error);
    }
    if (!Store->Backup(Line.Words[0], Error)) {
        return Fail(Error);
    }
    std::cout << "wrote " << Line.Words[0] << "\n";
    return 0;
}
