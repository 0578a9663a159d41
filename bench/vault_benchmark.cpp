// Speed and memory of the vault routines on large vaults, against the floor
// of reading the same file and XORing it in one pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "crypto/bcrypt_pbkdf.h"
#include "console/dialogue.h"
#include "console/open_vault.h"
#include "console/outcome.h"
#include "console/prompts.h"
#include "crypto/crypto.h"
#include "heap_count.h"
#include "summary_reporter.h"
#include "vault/csv.h"
#include "vault/csv_import.h"
#include "vault/entry_details.h"
#include "vault/kdbx_file.h"
#include "vault/kdbx_keys.h"
#include "vault/keepass_entries.h"
#include "vault/sealed_format.h"
#include "vault/vault_file.h"

using namespace vardeko;

namespace {

// --- Vaults of realistic shape ----------------------------------------------

const std::string MASTER_PASSWORD = "correct horse battery staple";

char printable_except_separators(std::mt19937& random) {
    for (;;) {
        const char c = static_cast<char>(0x21 + random() % 94);
        if (c != ':' && c != ',') {
            return c;
        }
    }
}

Secret random_text(std::mt19937& random, std::size_t shortest, std::size_t longest) {
    Secret text(shortest + random() % (longest - shortest + 1), ' ');
    for (char& c : text) {
        c = printable_except_separators(random);
    }
    return text;
}

// Keys of 5 to 30 bytes, passwords of 8 to 64, as vardeko holds them after
// loading the file; `with_fields`: each entry also has a user name of 5 to
// 20 bytes and a URL of about 40, as entries brought in from another keeper
// have.
const Database& vault_of(std::size_t entries, bool with_fields = false) {
    static std::map<std::pair<std::size_t, bool>, Database> made;
    Database& database = made[{entries, with_fields}];
    if (database.size() == entries) {
        return database;
    }
    std::map<Secret, Secret, ByteOrder> scattered;
    std::mt19937 random(static_cast<unsigned>(entries));
    while (scattered.size() < entries) {
        scattered.insert_or_assign(random_text(random, 5, 30), random_text(random, 8, 64));
    }
    Database in_order;
    for (const auto& [key, password] : scattered) {
        EntryDetails details;
        if (with_fields) {
            details.username = random_text(random, 5, 20);
            details.url = "https://" + std::string(random_text(random, 10, 20)) + ".example/login";
        }
        in_order.set(key, password, encode_details(details));
    }
    if (with_fields) {
        // Loaded from a sealed file, the only one that holds fields.
        const SealKey key = new_seal_key(MASTER_PASSWORD, {8 * 1024, 1, 1});
        Secret file = seal_sealed(key, in_order, {std::string(VAULT_ID_SIZE, 'b'), 1});
        SealKey opened = key;
        if (unlock_sealed(MASTER_PASSWORD, file, database, opened) != LoadResult::Loaded) {
            std::fprintf(stderr, "the sample vault with fields does not load\n");
            std::exit(1);
        }
        return database;
    }
    // Loaded from its file, so that its bytes lie in one buffer as in a run.
    if (unlock_database(MASTER_PASSWORD, seal_database(MASTER_PASSWORD, in_order), database) != LoadResult::Loaded) {
        std::fprintf(stderr, "the sample vault does not load\n");
        std::exit(1);
    }
    return database;
}

// Each benchmark works in a directory of its own that holds the vault file.
void enter_directory_with_vault(std::size_t entries, const SealKey* sealed = nullptr, bool with_fields = false) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("vardeko-bench-" + std::to_string(getpid()) + "-" + std::to_string(entries) +
         (sealed != nullptr ? "-sealed" : "") + (with_fields ? "-fields" : ""));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    if (!std::filesystem::exists(DATABASE_FILE_NAME) &&
        !save_database(DATABASE_FILE_NAME, MASTER_PASSWORD, vault_of(entries, with_fields), {}, real_system(), sealed)
             .ok()) {
        std::fprintf(stderr, "cannot write the vault in %s\n", directory.c_str());
        std::exit(1);
    }
}

std::size_t file_size() {
    return static_cast<std::size_t>(std::filesystem::file_size(DATABASE_FILE_NAME));
}

// Peak heap above what was live when the measured step began.
struct PeakAbove {
    std::size_t start = heap_live_bytes();
    PeakAbove() { reset_heap_peak(start); }
    std::size_t bytes() const { return heap_peak_bytes() - start; }
};

