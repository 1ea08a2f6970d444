// Start-up and idle memory of the real program, signed out, against a minimal Qt Widgets
// window with a list, a text box and a button, all started as processes in turn on a
// private X server (Xvfb) and watched through X:
//   start to mapped  from starting the process to the server mapping its top-level window;
//   idle memory      resident set a few seconds after that, when nothing is left to do.
// The goals are judged against the minimal window at the program's own size with a
// Japanese caption: any Japanese window of that size loads the CJK font and keeps a
// backing store as large, so what remains is what the program itself loads at start. The
// minimal window as it comes (an ASCII caption, its own small size) is printed beside it.
//   bench_startup [ROUNDS]
#include "uTestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

constexpr double KStartGoal = 1.5, KMemoryGoal = 1.3;
constexpr int KSettleMs = 3000;
constexpr int KMapTimeoutMs = 20000;

// An X server of our own, so that no desktop, compositor or window manager of the
// machine's takes part.
class TPrivateXServer {
public:
    ~TPrivateXServer() {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            FServer.waitForFinished(5000);
        }
    }
    std::optional<QString> Start() {
        QTemporaryFile displayFile;
        if (!displayFile.open())
            return std::nullopt;
        // -displayfd writes the display number once the server accepts connections.
        FServer.setStandardOutputFile(displayFile.fileName());
        FServer.setStandardErrorFile(QProcess::nullDevice());
        FServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!FServer.waitForStarted(5000))
            return std::nullopt;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && FServer.state() == QProcess::Running) {
            QFile file(displayFile.fileName());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray number = file.readAll().trimmed();
                if (!number.isEmpty() && file.size() > number.size())
                    return QStringLiteral(":") + QString::fromLatin1(number);
            }
            QThread::msleep(10);
        }
        return std::nullopt;
    }

private:
    QProcess FServer;
};

// Reports the top-level windows the server maps, through the root window's substructure
// events, and which process made each (_NET_WM_PID, which Qt sets before mapping).
class TMapWatch {
public:
    ~TMapWatch() {
        if (FConnection)
            xcb_disconnect(FConnection);
    }
    bool Open(const QString& ADisplay) {
        FConnection = xcb_connect(ADisplay.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(FConnection))
            return false;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(FConnection,
                                  xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr),
            &std::free);
        if (!atom)
            return false;
        FPidAtom = atom->atom;
        xcb_flush(FConnection);
        return true;
    }

    // Waits until a window of process APid is mapped and gives its size; nothing after the
    // timeout.
    std::optional<QSize> WaitMapped(qint64 APid, int ATimeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ATimeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
                xcb_window_t window = 0;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                    window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                std::free(event);
                if (window && PidOf(window) == APid)
                    return SizeOf(window);
            }
            if (xcb_connection_has_error(FConnection))
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return std::nullopt;
    }

private:
    QSize SizeOf(xcb_window_t AWindow) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, AWindow), nullptr),
            &std::free);
        return reply ? QSize(reply->width, reply->height) : QSize();
    }

    qint64 PidOf(xcb_window_t AWindow) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                FConnection,
                xcb_get_property(FConnection, 0, AWindow, FPidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return -1;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    xcb_atom_t FPidAtom = 0;
};

struct TProgram {
    TProgram(const char* AName, const QString& APath) : Name(AName), Path(APath) {}
    const char* Name;
    QString Path;
    QStringList Args;
    QList<double> StartMs, ResidentMb, ProportionalMb;
    QSize WindowSize;
};

