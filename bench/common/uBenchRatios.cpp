/*
 * Runs the registered benchmarks through a console reporter that also remembers their times, then
 * prints a table of ratios from what it kept. TCollector fills its two maps while the benchmarks
 * run, and RunWithRatios reads them only after the run has ended. Goals are judged on medians, and
 * the result is meant as the process exit code: 0 for no missed goal, 1 for unknown arguments, 2
 * for a missed goal.
 */
#include "uBenchRatios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDOUT_FILENO 1
#else
#include <unistd.h>
#endif

namespace {

class TCollector : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: a reporter of our own does not see --benchmark_color.
    TCollector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& ARuns) override {
        for (const Run& run : ARuns) {
            if (run.error_occurred)
                continue;
            // The bare function name leaves out suffixes such as the repetition count or manual
            // time, so it equals the name a TRatio gives.
            const std::string& name = run.run_name.function_name;
            for (const bool wall : {false, true}) {
                const std::string key = wall ? "wall:" + name : name;
                const double time = wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
                if (run.run_type != Run::RT_Aggregate) {
                    // emplace never replaces a value, while the aggregate branches below assign,
                    // so an aggregate wins whichever of the two arrives first.
                    FMedian.emplace(key, time); // kept only if no aggregates
                    FMin.emplace(key, time);
                } else if (run.aggregate_name == "median") {
                    FMedian[key] = time;
                } else if (run.aggregate_name == "min") {
                    FMin[key] = time;
                }
            }
        }
        ConsoleReporter::ReportRuns(ARuns);
    }
    // CPU times sit under the plain name, real times under "wall:" plus the name; RunWithRatios
    // builds the same keys.
    std::map<std::string, double> FMedian, FMin;
};

} // namespace

benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* ABench) {
    return ABench->Unit(benchmark::kMillisecond)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& AV) {
            return *std::min_element(AV.begin(), AV.end());
        });
}

int RunWithRatios(int AArgc, char** AArgv, const std::string& ATitle,
                  const std::vector<TRatio>& ARatios) {
    // Repetitions of all benchmarks run interleaved in random order, so that a burst of
    // load on the machine does not fall on one benchmark only.
    std::vector<char*> args(AArgv, AArgv + AArgc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    const bool given = std::any_of(args.begin(), args.end(), [](const char* AArg) {
        // 38 is the length of the flag without its value, so a caller's "=false" also counts as
        // given and is respected.
        return std::strncmp(AArg, "--benchmark_enable_random_interleaving", 38) == 0;
    });
    if (!given)
        args.insert(args.begin() + 1, interleave);
    int argc = static_cast<int>(args.size());
    // Initialize takes out the flags it knows and lowers argc; what remains after the program name
    // is reported as unrecognized.
    benchmark::Initialize(&argc, args.data());
    if (benchmark::ReportUnrecognizedArguments(argc, args.data()))
        return 1;
    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\n%s: time / reference time, both measured in this run\n", ATitle.c_str());
    std::printf("  %-40s %-30s %8s %8s %6s %8s %8s %6s\n", "", "reference", "median", "ref",
                "ratio", "min", "ref", "ratio");
    int missed = 0;
    for (const TRatio& r : ARatios) {
        const std::string prefix = r.WallClock ? "wall:" : "";
        const auto a = collector.FMedian.find(prefix + r.Name),
                   b = collector.FMedian.find(prefix + r.Reference);
        const auto c = collector.FMin.find(prefix + r.Name),
                   d = collector.FMin.find(prefix + r.Reference);
        // A row with either side missing is left out and does not count as missed, so a filtered
        // run can still return 0.
        if (a == collector.FMedian.end() || b == collector.FMedian.end() ||
            c == collector.FMin.end() || d == collector.FMin.end())
            continue; // filtered out
        const double ratio = a->second / b->second, minRatio = c->second / d->second;
        std::printf("  %-40s %-30s %8.2f %8.2f %6.2f %8.2f %8.2f %6.2f", r.Name.c_str(),
                    r.Reference.c_str(), a->second, b->second, ratio, c->second, d->second,
                    minRatio);
        if (r.Goal > 0) {
            // Compares the unrounded ratio: with a goal of 1.5, 30 ms over 20 ms is met, but 1.504
            // prints as 1.50 and is missed.
            const bool met = ratio <= r.Goal;
            missed += !met;
            std::printf("  goal <= %.2f: %s", r.Goal, met ? "met" : "MISSED");
        }
        if (r.WallClock)
            std::printf("  (wall clock)");
        std::printf("\n");
    }
    std::printf(
        "  (CPU times of the benchmark's thread in ms, or wall clock where marked, for work\n"
        "   that runs on two threads; the goal is judged on the medians)\n");
    std::fflush(stdout);
    return missed == 0 ? 0 : 2;
}
