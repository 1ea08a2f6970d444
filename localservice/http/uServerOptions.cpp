/*
 * Turns the words of a command line into TServerOptions and settles whether the service may start
 * without an account. ParseServerOptions walks the words, has SplitOptionWord part "--name=value",
 * and writes accepted values straight into AOptions, so options left out keep the defaults of the
 * struct. UseDemoAccountIfNone reads the parsed host and accounts, so it has to run after the
 * parsing; it asks IsLoopbackHost whether the address stays on this computer. Both report failure
 * as false with a message in AError.
 */
#include "http/uServerOptions.h"

#include <charconv>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Accepts a whole decimal number from AMin to AMax, both included. from_chars skips no blanks and
// takes no plus sign, and Ptr != End rejects leftovers, so "80x", " 80", "+80" and "" all fail, as
// does a number too big for int. AValue is written on success alone, which lets callers pass an
// option field directly and keep its default on failure.
bool ParseNumber(const std::string& AText, int AMin, int AMax, int& AValue) {
    int Value = 0;
    const char* End = AText.data() + AText.size();
    const auto [Ptr, Error] = std::from_chars(AText.data(), End, Value);
    if (Error != std::errc() || Ptr != End || Value < AMin || Value > AMax) {
        return false;
    }
    AValue = Value;
    return true;
}

} // namespace

const char* ServerUsage() {
    return "usage: scanlume-local [--listen HOST:PORT] [--data DIR] [--user EMAIL:PASSWORD]...\n"
           "                      [--test-hooks] [--tls-cert FILE --tls-key FILE]\n"
           "                      [--max-wait SECONDS] [--max-queued-mib MIB]\n"
           "                      [--max-body-mib MIB] [--no-preload] [--quiet]\n"
           "       scanlume-local user add|passwd|remove|list [--data DIR] ...\n"
           "       scanlume-local backup FILE [--data DIR]\n"
           "       scanlume-local send --help\n"
           "       scanlume-local certificate --help\n"
           "       scanlume-local qr [--listen HOST:PORT] [--https] [--url URL]\n"
           "       scanlume-local --version\n";
}

// The last colon separates the port, so the colons of an IPv6 address stay in the host:
// "[::1]:8765" gives "[::1]", then "::1" without brackets, and port 8765. AHost and APort change
// only when both parts are good.
bool ParseListenAddress(const std::string& AText, std::string& AHost, int& APort) {
    const size_t Colon = AText.rfind(':');
    if (Colon == std::string::npos || Colon == 0) {
        return false;
    }
    std::string Host = AText.substr(0, Colon);
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') {
        Host = Host.substr(1, Host.size() - 2);
    }
    // Tested after the brackets are gone, because "[]:80" leaves an empty host just here. Port 0
    // is in range.
    if (Host.empty() || !ParseNumber(AText.substr(Colon + 1), 0, 65535, APort)) {
        return false;
    }
    AHost = Host;
    return true;
}

TOptionWord SplitOptionWord(const std::string& AWord) {
    if (const size_t Eq = AWord.find('='); AWord.rfind("--", 0) == 0 && Eq != std::string::npos) {
        return {AWord.substr(0, Eq), AWord.substr(Eq + 1)};
    }
    return {AWord, std::nullopt};
}

