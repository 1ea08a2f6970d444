#pragma once

// Timing a command run as a reference beside code measured in-process. The ratio report
// reads the CPU time of the benchmark's own thread, which a child process does not add
// to, so the thread is charged with the command's wall time instead (the stricter of the
// two: a multi-threaded command uses more CPU than wall time).

#include <chrono>
#include <string>
#include <vector>

double ThreadCpuSeconds();
// Adds ASeconds to this thread's CPU clock.
void ChargeThread(double ASeconds);

// Runs AWork and charges the thread with the wall time it took beyond its own CPU time (the
// waits for other threads, the disk, a child process); returns that wall time in seconds.
template <typename F> double Waited(F&& AWork) {
    const double cpu0 = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    AWork();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ChargeThread(wall - (ThreadCpuSeconds() - cpu0));
    return wall;
}

struct TCommandRun {
    bool Ok = false;
    double WallSeconds = 0, CpuSeconds = 0;
    std::string Error;
};

// Runs the command (looked up on the PATH), its output to /dev/null, and waits for it.
TCommandRun RunCommand(const std::vector<std::string>& AArgs);
