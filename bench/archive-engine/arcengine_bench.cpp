// Stream filters against raw zlib on a 100 MiB mixed corpus, and the LZH
// decoder against lhasa on the same archive. Run with --benchmark_filter.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/streams.h"

using namespace telvo::arc;

namespace {
constexpr size_t kCorpus = size_t(100) << 20;

// Text-like runs, repeated records and incompressible stretches.
const std::vector<uint8_t>& Corpus() {
    // Built once, on the first call, and shared by every benchmark here; the fixed seed 1 gives
    // the same 100 MiB on every run.
    static std::vector<uint8_t> data = [] {
        static const char* words[] = {"archive ", "stream ", "deflate ", "window ", "the ", "of ",
                                      "and ", "header\n", "entry ", "0123456789 ", "<tag>", "</tag>\n"};
        std::mt19937 gen(1);
        std::vector<uint8_t> d;
        d.reserve(kCorpus);
        while (d.size() < kCorpus) {
            // r is 0..15: about one draw in 16 adds 256 random bytes, about one in 16 (once past
            // 70000 bytes) repeats 200 earlier bytes, and the rest add a word.
            const uint32_t r = gen() % 16;
            if (r == 0) {
                for (int i = 0; i < 256; ++i) d.push_back(uint8_t(gen()));
            } else if (r == 1 && d.size() > 70000) {
                // from lies 1 to 60000 bytes behind the end, so with more than 70000 bytes it is
                // at least 10000 and cannot wrap; when it is close to the end, the copy reads
                // bytes pushed earlier in the same loop and repeats them.
                const size_t from = d.size() - 1 - gen() % 60000;
                for (int i = 0; i < 200; ++i) d.push_back(d[from + size_t(i)]);
            } else {
                const char* w = words[gen() % 12];
                d.insert(d.end(), w, w + std::strlen(w));
            }
        }
        // The last word, copy or random run can pass kCorpus, so the corpus is cut back to exactly
        // 100 MiB.
        d.resize(kCorpus);
        return d;
    }();
    return data;
}

std::vector<uint8_t> RawZlibDeflate(const std::vector<uint8_t>& in, int level) {
    z_stream z{};
    // windowBits -15 gives raw deflate, with no zlib header or trailer.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes one buffer for the worst case, so the loops below never run out of output
    // space.
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    std::vector<uint8_t> buf(131070);
    z.next_in = const_cast<Bytef*>(in.data());
    size_t outPos = 0;
    size_t left = in.size();
    // Input goes in 131072-byte chunks; the inner loop calls deflate until zlib has taken the
    // whole chunk, and outPos follows total_out because out is one contiguous buffer.
    while (left > 0) {
        const size_t chunk = std::min<size_t>(left, 131072);
        z.next_in = const_cast<Bytef*>(in.data() + (in.size() - left));
        z.avail_in = uInt(chunk);
        left -= chunk;
        while (z.avail_in > 0) {
            z.next_out = out.data() + outPos;
            z.avail_out = uInt(out.size() - outPos);
            deflate(&z, Z_NO_FLUSH);
            outPos = z.total_out;
        }
    }
    z.next_out = out.data() + outPos;
    z.avail_out = uInt(out.size() - outPos);
    // A single Z_FINISH call with the rest of the bound-sized buffer flushes everything; out is
    // then trimmed to the bytes actually produced.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Counts what is written, like a file that costs nothing.
struct NullStream : TStream32 {
    // Bytes written so far; Seek reports this count as the position whatever it is asked.
    int64_t size = 0;
    int Read(void*, int) override { return 0; }
    int Write(const void*, int count) override {
        size += count;
        return count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return size; }
};

void Filter_Deflate(benchmark::State& st) {
    const auto t = TDeflateType(st.range(0));
    const auto& data = Corpus();
    for (auto _ : st) {
        TMemoryStream32 src;
        NullStream dst;
        src.SetPointer(const_cast<uint8_t*>(data.data()), int32_t(data.size()));
        TCodecParams p;
        uint32_t crc = 0;
        DeflateToStream(src, dst, p, crc, t, nullptr);
        benchmark::DoNotOptimize(crc);
        // Packed size over input size; it is overwritten each iteration, and only one iteration
        // runs.
        st.counters["ratio"] = double(dst.size) / double(data.size());
        // Detaches the borrowed corpus from src before src goes out of scope.
        src.SetPointer(nullptr, 0);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

// Raw zlib the way the filter drives it: 131072-byte input blocks, one
// reused output buffer that is handed on when full.
int64_t RawZlibDeflateCount(const std::vector<uint8_t>& in, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> buf(131070);
    int64_t total = 0;
    size_t done = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t chunk = std::min<size_t>(in.size() - done, 131072);
        z.next_in = const_cast<Bytef*>(in.data() + done);
        z.avail_in = uInt(chunk);
        done += chunk;
        // The last chunk is passed with Z_FINISH; the corpus is exactly 800 chunks of 131072
        // bytes, so the 800th carries it.
        flush = done == in.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            // A completely filled buffer means more output may be pending, so the inner loop calls
            // deflate again with the emptied buffer.
            deflate(&z, flush);
            total += int64_t(buf.size() - z.avail_out);
            benchmark::DoNotOptimize(buf.data());
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return total;
}

void Zlib_Deflate(benchmark::State& st) {
    // st.range(0) 0..3 picks zlib level 0 (store), 1 (fastest), -1 (default) or 9 (best).
    static const int levels[4] = {0, 1, -1, 9};
    const auto& data = Corpus();
    for (auto _ : st) {
        auto out = RawZlibDeflateCount(data, levels[st.range(0)]);
        // Raw zlib plus the CRC the filter also computes.
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

void Filter_Inflate(benchmark::State& st) {
    const auto& data = Corpus();
    // Packed once at the default level; Zlib_Inflate keeps its own static copy, built the same
    // way.
    static const auto packed = RawZlibDeflate(data, -1);
    std::vector<uint8_t> out(data.size());
    for (auto _ : st) {
        TMemoryStream32 src;
        src.SetPointer(const_cast<uint8_t*>(packed.data()), int32_t(packed.size()));
        {
            TDecompressStream f(&src, -15, 0);
            size_t pos = 0;
            // Stops when the output is full or a read returns nothing or an error.
            while (pos < out.size()) {
                const int n = f.ReadBlock(out.data() + pos, 32768, 65536);
                if (n <= 0) break;
                pos += size_t(n);
            }
        }
        src.SetPointer(nullptr, 0);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

void Zlib_Inflate(benchmark::State& st) {
    const auto& data = Corpus();
    static const auto packed = RawZlibDeflate(data, -1);
    std::vector<uint8_t> out(data.size());
    for (auto _ : st) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(packed.data());
        z.avail_in = uInt(packed.size());
        size_t pos = 0;
        while (pos < out.size()) {
            z.next_out = out.data() + pos;
            z.avail_out = 65536;
            // Each call may write up to 65536 bytes; 100 MiB is 1600 such windows. The loop ends
            // when out is full or inflate returns anything but Z_OK, including Z_STREAM_END.
            const int rc = inflate(&z, Z_NO_FLUSH);
            pos = z.total_out;
            if (rc != Z_OK) break;
        }
        inflateEnd(&z);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

// LZH: our encoder makes one -lh5- archive; our decoder and lhasa decode it.
const std::vector<uint8_t>& LzhPacked() {
    static std::vector<uint8_t> packed = [] {
        const auto& data = Corpus();
        // Only the first 32 MiB of the corpus is packed, and only that amount is decoded below.
        const size_t n = size_t(32) << 20;
        TMemoryIO m(data.data(), n);
        bool unpackable = false;
        LzhEncodeData(m.io, 13, unpackable);
        return std::move(m.Out);
    }();
    return packed;
}

void Lzh_DecodeOurs(benchmark::State& st) {
    const auto& packed = LzhPacked();
    const int64_t size = int64_t(32) << 20;
    for (auto _ : st) {
        TMemoryIO m(packed.data(), packed.size());
        TDecoderIO& io = m.io;
        uint32_t crc = 0;
        // Output is discarded after the CRC-16 update, so the time covers decoding and checking
        // only.
        io.Write = [&](const uint8_t* b, int c) {
            UpdateCrc16(b, c, crc);  // lhasa checks the CRC too
            return true;
        };
        TEntryRecord e;
        e.PackedSize = int64_t(packed.size());
        e.Size = size;
        LzhDecodeData(io, e, {13, 4, 3});
        benchmark::DoNotOptimize(crc);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * size);
}

void Lzh_DecodeLhasa(benchmark::State& st) {
    const auto& packed = LzhPacked();
    const auto& data = Corpus();
    const size_t size = size_t(32) << 20;
    const std::string dir = "/tmp/arcengine_bench";
    std::system(("mkdir -p " + dir).c_str());
    {
        // A level-0 header: 22 fixed bytes, the 8-byte name and a 2-byte CRC-16. h[0] is the
        // header length without its first two bytes (30), and h[1] is the byte sum of everything
        // after them.
        std::vector<uint8_t> h(22 + 8 + 2);
        h[0] = uint8_t(h.size() - 2);
        std::memcpy(h.data() + 2, "-lh5-", 5);
        PutLE32(h.data() + 7, uint32_t(packed.size()));
        PutLE32(h.data() + 11, uint32_t(size));
        PutLE32(h.data() + 15, 0x5A210000u);
        h[19] = 0x20;
        h[21] = 8;
        std::memcpy(h.data() + 22, "data.bin", 8);
        uint32_t crc = 0;
        // CRC-16 of the 32 MiB original, which lha checks after decoding.
        UpdateCrc16(data.data(), long(size), crc);
        PutLE16(h.data() + 30, uint16_t(crc));
        uint8_t sum = 0;
        for (size_t i = 2; i < h.size(); ++i) sum = uint8_t(sum + h[i]);
        h[1] = sum;
        FILE* f = std::fopen((dir + "/a.lzh").c_str(), "wb");
        std::fwrite(h.data(), 1, h.size(), f);
        std::fwrite(packed.data(), 1, packed.size(), f);
        // A zero header length after the packed data ends the archive.
        std::fputc(0, f);
        std::fclose(f);
    }
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        // The timed span includes starting sh and lha, so process start-up is part of the lhasa
        // figure.
        const int rc = std::system(("cd " + dir + " && lha tq a.lzh > /dev/null").c_str());
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) st.SkipWithError("lhasa failed");
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}
}  // namespace

// DenseRange runs the filter at arguments 0..3; one iteration each, since every pass compresses
// 100 MiB.
BENCHMARK(Filter_Deflate)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Zlib_Deflate)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Filter_Inflate)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Zlib_Inflate)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Lzh_DecodeOurs)->Iterations(3)->Unit(benchmark::kMillisecond);
// Manual time makes the span around the shell command the reported time, in place of this
// process's own CPU time.
BENCHMARK(Lzh_DecodeLhasa)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