// Stops at the first bad word; options read before it remain in AOptions, so a caller should not
// use them after false. A repeated --user adds an account, while for other options with a value
// the last one wins.
bool ParseServerOptions(const std::vector<std::string>& AArgs, TServerOptions& AOptions,
                        std::string& AError) {
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const TOptionWord Word = SplitOptionWord(AArgs[i]);
        const std::string& Name = Word.Name;
        const bool HasValue = Word.Value.has_value();
        std::string Value = Word.Value.value_or(std::string());
        // Leaves the option's value in Value, either from after the '=' or from the next word. In
        // the second case it advances i, so the loop does not read that word as an option; the
        // word is taken as it is, even if it starts with "--".
        const auto TakeValue = [&]() {
            if (HasValue) {
                return true;
            }
            if (i + 1 >= AArgs.size()) {
                AError = Name + " needs a value";
                return false;
            }
            Value = AArgs[++i];
            return true;
        };
        if (Name == "--listen") {
            if (!TakeValue()) {
                return false;
            }
            if (!ParseListenAddress(Value, AOptions.Host, AOptions.Port)) {
                AError = "--listen expects HOST:PORT, got \"" + Value + "\"";
                return false;
            }
        } else if (Name == "--data") {
            if (!TakeValue()) {
                return false;
            }
            if (Value.empty()) {
                AError = "--data needs a folder";
                return false;
            }
            AOptions.DataFolder = Value;
        } else if (Name == "--user") {
            if (!TakeValue()) {
                return false;
            }
            TAccount Account;
            if (!ParseAccount(Value, Account)) {
                AError = "--user expects EMAIL:PASSWORD, got \"" + Value + "\"";
                return false;
            }
            AOptions.Accounts.push_back(Account);
        } else if (Name == "--no-preload" && !HasValue) {
            // The switches take no value: with HasValue set, as in "--no-preload=1", the word
            // matches no branch and ends as an unknown argument.
            AOptions.Preload = false;
        } else if (Name == "--quiet" && !HasValue) {
            AOptions.LogRequests = false;
        } else if (Name == "--test-hooks" && !HasValue) {
            AOptions.TestHooks = true;
        } else if (Name == "--tls-cert") {
            if (!TakeValue()) {
                return false;
            }
            AOptions.TlsCert = Value;
        } else if (Name == "--tls-key") {
            if (!TakeValue()) {
                return false;
            }
            AOptions.TlsKey = Value;
        } else if (Name == "--max-wait") {
            if (!TakeValue()) {
                return false;
            }
            if (!ParseNumber(Value, 1, 60, AOptions.MaxWaitSeconds)) {
                AError = "--max-wait expects 1 to 60 seconds, got \"" + Value + "\"";
                return false;
            }
        } else if (Name == "--max-queued-mib") {
            if (!TakeValue()) {
                return false;
            }
            if (!ParseNumber(Value, 1, 65536, AOptions.MaxQueuedMiB)) {
                AError = "--max-queued-mib expects 1 to 65536, got \"" + Value + "\"";
                return false;
            }
        } else if (Name == "--max-body-mib") {
            if (!TakeValue()) {
                return false;
            }
            if (!ParseNumber(Value, 1, 1024, AOptions.MaxBodyMiB)) {
                AError = "--max-body-mib expects 1 to 1024, got \"" + Value + "\"";
                return false;
            }
        } else {
            AError = "unknown argument \"" + AArgs[i] + "\"";
            return false;
        }
    }
    // Checked after the loop, since the two options may come in either order.
    if (AOptions.TlsCert.empty() != AOptions.TlsKey.empty()) {
        AError = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

// An account from --user or from the store is enough, and AOptions then stays as it is. Otherwise
// the host decides: loopback gets the demo account and the DemoAccount mark, another address gets
// an error that includes the --data folder, if one was given, so that the suggested command
// reaches the same store.
bool UseDemoAccountIfNone(TServerOptions& AOptions, size_t AStoredAccounts, std::string& AError) {
    if (!AOptions.Accounts.empty() || AStoredAccounts > 0) {
        return true;
    }
    if (!IsLoopbackHost(AOptions.Host)) {
        AError = "no account for listening on " + AOptions.Host +
                 ": the built-in demo account (demo@example.com, password \"secret\") is only "
                 "for trials on this computer (--listen 127.0.0.1:PORT); add the clinic's "
                 "account first with: scanlume-local user add" +
                 (AOptions.DataFolder.empty() ? "" : " --data " + AOptions.DataFolder) + " EMAIL";
        return false;
    }
    AOptions.Accounts.push_back({"demo@example.com", "secret"});
    AOptions.DemoAccount = true;
    return true;
}

// Compares text and resolves no names, so another spelling of the IPv6 loopback address counts as
// not loopback.
bool IsLoopbackHost(const std::string& AHost) {
    if (AHost == "localhost" || AHost == "::1" || AHost == "0:0:0:0:0:0:0:1") {
        return true;
    }
    in_addr Address{};
    return inet_pton(AF_INET, AHost.c_str(), &Address) == 1 && (ntohl(Address.s_addr) >> 24) == 127;
}
