/*
 * Gathers the times and counters of finished benchmark runs and turns them into ratios at the end.
 * ReportRuns files each run under the vault size and step read from its name, and Finalize, which
 * the library calls last, prints from those maps. The ratios must wait until then, because runs
 * arrive in the order of registration and a sealed load comes before the legacy load it is divided
 * by. Step and counter names are plain strings that must match the benchmarks'.
 */
#pragma once

// The benchmark's summary table, after Google Benchmark's own lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Prints, after Google Benchmark's own lines, one row a vault size: each
// step's time and its ratio to its floor (reading and deciphering for the
// load, writing for the save without its fsync), and its peak heap as a
// multiple of the file's size.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // Taken out before the name is parsed: it ends in "/iterations:3", not a vault size,
            // and std::stol would throw on that.
            if (name.starts_with("BM_seal_key_derivation")) {
                derivation_ms_ = run.GetAdjustedRealTime();
                continue;
            }
            if (name.starts_with("BM_bcrypt_pbkdf")) {
                bcrypt_ms_ = run.GetAdjustedRealTime();
                continue;
            }
            // "BM_load_database/100000" has its slash at 16, so 13 characters from 3 give
            // "load_database", and the rest gives 100000.
            const std::string step = name.substr(3, name.find('/') - 3);
            const long entries = std::stol(name.substr(name.find('/') + 1));
            Result& result = results_[entries][step];
            result.ms = run.GetAdjustedRealTime();
            const auto peak = run.counters.find("peak_heap_bytes");
            const auto file = run.counters.find("file_bytes");
            // Steps that set neither counter, such as the XOR cipher's, keep a heap figure of 0
            // and record no file size.
            if (peak != run.counters.end() && file != run.counters.end()) {
                result.heap_per_file = peak->second.value / file->second.value;
                file_mb_[entries] = file->second.value / 1e6;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Zero means the benchmark did not run, as under a filter. The parameters in the text are
        // literals, to be changed along with the benchmark's.
        if (derivation_ms_ > 0) {
            std::printf("\nkey derivation (Argon2id, 64 MiB, 3 passes, 1 lane): %.0f ms, paid once an unlock\n",
                        derivation_ms_);
        }
        if (bcrypt_ms_ > 0) {
            std::printf("\nbcrypt_pbkdf (16 rounds, 48 bytes, as ssh-keygen writes keys): %.0f ms, paid once an ssh-add "
                        "of a key under a passphrase\n",
                        bcrypt_ms_);
        }
        if (file_mb_.empty()) {
            return;
        }
        std::printf("\n%9s %8s %9s %17s %9s %20s %10s %10s %10s\n", "entries", "file MB", "floor ms",
                    "load ms (xfloor)", "write ms", "seal+write (xwrite)", "save ms", "load heap", "save heap");
        std::printf("%9s sealed: load and save without the key derivation, as a multiple of the legacy ones\n", "");
        long previous = 0;
        // Not const, since operator[] adds a zero Result for a step that did not run.
        for (auto& [entries, steps] : results_) {
            const double floor = steps["floor"].ms;
            const double write = steps["write_floor"].ms;
            std::printf("%9ld %8.1f %9.2f %9.2f (%4.1fx) %9.2f %11.2f (%4.1fx) %10.2f %9.1fx %9.1fx\n", entries,
                        file_mb_[entries], floor, steps["load_database"].ms, steps["load_database"].ms / floor, write,
                        steps["seal_and_write"].ms, steps["seal_and_write"].ms / write, steps["save_database"].ms,
                        steps["load_database"].heap_per_file, steps["save_database"].heap_per_file);
            // count() adds nothing to the map. The times are set against the legacy steps, the
            // heaps against the sealed file's own size.
            if (steps.count("sealed_load") != 0) {
                std::printf("%9s sealed: load %.2f ms (%.1fx), save %.2f ms (%.1fx), load heap %.1fx, save heap %.1fx\n",
                            "", steps["sealed_load"].ms, steps["sealed_load"].ms / steps["load_database"].ms,
                            steps["sealed_save"].ms, steps["sealed_save"].ms / steps["save_database"].ms,
                            steps["sealed_load"].heap_per_file, steps["sealed_save"].heap_per_file);
            }
            // The map runs in ascending size, so with 1000, 100000 and 1000000 only the last pair
            // compares. Ratios near 10 mean linear time.
            if (previous != 0 && entries == previous * 10) {
                auto& before = results_[previous];
                std::printf("%9s 10x the entries: floor %.1fx, load %.1fx, seal+write %.1fx, save %.1fx the time\n", "",
                            floor / before["floor"].ms, steps["load_database"].ms / before["load_database"].ms,
                            steps["seal_and_write"].ms / before["seal_and_write"].ms,
                            steps["save_database"].ms / before["save_database"].ms);
            }
            previous = entries;
        }
    }

private:
    struct Result {
        // In milliseconds because the benchmarks are registered with that unit, which
        // GetAdjustedRealTime follows.
        double ms = 0;
        double heap_per_file = 0;
    };
    std::map<long, std::map<std::string, Result>> results_;
    std::map<long, double> file_mb_;
    double derivation_ms_ = 0;
    double bcrypt_ms_ = 0;
};

