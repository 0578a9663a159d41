// Opening a sealed vault whose one entry carries many fields of its own, as
// a file made elsewhere may: the time per field should stay flat from a
// thousand fields to a million.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vault/database.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"

using namespace vardeko;

namespace {

const std::string MASTER_PASSWORD = "correct horse battery staple";

// The sealed file of one entry with `count` custom fields of about 20
// bytes each.
Secret sealed_file(std::size_t count, const SealKey& key) {
    EntryDetails details;
    details.custom.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        details.custom.push_back({"field " + std::to_string(i), Secret("value " + std::to_string(i)), i % 2 == 0});
    }
    const Secret encoded = encode_details(details);
    const Database database = {{"bank", "pw", std::string_view(encoded)}};
    return seal_sealed(key, database, {std::string(VAULT_ID_SIZE, 'b'), 1});
}

void BM_open_entry_with_custom_fields(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // A cheap derivation, so that the fields are what is measured.
    const SealKey key = new_seal_key(MASTER_PASSWORD, {8 * 1024, 1, 1});
    const Secret file = sealed_file(count, key);
    for (auto _ : state) {
        state.PauseTiming();
        Secret contents = file;
        Database database;
        SealKey opened = key;
        state.ResumeTiming();
        if (unlock_sealed(MASTER_PASSWORD, contents, database, opened) != LoadResult::Loaded) {
            std::fprintf(stderr, "the vault of %zu fields does not open\n", count);
            std::exit(1);
        }
        benchmark::DoNotOptimize(database);
    }
    state.counters["fields"] = static_cast<double>(count);
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["per_field"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_open_entry_with_custom_fields)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(128000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
