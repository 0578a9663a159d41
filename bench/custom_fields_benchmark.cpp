// Opening a sealed vault whose one entry carries many fields of its own, as
// a file made elsewhere may: the time per field should stay flat from a
// thousand fields to a million, and so when a field is named "URL" and the
// names it would be renamed to are taken.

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
// bytes each. `crowding_url`: one is named "URL", which the reader renames,
// and the rest take the names it would try first ("URL (2)", "URL (3)"...).
Secret sealed_file(std::size_t count, const SealKey& key, bool crowding_url) {
    EntryDetails details;
    details.custom.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = crowding_url ? (i == 0 ? std::string("URL") : "URL (" + std::to_string(i + 1) + ")")
                                        : "field " + std::to_string(i);
        details.custom.push_back({std::move(name), Secret("value " + std::to_string(i)), i % 2 == 0});
    }
    const Secret encoded = encode_details(details);
    const Database database = {{"bank", "pw", std::string_view(encoded)}};
    return seal_sealed(key, database, {std::string(VAULT_ID_SIZE, 'b'), 1});
}

void open_entry(benchmark::State& state, bool crowding_url) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // A cheap derivation, so that the fields are what is measured.
    const SealKey key = new_seal_key(MASTER_PASSWORD, {8 * 1024, 1, 1});
    const Secret file = sealed_file(count, key, crowding_url);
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

void BM_open_entry_with_custom_fields(benchmark::State& state) {
    open_entry(state, false);
}

void BM_open_entry_crowding_url(benchmark::State& state) {
    open_entry(state, true);
}

}  // namespace

BENCHMARK(BM_open_entry_with_custom_fields)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(128000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_entry_crowding_url)->Arg(1000)->Arg(16000)->Arg(128000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