void report(benchmark::State& state, std::size_t peak) {
    state.counters["entries"] = static_cast<double>(state.range(0));
    state.counters["file_bytes"] = static_cast<double>(file_size());
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

void write_out(const Secret& bytes) {
    std::ofstream file("written", std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- The measured steps -----------------------------------------------------

// Runs one step untimed first, so that with memory kept between runs
// (see tools/bench.sh) the timed runs find it mapped already, then times it
// and records the heap it needs.
// `reset` runs untimed before each run.
template <typename Step, typename Reset>
void measure(benchmark::State& state, Step step, Reset reset) {
    step(state);
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        PeakAbove above;
        step(state);
        peak = above.bytes();
    }
    report(state, peak);
}

template <typename Step>
void measure(benchmark::State& state, Step step) {
    measure(state, step, [] {});
}

// The least any load must do: read the file and undo the cipher once.
void BM_floor(benchmark::State& state) {
    enter_directory_with_vault(static_cast<std::size_t>(state.range(0)));
    measure(state, [](benchmark::State&) {
        std::ifstream file(DATABASE_FILE_NAME, std::ios::binary);
        Secret bytes(file_size(), '\0');
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes = xor_cipher(MASTER_PASSWORD, std::move(bytes));
        benchmark::DoNotOptimize(bytes.data());
    });
}

void BM_load_database(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries);
    Database database;
    const auto load = [&database, entries](benchmark::State& running) {
        // As the start-up opens it: the check record beside it included,
        // the digest left to a save.
        VaultFile file = load_database(DATABASE_FILE_NAME, real_system(), LegacyDigest::Later);
        SealKey no_key;
        if (open_vault(MASTER_PASSWORD, file, database, no_key).result != LoadResult::Loaded ||
            database.size() != entries) {
            running.SkipWithError("the vault did not load");
        }
    };
    measure(state, load, [&database] { database.clear(); });
}

void BM_save_database(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries);
    const Database& database = vault_of(entries);
    measure(state, [&database](benchmark::State& running) {
        if (!save_database(DATABASE_FILE_NAME, MASTER_PASSWORD, database).ok()) {
            running.SkipWithError("the vault was not saved");
        }
    });
}

// The least any save must do: write the file's bytes (without the fsync
// that makes a save durable, which only the disk decides).
void BM_write_floor(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries);
    const Secret sealed = seal_database(MASTER_PASSWORD, vault_of(entries));
    measure(state, [&sealed](benchmark::State&) { write_out(sealed); });
}

// A save's own work, without the fsync: the table sealed into the file's
// bytes, and those written.
void BM_seal_and_write(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries);
    const Database& database = vault_of(entries);
    measure(state, [&database](benchmark::State&) { write_out(seal_database(MASTER_PASSWORD, database)); });
}

void BM_xor_cipher(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    Secret data = seal_database(MASTER_PASSWORD, vault_of(entries));
    for (auto _ : state) {
        data = xor_cipher(MASTER_PASSWORD, std::move(data));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// `print`: the keys, a line each, as the command writes them to a terminal.
void BM_print_keys(benchmark::State& state) {
    const Database& database = vault_of(static_cast<std::size_t>(state.range(0)));
    std::ofstream out("/dev/null");
    for (auto _ : state) {
        print_keys(out, database);
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

// The sealed format's key, derived once: loads and saves below measure
// the format's own work, the derivation apart.
const SealKey& seal_key() {
    static const SealKey key = new_seal_key(MASTER_PASSWORD);
    return key;
}

void BM_seal_key_derivation(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(new_seal_key(MASTER_PASSWORD).key.data());
    }
}

// What ssh-add spends on an OpenSSH key under a passphrase: bcrypt_pbkdf
// with ssh-keygen's 16 rounds, for aes256-ctr's key and IV (48 bytes).
void BM_bcrypt_pbkdf(benchmark::State& state) {
    unsigned char derived[48];
    for (auto _ : state) {
        crypto::bcrypt_pbkdf(MASTER_PASSWORD, "sixteen byte sal", 16, derived, sizeof derived);
        benchmark::DoNotOptimize(derived);
    }
}

// The key derivation aside: the run's key serves, as at a save.
void sealed_load(benchmark::State& state, bool with_fields) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries, &seal_key(), with_fields);
    Database database;
    const auto load = [&database, entries](benchmark::State& running) {
        VaultFile file = load_database(DATABASE_FILE_NAME);
        SealKey key = seal_key();
        if (unlock_vault(MASTER_PASSWORD, file.contents, database, key) != LoadResult::Loaded ||
            database.size() != entries) {
            running.SkipWithError("the sealed vault did not load");
        }
    };
    measure(state, load, [&database] { database.clear(); });
}

void sealed_save(benchmark::State& state, bool with_fields) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries, &seal_key(), with_fields);
    const Database& database = vault_of(entries, with_fields);
    measure(state, [&database](benchmark::State& running) {
        if (!save_database(DATABASE_FILE_NAME, MASTER_PASSWORD, database, {}, real_system(), &seal_key()).ok()) {
            running.SkipWithError("the sealed vault was not saved");
        }
    });
}

void BM_sealed_load(benchmark::State& state) {
    sealed_load(state, false);
}

