// Without libFuzzer: runs the entry on seeds and deterministic mutations of
// them for a fixed number of rounds, so every build can run the targets.
// Usage: <program> [rounds] [seed folder]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#ifndef FUZZ_MAX_LEN
// Cap on the length of every seed and every mutated input; a build may define it beforehand to
// choose another.
#define FUZZ_MAX_LEN 4096
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
// Reads every regular file under the folder, subfolders included, as one seed; with the error_code
// forms, a folder that cannot be opened gives no seeds instead of throwing.
std::vector<std::vector<uint8_t>> LoadSeeds(const char* folder) {
    std::vector<std::vector<uint8_t>> seeds;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        if (bytes.size() > FUZZ_MAX_LEN) bytes.resize(FUZZ_MAX_LEN);
        seeds.push_back(std::move(bytes));
    }
    return seeds;
}
}  // namespace

int main(int argc, char** argv) {
    // With no argument, 20000 rounds; atoi gives 0 for text that is not a number, which runs the
    // seeds alone.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    // A constant seed: every run draws the same edits, so an input that crashes comes back on the
    // next run.
    std::mt19937 gen(12345);
    std::vector<std::vector<uint8_t>> pool = {
        {0x00, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'},
        {0x01, 0xED, 0xBD, 0x07, 0x60, 0x1C, 0x49},
        {0x00, 0x90, 'a', 0x02, 0x04, 0x08},
        {0x02, 0x00, 0x08, 0x14, 0x30, 0xFF, 0x00, 0x12},
        {0x00, 'P', 'K', 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    if (argc > 2)
        for (auto& s : LoadSeeds(argv[2])) pool.push_back(std::move(s));
    // The built-in and loaded seeds sit below this index and are never evicted.
    const size_t fixed = pool.size();
    // Every seed once as it stands, then mutations.
    for (size_t i = 0; i < fixed; ++i) LLVMFuzzerTestOneInput(pool[i].data(), pool[i].size());
    for (int r = 0; r < rounds; ++r) {
        std::vector<uint8_t> in = pool[size_t(gen() % pool.size())];
        // Between 1 and 8 edits per round.
        const int edits = 1 + int(gen() % 8);
        for (int k = 0; k < edits; ++k) {
            // Flip one bit, insert one random byte at any place including the end, drop one byte
            // while more than two remain, or append 0 to 63 random bytes.
            switch (gen() % 4) {
                case 0: if (!in.empty()) in[gen() % in.size()] ^= uint8_t(1u << (gen() % 8)); break;
                case 1: in.insert(in.begin() + long(gen() % (in.size() + 1)), uint8_t(gen())); break;
                case 2: if (in.size() > 2) in.erase(in.begin() + long(gen() % in.size())); break;
                default:
                    for (int j = 0, n = int(gen() % 64); j < n; ++j) in.push_back(uint8_t(gen()));
            }
        }
        if (in.size() > FUZZ_MAX_LEN) in.resize(FUZZ_MAX_LEN);
        LLVMFuzzerTestOneInput(in.data(), in.size());
        // About one input in 16 joins the pool, so later rounds mutate earlier mutations.
        if (gen() % 16 == 0) pool.push_back(in);
        // Past 256 added inputs the oldest added one goes; the seeds stay.
        if (pool.size() > fixed + 256) pool.erase(pool.begin() + long(fixed));
    }
    std::printf("%d rounds\n", rounds);
    return 0;
}