// A field of /proc/PID/status or smaps_rollup, in MB.
double ProcField(qint64 APid, const char* AFile, const QByteArray& AField) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(APid).arg(QLatin1String(AFile)));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(AField + ':'))
            return line.mid(AField.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

bool RunOnce(TProgram& AProgram, const QString& ADisplay, TMapWatch& AWatch) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), ADisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Never the real user's session bus and keyring; the program finds its own way without.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(AProgram.Path, AProgram.Args);
    const std::optional<QSize> mapped = process.waitForStarted(5000)
                                            ? AWatch.WaitMapped(process.processId(), KMapTimeoutMs)
                                            : std::nullopt;
    if (!mapped) {
        std::fprintf(stderr, "%s: no window was mapped\n", AProgram.Name);
        return false;
    }
    AProgram.WindowSize = *mapped;
    AProgram.StartMs.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    QThread::msleep(KSettleMs);
    AProgram.ResidentMb.append(ProcField(process.processId(), "status", "VmRSS"));
    AProgram.ProportionalMb.append(ProcField(process.processId(), "smaps_rollup", "Pss"));
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return true;
}

double Median(QList<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    const qsizetype n = AValues.size();
    return n == 0 ? 0 : (AValues[(n - 1) / 2] + AValues[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    TTestEnv env; // signed out: no settings, no account
    TPrivateXServer server;
    const std::optional<QString> display = server.Start();
    if (!display) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    TMapWatch watch;
    if (!watch.Open(*display)) {
        std::fprintf(stderr, "cannot connect to the X server %s\n", qPrintable(*display));
        return 1;
    }
    TProgram pictoport{"pictoport", QStringLiteral(PICTOPORT_PATH)};
    TProgram reference{"minimal window, program's size, Japanese caption",
                       QStringLiteral(MINIMAL_WINDOW_PATH)};
    TProgram plain{"minimal window as it comes", QStringLiteral(MINIMAL_WINDOW_PATH)};
    // A first start of each untimed, so that every timed one finds the files in the cache;
    // the program's tells the size the reference takes.
    TProgram warm = pictoport;
    if (!RunOnce(warm, *display, watch))
        return 1;
    reference.Args = {
        QStringLiteral("--size"),
        QStringLiteral("%1x%2").arg(warm.WindowSize.width()).arg(warm.WindowSize.height()),
        QStringLiteral("--caption"), QStringLiteral("受信を開始")};
    for (TProgram* program : {&reference, &plain}) {
        warm = *program;
        if (!RunOnce(warm, *display, watch))
            return 1;
    }
    // Interleaved, so that a burst of load on the machine does not fall on one program.
    for (int i = 0; i < rounds; ++i) {
        for (TProgram* program : {&pictoport, &reference, &plain}) {
            if (!RunOnce(*program, *display, watch))
                return 1;
        }
    }

    std::printf("Start-up and idle memory, signed out, %d rounds on Xvfb (medians)\n", rounds);
    std::printf("  %-50s %12s %12s %12s\n", "", "start (ms)", "resident MB", "PSS MB");
    for (const TProgram* program : {&pictoport, &reference, &plain}) {
        std::printf("  %-50s %12.1f %12.1f %12.1f\n", program->Name, Median(program->StartMs),
                    Median(program->ResidentMb), Median(program->ProportionalMb));
    }
    int missed = 0;
    auto judge = [&](const char* AWhat, double AValue, double ARef, double AGoal) {
        const double ratio = AValue / ARef;
        std::printf("  %-50s %6.2f", AWhat, ratio);
        if (AGoal > 0) {
            missed += ratio > AGoal;
            std::printf("  goal <= %.2f: %s", AGoal, ratio <= AGoal ? "met" : "MISSED");
        }
        std::printf("\n");
    };
    std::printf("\nRatios to the minimal window at the program's size, Japanese caption:\n");
    judge("start to mapped", Median(pictoport.StartMs), Median(reference.StartMs), KStartGoal);
    judge("idle resident memory", Median(pictoport.ResidentMb), Median(reference.ResidentMb),
          KMemoryGoal);
    std::printf("Ratios to the minimal window as it comes (not judged):\n");
    judge("start to mapped", Median(pictoport.StartMs), Median(plain.StartMs), 0);
    judge("idle resident memory", Median(pictoport.ResidentMb), Median(plain.ResidentMb), 0);
    std::fflush(stdout);
    return missed == 0 ? 0 : 2;
}