// The least a sealed load must do, the key derivation aside: read a file of
// the sealed vault's size, as a load reads it, and decrypt it whole, its tag
// checked (ChaCha20-Poly1305, in pieces as the reader takes them).
void BM_sealed_floor(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries, &seal_key());
    const std::string FLOOR_FILE = "sealed-floor";
    const unsigned char key[crypto::AEAD_KEY_SIZE] = {1};
    const unsigned char nonce[crypto::AEAD_NONCE_SIZE] = {2};
    unsigned char tag[crypto::AEAD_TAG_SIZE];
    {
        Secret bytes(file_size(), 'f');
        if (!crypto::aead_seal(key, nonce, {}, bytes.data(), bytes.size(), tag)) {
            state.SkipWithError("the floor's file could not be sealed");
            return;
        }
        std::ofstream file(FLOOR_FILE, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    measure(state, [&](benchmark::State& running) {
        Secret bytes;
        FileIdentity identity;
        if (!real_system().read_whole_file(FLOOR_FILE, bytes, identity).ok() ||
            !crypto::aead_open(key, nonce, {}, bytes.data(), bytes.size(), tag, 64 * 1024,
                               [](std::size_t) { return true; })) {
            running.SkipWithError("the floor's file did not open");
        }
    });
}

void BM_sealed_save(benchmark::State& state) {
    sealed_save(state, false);
}

// Every entry with a user name and a URL: against the two above, what the
// fields cost.
void BM_sealed_load_with_fields(benchmark::State& state) {
    sealed_load(state, true);
}

void BM_sealed_save_with_fields(benchmark::State& state) {
    sealed_save(state, true);
}

// Another keeper's export of a vault of this size, read, filed into a new
// vault and saved: to set beside loading and saving a vault of the same
// size. Its peak heap is also counted against the CSV file's size.
void BM_import_csv(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    enter_directory_with_vault(entries);
    const char* const CSV_NAME = "import.csv";
    if (!std::filesystem::exists(CSV_NAME)) {
        Secret csv("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n");
        std::size_t row = 0;
        for (const Database::Entry entry : vault_of(entries)) {
            append_csv_row(csv, {"Root", entry.key, "user" + std::to_string(row++), entry.password,
                                 "https://example.com/login", ""});
        }
        std::ofstream(CSV_NAME, std::ios::binary).write(csv.data(), static_cast<std::streamsize>(csv.size()));
    }
    const double csv_bytes = static_cast<double>(std::filesystem::file_size(CSV_NAME));
    std::size_t peak = 0;
    const auto import = [entries, CSV_NAME](benchmark::State& running) {
        Database database;
        {
            Secret text;
            FileIdentity identity;
            if (!real_system().read_whole_file(CSV_NAME, text, identity).ok()) {
                running.SkipWithError("the CSV file was not read");
                return;
            }
            const ImportPlan plan = plan_import(text, database, false);
            text = Secret();
            std::vector<Database::Entry> rows;
            rows.reserve(plan.rows.size());
            for (const ImportPlan::Row& row : plan.rows) {
                rows.push_back({plan.key_of(row), plan.password_of(row)});
            }
            database.set_all(rows);
        }
        if (database.size() != entries || !save_database("imported", MASTER_PASSWORD, database).ok()) {
            running.SkipWithError("the import did not file every row");
        }
    };
    import(state);
    for (auto _ : state) {
        PeakAbove above;
        import(state);
        peak = above.bytes();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["csv_bytes"] = csv_bytes;
    state.counters["peak_heap_per_csv"] = static_cast<double>(peak) / csv_bytes;
}

// The key derivation aside (64 KiB, 2 passes), what reading and writing a
// KeePass database of this size costs: the XML, gzip, the ciphers and the
// blocks, and the import's plan of its entries. bench/kdbx_vs_keepassxc.py
// sets the whole beside keepassxc-cli's export and import.
const KdbxSettings CHEAP_KDF{64 * 1024, 2, 1};

const Secret& keepass_file_of(std::size_t entries) {
    static std::map<std::size_t, Secret> made;
    Secret& file = made[entries];
    if (file.empty()) {
        const Secret password(MASTER_PASSWORD);
        write_kdbx(keepass_of_vault(vault_of(entries, true), 1700000000), composite_key(&password, nullptr),
                   CHEAP_KDF, file);
    }
    return file;
}

void BM_kdbx_read(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    const Secret& file = keepass_file_of(entries);
    const Secret password(MASTER_PASSWORD);
    const Secret key = composite_key(&password, nullptr);
    for (auto _ : state) {
        KeePassDatabase database;
        if (read_kdbx(file, key, database).fault != KdbxFault::None ||
            plan_keepass_import(database, Database(), true, "").rows.size() != entries) {
            state.SkipWithError("the KeePass database did not read");
        }
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}

void BM_kdbx_write(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    const Database& vault = vault_of(entries, true);
    const Secret password(MASTER_PASSWORD);
    const Secret key = composite_key(&password, nullptr);
    for (auto _ : state) {
        Secret file;
        if (!write_kdbx(keepass_of_vault(vault, 1700000000), key, CHEAP_KDF, file)) {
            state.SkipWithError("the KeePass database was not written");
        }
    }
}

}  // namespace

BENCHMARK(BM_kdbx_read)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kdbx_write)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_csv)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_keys)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_seal_key_derivation)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bcrypt_pbkdf)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sealed_load)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sealed_floor)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sealed_save)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sealed_load_with_fields)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sealed_save_with_fields)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_database)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_database)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xor_cipher)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_floor)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_seal_and_write)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
