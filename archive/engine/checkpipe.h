#pragma once
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

// Checks and writes decoded blocks on a thread of its own while the caller
// decodes the next, so that decoding, the CRC and the write overlap as they
// would in the processes of a pipe. A fixed ring of blocks bounds the
// memory; without a thread the work is done on submitting. The CRC is the
// gzip form (0 to start, GzipCrc32).
class TCheckPipe {
public:
    static constexpr int kSlots = 4;
    static constexpr size_t kSlotSize = 262144;

    TCheckPipe() : FData(new uint8_t[kSlots * kSlotSize]) {
        try {
            FThread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }
    // Whatever was queued is written first: a member that fails part way
    // leaves all it decoded, as before.
    ~TCheckPipe() {
        {
            std::unique_lock<std::mutex> l(FLock);
            FRoom.wait(l, [this] { return FQueued == 0; });
            FStop = true;
        }
        FWork.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    TCheckPipe(const TCheckPipe&) = delete;
    TCheckPipe& operator=(const TCheckPipe&) = delete;

    // The next block to fill, once the thread is done with it.
    uint8_t* Acquire() {
        std::unique_lock<std::mutex> l(FLock);
        FRoom.wait(l, [this] { return FQueued < kSlots; });
        return Slot(FHead);
    }
    // Queues n bytes of the acquired block: checked, and written to out when given.
    void Submit(size_t n, THandleStream32* out) {
        if (!FThread.joinable()) {
            Process(Slot(FHead), {n, out});
            FHead = (FHead + 1) % kSlots;
            return;
        }
        {
            std::lock_guard<std::mutex> l(FLock);
            FJobs[FHead] = {n, out};
            FHead = (FHead + 1) % kSlots;
            ++FQueued;
        }
        FWork.notify_one();
    }
    // Waits for every queued block; the CRC of all blocks since the last Restart.
    uint32_t Drain() {
        std::unique_lock<std::mutex> l(FLock);
        FRoom.wait(l, [this] { return FQueued == 0; });
        return FCrc;
    }
    // Starts a new check (and forgets a failed write) once the queue is empty.
    void Restart() {
        Drain();
        FCrc = 0;
        FError = 0;
    }
    // The errno of the first failed write (0: none); later blocks are not written.
    int WriteError() const { return FError.load(); }

private:
    struct Job {
        size_t n = 0;
        THandleStream32* out = nullptr;
    };
    uint8_t* Slot(int i) { return FData.get() + size_t(i) * kSlotSize; }
    void Process(const uint8_t* p, const Job& j) {
        FCrc = GzipCrc32(FCrc, p, j.n);
        if (!j.out || FError.load() != 0) return;
        errno = 0;
        if (j.out->Write(p, int(j.n)) != int(j.n)) FError = errno ? errno : EIO;
    }
    void Run() {
        std::unique_lock<std::mutex> l(FLock);
        for (;;) {
            FWork.wait(l, [this] { return FQueued > 0 || FStop; });
            if (FStop) return;
            const Job j = FJobs[FTail];
            const uint8_t* p = Slot(FTail);
            l.unlock();
            Process(p, j);
            l.lock();
            FTail = (FTail + 1) % kSlots;
            --FQueued;
            FRoom.notify_all();
        }
    }

    std::unique_ptr<uint8_t[]> FData;
    Job FJobs[kSlots];
    int FHead = 0, FTail = 0, FQueued = 0;
    bool FStop = false;
    uint32_t FCrc = 0;  // the thread's own until Drain answers
    std::atomic<int> FError{0};
    std::mutex FLock;
    std::condition_variable FWork, FRoom;
    std::thread FThread;
};

}  // namespace telvo::arc
