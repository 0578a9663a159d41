// Opening a sealed vault whose one entry carries many fields of its own, as
// a file made elsewhere may: the time per field should stay flat from a
// thousand fields to a million, and so when a field is named "URL" and the
// names it would be renamed to are taken. So should merging another copy
// of the vault whose entry changed half of them, field by field.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vault/copy_merge.h"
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

// Two copies of the entry, each changed later than the other in half its
// fields: every field differs and is decided by its time.
void BM_merge_copy_with_custom_fields(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    EntryDetails mine;
    mine.created = 100;
    EntryDetails theirs = mine;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "field " + std::to_string(i);
        mine.custom.push_back({name, Secret("mine " + std::to_string(i)), false});
        theirs.custom.push_back({name, Secret("theirs " + std::to_string(i)), false});
        const auto at = static_cast<std::int64_t>(200 + i % 2);
        mine.field_times.push_back({TimedField::Custom, name, at});
        theirs.field_times.push_back({TimedField::Custom, name, 401 - at});
    }
    const Secret here = encode_details(mine);
    const Secret there = encode_details(theirs);
    const Database mine_table = {{"bank", "pw", std::string_view(here)}};
    const Database theirs_table = {{"bank", "pw", std::string_view(there)}};
    for (auto _ : state) {
        const CopyMerge plan = plan_copy_merge(mine_table, theirs_table, {true, 1000});
        if (plan.changed.size() != 1) {
            std::fprintf(stderr, "the entry of %zu fields did not merge\n", count);
            std::exit(1);
        }
        benchmark::DoNotOptimize(plan);
    }
    state.counters["per_field"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_merge_copy_with_custom_fields)->Arg(1000)->Arg(16000)->Arg(128000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_entry_with_custom_fields)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(128000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_entry_crowding_url)->Arg(1000)->Arg(16000)->Arg(128000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
