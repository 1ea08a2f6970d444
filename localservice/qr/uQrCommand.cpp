/*
 * Reduces the arguments to one address, then prints it with its QR code on standard output;
 * complaints go to standard error. One pass collects either a host, port and scheme or a
 * ready-made address. Checks on how these combine wait until the pass is over, so the order of the
 * options does not matter.
 */
#include "qr/uQrCommand.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "http/uServerOptions.h"
#include "qr/uSendPageQr.h"

namespace {

const char kUsage[] =
    "usage: scanlume-local qr [--listen HOST:PORT] [--https] [--url URL]\n"
    "  Prints the address of the sending page and draws it as a QR code: point the phone's\n"
    "  camera at it. Give the --listen the service was started with (default: every address,\n"
    "  port 8765); 0.0.0.0 or [::] becomes this machine's network address. --https when the\n"
    "  service serves HTTPS. --url URL draws that address instead.\n";

int UsageError(const std::string& AMessage) {
    std::cerr << "scanlume-local qr: " << AMessage << "\n" << kUsage;
    return 2;
}

// An address a phone's camera can open: http or https, something after the "//", and nothing
// that would break the line it is printed on.
bool IsPageUrl(const std::string& AUrl) {
    std::string Lower = AUrl.substr(0, 8);
    std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    const size_t Start = Lower.rfind("http://", 0) == 0    ? 7
                         : Lower.rfind("https://", 0) == 0 ? 8
                                                           : 0;
    return Start != 0 && AUrl.size() > Start && AUrl[Start] != '/' &&
           std::none_of(AUrl.begin(), AUrl.end(),
                        [](unsigned char C) { return C <= ' ' || C == 0x7f; });
}

} // namespace

int RunQrCommand(const std::vector<std::string>& AArgs) {
    std::string Host; // none given: every address, as a phone sees it
    int Port = TServerOptions().Port;
    bool Https = false, Listen = false;
    std::string Url;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const TOptionWord Word = SplitOptionWord(AArgs[i]);
        const std::string& Name = Word.Name;
        const bool HasValue = Word.Value.has_value();
        std::string Value = Word.Value.value_or(std::string());
        if ((Name == "--help" || Name == "-h") && !HasValue) {
            std::cout << kUsage;
            return 0;
        }
        if (Name == "--https" && !HasValue) {
            Https = true;
            continue;
        }
        if (Name != "--listen" && Name != "--url") {
            return UsageError("unknown argument \"" + AArgs[i] + "\"");
        }
        if (!HasValue) {
            if (i + 1 >= AArgs.size()) {
                return UsageError(Name + " needs a value");
            }
            // Takes the next argument whatever it looks like, and steps past it: in "--listen
            // --https" the value is "--https".
            Value = AArgs[++i];
        }
        if (Name == "--url") {
            if (!IsPageUrl(Value)) {
                return UsageError("--url expects an address that starts with http:// or "
                                  "https://, got \"" +
                                  Value + "\"");
            }
            Url = Value;
        } else {
            if (!ParseListenAddress(Value, Host, Port)) {
                return UsageError("--listen expects HOST:PORT, got \"" + Value + "\"");
            }
            // Port 0 lets the system pick one at bind time, so it cannot tell a phone where to
            // connect.
            if (Port == 0) {
                return UsageError("--listen needs the port the service listens on, not 0");
            }
            Listen = true;
        }
    }
    // IsPageUrl refuses an empty value, so a filled Url means --url was given.
    if (!Url.empty() && (Listen || Https)) {
        return UsageError("--url is the whole address: give it without --listen and --https");
    }
    // Must come before SendPageUrl, which replaces only wildcard hosts and would build a loopback
    // address without complaint.
    if (Url.empty() && IsLoopbackHost(Host)) {
        return UsageError(Host +
                          " is this computer alone: a phone cannot reach it. Start the service "
                          "on the clinic's network (--listen 0.0.0.0:PORT) and give that here");
    }
    if (Url.empty()) {
        Url = SendPageUrl(Host, Port, Https);
        // Only a wildcard host can end here; a specific one is used as given.
        if (Url.empty()) {
            std::cerr << "scanlume-local qr: this machine has no network address that a phone "
                         "can reach (only loopback or link-local ones); connect it to the "
                         "clinic's network, or give --listen ADDRESS:PORT or --url URL\n";
            return 1;
        }
    }
    // On failure nothing has been printed yet, so standard output stays empty.
    if (!PrintSendPageQr(std::cout, Url)) {
        return UsageError("the address is too long for a QR code (" + std::to_string(Url.size()) +
                          " bytes)");
    }
    return 0;
}
