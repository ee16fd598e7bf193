/*
 * Decodes a byte stream with an adaptive context model driven by a range decoder, all of its state
 * living in TModel behind M. Init reads the stream's control byte (plus optional memory and escape
 * bytes), restarts the range decoder and, when asked, allocates the heap and rebuilds the model;
 * after that each DecodeChar returns one byte or -1. Contexts, their symbol arrays and the recent
 * text all share one block, addressed by 32-bit offsets from Base, carved by a size-class
 * sub-allocator. Init must succeed before DecodeChar. A call without the reset flag reuses the
 * model left by an earlier Init.
 */
#include "archive/kinds/rar/ppmd.h"

#include <cstdlib>
#include <cstring>

namespace telvo::arc::rar {

namespace {
// Depth limit of the state stack in CreateSuccessors; a deeper suffix chain makes it return 0,
// which restarts the model.
constexpr int kMaxO = 64;
// Binary-context probabilities use a 14-bit scale, so kBinScale is 16384 and DecodeBinSymbol reads
// its count with a 14-bit shift.
constexpr int kIntBits = 7, kPeriodBits = 7, kTotBits = kIntBits + kPeriodBits;
constexpr int kInterval = 1 << kIntBits, kBinScale = 1 << kTotBits;
// A state whose frequency passes this triggers Rescale, which halves every frequency in its
// context.
constexpr int kMaxFreq = 124;
// Normalize shifts in a byte whenever the top byte of Low and Low+Range agree, or Range falls
// below kBot.
constexpr uint32_t kTop = 1u << 24, kBot = 1u << 15;
// One allocation unit: the size of a TContext and of a TBlockHead, and of two TStates.
constexpr uint32_t kUnit = 12;
// 38 size classes: 1-4 units in steps of 1, 6-12 in steps of 2, 15-24 in steps of 3, then 28-128
// in steps of 4.
constexpr int kIndexes = 4 + 4 + 4 + 26;
// Indexed by the top four bits of a 14-bit binary probability in DecodeBinSymbol to set InitEsc.
const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Seeds BinSumm in RestartModel, one value per low three bits of the column.
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
}  // namespace

#pragma pack(push, 1)
// Successor is a heap offset: a context when it lies above Text, otherwise a position in the text
// area.
struct TPpmd::TState {
    uint8_t Symbol;
    uint8_t Freq;
    uint32_t Successor;
};
// With NumStats 1 the single state is stored over SummFreq and Stats (2 + 4 bytes), reached
// through One(); otherwise Stats points at NumStats states.
struct TPpmd::TContext {
    uint16_t NumStats;
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
    TState& One() { return *reinterpret_cast<TState*>(&SummFreq); }
};
// Laid over a free block only while GlueFreeBlocks runs: Stamp 0xFFFF marks it free and NU holds
// its size in units.
struct TBlockHead {
    uint16_t Stamp;
    uint16_t NU;
    uint32_t Next;
    uint32_t Prev;
};
#pragma pack(pop)

// Adaptive escape estimator. Example: Init(10) sets Shift 3, Summ 80, Count 4; Mean then returns
// 10 and leaves Summ at 70.
struct TPpmd::TSee2 {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
    void Init(int initVal) {
        Summ = uint16_t(initVal << (Shift = kPeriodBits - 4));
        Count = 4;
    }
    uint32_t Mean() {
        const uint32_t r = uint32_t(Summ >> Shift);
        Summ = uint16_t(Summ - r);
        // Never returns 0, so a Scale built from it cannot be zero.
        return r + (r == 0);
    }
    void Update() {
        // Until Shift reaches 7, every Count-th update doubles Summ and lengthens the next period;
        // at Shift 3 the new Count is 24 and Shift becomes 4.
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = uint16_t(Summ + Summ);
            Count = uint8_t(3 << Shift++);
        }
    }
};

struct TPpmd::TModel {
    // The unit arithmetic below depends on these packed sizes.
    static_assert(sizeof(TState) == 6 && sizeof(TContext) == 12 && sizeof(TBlockHead) == 12);
    TZeroedBlock Memory;

    // ---- the sub-allocator: offsets into Base, 0 is null -----------------------------
    uint8_t* Base = nullptr;
    // The requested byte count; the allocation itself is rounded to whole units plus four spare
    // units.
    uint32_t Size = 0;  // declared bytes
    // Text grows upward from HeapStart; UnitsStart can move down into the text area; LoUnit grows
    // up and HiUnit down inside the units area.
    uint32_t HeapStart = 0, HeapEnd = 0, Text = 0, UnitsStart = 0, LoUnit = 0, HiUnit = 0;
    // Heads of singly linked free lists, one per size class; each free block's first four bytes
    // hold the next offset.
    uint32_t FreeList[kIndexes] = {};
    uint8_t Indx2Units[kIndexes] = {}, Units2Indx[128] = {};
    // Zero means the next rare allocation glues free blocks first; each failed free-list search
    // afterwards counts it down from 255.
    int GlueCount = 0;
    // Offset 0 stands for null, so the list head lives in the second unit.
    static constexpr uint32_t kSentinel = kUnit;  // the glue list's head

    // No bounds check; every caller must pass an offset inside the allocation.
    template <class T>
    T* P(uint32_t off) const { return reinterpret_cast<T*>(Base + off); }
    uint32_t Off(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - Base); }
    TContext* Ctx(uint32_t off) const { return P<TContext>(off); }
    TState* St(uint32_t off) const { return P<TState>(off); }

    // Keeps the current block when the size is unchanged. Init passes 1 to 256, so the size stays
    // at or below 256 MiB and fits 32 bits.
    bool Start(uint32_t mb) {
        const uint32_t size = mb << 20;
        if (Base && Size == size) return true;
        Base = nullptr;
        Size = 0;
        // Two units before the heap (null, the glue list's head), two after
        // (checks past the end read zeros).
        const size_t alloc = size_t(size) / kUnit * kUnit + 4 * kUnit;
        // On failure Base stays null, so Started() reports false.
        if (!Memory.Allocate(alloc, false)) return false;
        Base = Memory.Data();
        Size = size;
        HeapStart = 2 * kUnit;
        HeapEnd = uint32_t(alloc - kUnit);
        return true;
    }
    bool Started() const { return Base != nullptr; }

    void InitAllocator() {
        std::memset(FreeList, 0, sizeof FreeList);
        Text = HeapStart;
        // Seven eighths of Size, in whole units, go to the units area and the rest to the text.
        // For 1 MiB this is 76454 units (917448 bytes) and 131128 bytes of text.
        const uint32_t size2 = kUnit * (Size / 8 / kUnit * 7);
        const uint32_t size1 = Size - size2;
        UnitsStart = LoUnit = HeapStart + size1;
        HiUnit = LoUnit + size2;
        int i = 0, k = 1;
        for (; i < 4; ++i, k += 1) Indx2Units[i] = uint8_t(k);
        for (++k; i < 8; ++i, k += 2) Indx2Units[i] = uint8_t(k);
        for (++k; i < 12; ++i, k += 3) Indx2Units[i] = uint8_t(k);
        for (++k; i < kIndexes; ++i, k += 4) Indx2Units[i] = uint8_t(k);
        GlueCount = 0;
        // Units2Indx[n-1] is the smallest class holding at least n units; 5 units maps to class 4,
        // which holds 6.
        for (k = i = 0; k < 128; ++k) {
            i += Indx2Units[i] < k + 1;
            Units2Indx[k] = uint8_t(i);
        }
        // The units area ends in zeros: a glue never runs past it.
        std::memset(Base + HiUnit, 0, kUnit);
    }

    // RemoveNode requires a non-empty list; callers check FreeList[index] first.
    void InsertNode(uint32_t p, int index) {
        *P<uint32_t>(p) = FreeList[index];
        FreeList[index] = p;
    }
    uint32_t RemoveNode(int index) {
        const uint32_t r = FreeList[index];
        FreeList[index] = *P<uint32_t>(r);
        return r;
    }
    // Returns the part of a block beyond the new class to the free lists, split into two classes
    // when it has no exact one. Example: 12 units cut to 1 leaves 11, freed as 10 plus 1.
    void SplitBlock(uint32_t p, int oldIndex, int newIndex) {
        int diff = Indx2Units[oldIndex] - Indx2Units[newIndex];
        p += kUnit * Indx2Units[newIndex];
        int i = Units2Indx[diff - 1];
        if (Indx2Units[i] != diff) {
            InsertNode(p, --i);
            p += kUnit * Indx2Units[i];
            diff -= Indx2Units[i];
        }
        InsertNode(p, Units2Indx[diff - 1]);
    }

    // Moves every free block into one doubly linked list, merges each with free neighbours that
    // follow it, then hands the merged runs back to the size-class lists.
    void GlueFreeBlocks() {
        TBlockHead* s0 = P<TBlockHead>(kSentinel);
        s0->Next = s0->Prev = kSentinel;
        // Clearing the first byte of the unused gap keeps it from being read as a free stamp and
        // merged.
        if (LoUnit != HiUnit) Base[LoUnit] = 0;
        auto insertAt = [&](uint32_t p, uint32_t after) {
            TBlockHead* b = P<TBlockHead>(p);
            TBlockHead* a = P<TBlockHead>(after);
            b->Prev = after;
            b->Next = a->Next;
            P<TBlockHead>(a->Next)->Prev = p;
            a->Next = p;
        };
        auto remove = [&](uint32_t p) {
            TBlockHead* b = P<TBlockHead>(p);
            P<TBlockHead>(b->Prev)->Next = b->Next;
            P<TBlockHead>(b->Next)->Prev = b->Prev;
        };
        for (int i = 0; i < kIndexes; ++i) {
            while (FreeList[i]) {
                const uint32_t p = RemoveNode(i);
                insertAt(p, kSentinel);
                TBlockHead* b = P<TBlockHead>(p);
                b->Stamp = 0xFFFF;
                b->NU = Indx2Units[i];
            }
        }
        for (uint32_t p = s0->Next; p != kSentinel; p = P<TBlockHead>(p)->Next) {
            for (;;) {
                TBlockHead* b = P<TBlockHead>(p);
                const uint32_t q = p + b->NU * kUnit;
                if (q >= HeapEnd) break;
                TBlockHead* c = P<TBlockHead>(q);
                // Merging stops at a used block or when the 16-bit unit count would overflow.
                if (c->Stamp != 0xFFFF || int(b->NU) + c->NU >= 0x10000) break;
                remove(q);
                b->NU = uint16_t(b->NU + c->NU);
            }
        }
        uint32_t p;
        while ((p = s0->Next) != kSentinel) {
            remove(p);
            int sz = P<TBlockHead>(p)->NU;
            // Long runs go back in 128-unit pieces, the largest class.
            for (; sz > 128; sz -= 128, p += 128 * kUnit) InsertNode(p, kIndexes - 1);
            int i = Units2Indx[sz - 1];
            // Neighbouring classes differ by at most 4 units, so the remainder k is 1 to 3 and
            // index k-1 holds exactly k units.
            if (Indx2Units[i] != sz) {
                const int k = sz - Indx2Units[--i];
                InsertNode(p + (sz - k) * kUnit, k - 1);
            }
            InsertNode(p, i);
        }
    }

    // Tries a glue pass first, then splits a block from a larger class, and last takes units from
    // the top of the text area by lowering UnitsStart; returns 0 when none of these work.
    uint32_t AllocUnitsRare(int index) {
        if (!GlueCount) {
            GlueCount = 255;
            GlueFreeBlocks();
            if (FreeList[index]) return RemoveNode(index);
        }
        int i = index;
        do {
            if (++i == kIndexes) {
                --GlueCount;
                const uint32_t bytes = kUnit * Indx2Units[index];
                // The units taken must leave room above Text, since text and units would otherwise
                // overlap.
                if (UnitsStart - Text > bytes) {
                    UnitsStart -= bytes;
                    return UnitsStart;
                }
                return 0;
            }
        } while (!FreeList[i]);
        const uint32_t r = RemoveNode(i);
        SplitBlock(r, i, index);
        return r;
    }
    // Free list first, then a bump of LoUnit, which is undone when it would pass HiUnit.
    uint32_t AllocUnits(int nu) {
        const int index = Units2Indx[nu - 1];
        if (FreeList[index]) return RemoveNode(index);
        const uint32_t r = LoUnit;
        LoUnit += kUnit * Indx2Units[index];
        if (LoUnit <= HiUnit) return r;
        LoUnit -= kUnit * Indx2Units[index];
        return AllocUnitsRare(index);
    }
    // Contexts are taken one unit at a time from the top of the units area downward.
    uint32_t AllocContext() {
        if (HiUnit != LoUnit) return HiUnit -= kUnit;
        if (FreeList[0]) return RemoveNode(0);
        return AllocUnitsRare(0);
    }
    // Grows a symbol array by one unit. When both sizes share a class it stays in place: 5 to 6
    // units keeps the 6-unit block, while 4 to 5 moves it. On failure returns 0 and the old block
    // stays allocated.
    uint32_t ExpandUnits(uint32_t old, int oldNU) {
        const int i0 = Units2Indx[oldNU - 1], i1 = Units2Indx[oldNU];
        if (i0 == i1) return old;
        const uint32_t p = AllocUnits(oldNU + 1);
        if (p) {
            std::memcpy(Base + p, Base + old, kUnit * oldNU);
            InsertNode(old, i0);
        }
        return p;
    }
    // Moves the array into a free block of the smaller class when one exists, otherwise frees the
    // tail in place.
    uint32_t ShrinkUnits(uint32_t old, int oldNU, int newNU) {
        const int i0 = Units2Indx[oldNU - 1], i1 = Units2Indx[newNU - 1];
        if (i0 == i1) return old;
        if (FreeList[i1]) {
            const uint32_t p = RemoveNode(i1);
            std::memcpy(Base + p, Base + old, kUnit * newNU);
            InsertNode(old, i0);
            return p;
        }
        SplitBlock(old, i0, i1);
        return old;
    }
    void FreeUnits(uint32_t p, int oldNU) { InsertNode(p, Units2Indx[oldNU - 1]); }

    // ---- the model --------------------------------------------------------------------
    TSee2 See2[25][16];
    // Serves 256-symbol contexts with Scale 1; its Shift of 7 makes Update do nothing.
    TSee2 DummySee2;
    uint32_t MinContext = 0, MaxContext = 0;
    // Null after an escape; otherwise the state of the last decoded symbol, which DecodeBinSymbol
    // and DecodeSymbol1 read.
    TState* Found = nullptr;
    int NumMasked = 0, InitEsc = 0, OrderFall = 0, MaxOrder = 0, RunLength = 0, InitRL = 0;
    // A symbol counts as masked when its CharMask entry equals EscCount, so raising EscCount
    // unmasks every symbol without clearing the array.
    uint8_t CharMask[256] = {}, NS2Indx[256] = {}, NS2BSIndx[256] = {}, HB2Flag[256] = {};
    uint8_t EscCount = 0, PrevSuccess = 0, HiBitsFlag = 0;
    // Binary probabilities on the 14-bit scale, indexed by the state's frequency minus one and a
    // 64-value mix of flags.
    uint16_t BinSumm[128][64] = {};

    // ---- the range decoder -------------------------------------------------------------
    TBitInput* In = nullptr;
    uint32_t Low = 0, Code = 0, Range = 0;
    uint32_t LowCount = 0, HighCount = 0, Scale = 0;

    // The first four bytes form Code, most significant byte first.
    void InitCoder() {
        Low = Code = 0;
        Range = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) Code = (Code << 8) | In->Byte();
    }
    // Also divides Range by Scale; a result of Scale or more means corrupt input, which callers
    // reject.
    uint32_t CurrentCount() { return (Code - Low) / (Range /= Scale); }
    uint32_t CurrentShiftCount(int shift) { return (Code - Low) / (Range >>= shift); }
    // Narrows the interval to the chosen symbol's [LowCount, HighCount).
    void Decode() {
        Low += Range * LowCount;
        Range *= HighCount - LowCount;
    }
    void Normalize() {
        for (;;) {
            if ((Low ^ (Low + Range)) >= kTop) {
                if (Range >= kBot) break;
                // When Range is small but the top bytes differ, Range is cut to end at the next
                // multiple of kBot so that shifting can continue.
                Range = (0u - Low) & (kBot - 1);
            }
            Code = (Code << 8) | In->Byte();
            Range <<= 8;
            Low <<= 8;
        }
    }

    void ClearMask() {
        EscCount = 1;
        std::memset(CharMask, 0, sizeof CharMask);
    }

    // Rebuilds the order-0 root: 256 states of frequency 1 in 128 units, with SummFreq 257. InitRL
    // is the negated order capped at 12, minus one, so order 6 gives -7.
    void RestartModel() {
        std::memset(CharMask, 0, sizeof CharMask);
        InitAllocator();
        InitRL = -(MaxOrder < 12 ? MaxOrder : 12) - 1;
        MinContext = MaxContext = AllocContext();
        TContext* mc = Ctx(MinContext);
        mc->Suffix = 0;
        OrderFall = MaxOrder;
        mc->NumStats = 256;
        mc->SummFreq = 257;
        mc->Stats = AllocUnits(256 / 2);
        Found = St(mc->Stats);
        RunLength = InitRL;
        PrevSuccess = 0;
        for (int i = 0; i < 256; ++i) {
            TState* s = St(mc->Stats) + i;
            s->Symbol = uint8_t(i);
            s->Freq = 1;
            s->Successor = 0;
        }
        for (int i = 0; i < 128; ++i)
            for (int k = 0; k < 8; ++k)
                for (int m = 0; m < 64; m += 8) BinSumm[i][k + m] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
        for (int i = 0; i < 25; ++i)
            for (int k = 0; k < 16; ++k) See2[i][k].Init(5 * i + 10);
    }

    void StartModel(int maxOrder) {
        EscCount = 1;
        MaxOrder = maxOrder;
        RestartModel();
        // Maps a suffix's NumStats-1 to 0, 2, 4 or 6: one state, two, three to eleven, or more.
        NS2BSIndx[0] = 2 * 0;
        NS2BSIndx[1] = 2 * 1;
        std::memset(NS2BSIndx + 2, 2 * 2, 9);
        std::memset(NS2BSIndx + 11, 2 * 3, 256 - 11);
        int i = 0;
        for (; i < 3; ++i) NS2Indx[i] = uint8_t(i);
        // After the first three entries the runs of equal values grow by one: 3 once, 4 twice, 5
        // three times, and so on.
        for (int m = i, k = 1, step = 1; i < 256; ++i) {
            NS2Indx[i] = uint8_t(m);
            if (!--k) {
                k = ++step;
                ++m;
            }
        }
        // Symbols from 0x40 upward get flag 8, which feeds the BinSumm and See2 indices.
        std::memset(HB2Flag, 0, 0x40);
        std::memset(HB2Flag + 0x40, 0x08, 0x100 - 0x40);
        DummySee2.Shift = kPeriodBits;
        DummySee2.Summ = 0;
        DummySee2.Count = 64;
    }

    // Returns 0 when no unit is free and then leaves stats->Successor unchanged.
    uint32_t CreateChild(uint32_t parent, TState* stats, const TState& first) {
        const uint32_t pc = AllocContext();
        if (pc) {
            TContext* c = Ctx(pc);
            c->NumStats = 1;
            c->One() = first;
            c->Suffix = parent;
            stats->Successor = pc;
        }
        return pc;
    }

    // Climbs the suffix chain collecting the states for Found's symbol whose successor still
    // points at the same text position, stops at the first with a real successor context, then
    // builds a chain of one-state contexts from there back to the deepest one. Returns 0 on any
    // failure.
    uint32_t CreateSuccessors(bool skip, TState* p1) {
        TState upState;
        uint32_t pc = MinContext;
        const uint32_t upBranch = Found->Successor;
        TState* ps[kMaxO];
        TState** pps = ps;
        TState* p;
        if (!skip) {
            *pps++ = Found;
            // A root MinContext has no suffix to climb, so the chain is built at once.
            if (!Ctx(pc)->Suffix) goto noLoop;
        }
        // p1 is the suffix's state that UpdateModel already found, which saves one search.
        if (p1) {
            p = p1;
            pc = Ctx(pc)->Suffix;
            goto loopEntry;
        }
        do {
            pc = Ctx(pc)->Suffix;
            if (Ctx(pc)->NumStats != 1) {
                p = St(Ctx(pc)->Stats);
                // The search has no end bound and relies on the symbol being present in each
                // suffix.
                if (p->Symbol != Found->Symbol) {
                    do {
                        ++p;
                    } while (p->Symbol != Found->Symbol);
                }
            } else {
                p = &Ctx(pc)->One();
            }
        loopEntry:
            if (p->Successor != upBranch) {
                pc = p->Successor;
                break;
            }
            if (pps >= ps + kMaxO) return 0;
            *pps++ = p;
        } while (Ctx(pc)->Suffix);
    noLoop:
        if (pps == ps) return pc;
        // upBranch is read as a text byte, so it must lie inside the heap.
        if (upBranch <= HeapStart || upBranch >= HeapEnd) return 0;
        upState.Symbol = Base[upBranch];
        upState.Successor = upBranch + 1;
        if (Ctx(pc)->NumStats != 1) {
            if (pc <= Text) return 0;
            p = St(Ctx(pc)->Stats);
            if (p->Symbol != upState.Symbol) {
                do {
                    ++p;
                } while (p->Symbol != upState.Symbol);
            }
            const uint32_t cf = p->Freq - 1;
            const uint32_t s0 = Ctx(pc)->SummFreq - Ctx(pc)->NumStats - cf;
            // Example: a state of frequency 4 (cf 3) with s0 4 fails 2*cf <= s0, so the new
            // frequency is 1 + (6+12-1)/8 = 3.
            upState.Freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
        } else {
            upState.Freq = Ctx(pc)->One().Freq;
        }
        // Pops the stack, so the shallowest collected state gets the first new context.
        do {
            pc = CreateChild(pc, *--pps, upState);
            if (!pc) return 0;
        } while (pps != ps);
        return pc;
    }

    // Bumps the symbol in the suffix context, then adds it to every context from MaxContext down
    // to MinContext and moves both to its successor. Running out of memory or text restarts the
    // model, and EscCount 0 makes DecodeChar clear the masks.
    void UpdateModel() {
        TState fs = *Found;
        TState* p = nullptr;
        uint32_t pc, successor;
        uint32_t ns1, ns, cf, sf, s0;
        if (fs.Freq < kMaxFreq / 4 && (pc = Ctx(MinContext)->Suffix) != 0) {
            TContext* c = Ctx(pc);
            if (c->NumStats != 1) {
                p = St(c->Stats);
                if (p->Symbol != fs.Symbol) {
                    do {
                        ++p;
                    } while (p->Symbol != fs.Symbol);
                    // A single swap with the preceding state roughly keeps the array in descending
                    // frequency.
                    if (p[0].Freq >= p[-1].Freq) {
                        std::swap(p[0], p[-1]);
                        --p;
                    }
                }
                if (p->Freq < kMaxFreq - 9) {
                    p->Freq += 2;
                    c->SummFreq += 2;
                }
            } else {
                p = &c->One();
                p->Freq += (p->Freq < 32);
            }
        }
        // At the deepest order only the successor chain is extended.
        if (!OrderFall) {
            MinContext = MaxContext = Found->Successor = CreateSuccessors(true, p);
            if (!MinContext) goto restart;
            return;
        }
        Base[Text++] = fs.Symbol;
        successor = Text;
        // Text has reached the units area.
        if (Text >= UnitsStart) goto restart;
        if (fs.Successor) {
            // A successor at or below Text is still a text position, so a real context is built
            // first.
            if (fs.Successor <= Text) {
                const uint32_t s = CreateSuccessors(false, p);
                fs.Successor = s;
                if (!s) goto restart;
            }
            if (!--OrderFall) {
                successor = fs.Successor;
                Text -= (MaxContext != MinContext);
            }
        } else {
            Found->Successor = successor;
            fs.Successor = MinContext;
        }
        ns = Ctx(MinContext)->NumStats;
        s0 = Ctx(MinContext)->SummFreq - ns - (fs.Freq - 1);
        for (pc = MaxContext; pc != MinContext; pc = Ctx(pc)->Suffix) {
            TContext* c = Ctx(pc);
            if ((ns1 = c->NumStats) != 1) {
                // An even count means the array's units are full: 4 states fill 2 units, so the
                // array grows to 3.
                if ((ns1 & 1) == 0) {
                    c->Stats = ExpandUnits(c->Stats, int(ns1 >> 1));
                    if (!c->Stats) goto restart;
                }
                c->SummFreq = uint16_t(c->SummFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
            } else {
                // A one-state context becomes an array; its frequency doubles, capped at
                // kMaxFreq-4.
                const uint32_t np = AllocUnits(1);
                if (!np) goto restart;
                p = St(np);
                *p = c->One();
                c->Stats = np;
                if (p->Freq < kMaxFreq / 4 - 1)
                    p->Freq = uint8_t(p->Freq + p->Freq);
                else
                    p->Freq = kMaxFreq - 4;
                c->SummFreq = uint16_t(p->Freq + InitEsc + (ns > 3));
            }
            // The new state's frequency is 1-3 or 4-7 depending on how fs.Freq compares with the
            // totals. Example: fs.Freq 1, SummFreq 10, s0 5 give cf 32 and sf 15, so 2 and
            // SummFreq rises by 3.
            cf = 2 * fs.Freq * (c->SummFreq + 6);
            sf = s0 + c->SummFreq;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                c->SummFreq += 3;
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                c->SummFreq = uint16_t(c->SummFreq + cf);
            }
            p = St(c->Stats) + ns1;
            p->Successor = successor;
            p->Symbol = fs.Symbol;
            p->Freq = uint8_t(cf);
            c->NumStats = uint16_t(++ns1);
        }
        MaxContext = MinContext = fs.Successor;
        return;
    restart:
        RestartModel();
        EscCount = 0;
    }

    // Moves Found to the front, halves all frequencies (rounding up while OrderFall is nonzero),
    // re-sorts them in descending order, drops zeros and shrinks the array; Found ends on the
    // first state.
    void Rescale(TContext* c) {
        int oldNS = c->NumStats, i = c->NumStats - 1, adder, escFreq;
        TState* stats = St(c->Stats);
        TState* p;
        for (p = Found; p != stats; --p) std::swap(p[0], p[-1]);
        stats->Freq += 4;
        c->SummFreq += 4;
        escFreq = c->SummFreq - p->Freq;
        adder = OrderFall != 0;
        c->SummFreq = (p->Freq = uint8_t((p->Freq + adder) >> 1));
        do {
            escFreq -= (++p)->Freq;
            c->SummFreq = uint16_t(c->SummFreq + (p->Freq = uint8_t((p->Freq + adder) >> 1)));
            if (p[0].Freq > p[-1].Freq) {
                TState* p1 = p;
                const TState tmp = *p1;
                do {
                    p1[0] = p1[-1];
                } while (--p1 != stats && tmp.Freq > p1[-1].Freq);
                *p1 = tmp;
            }
        } while (--i);
        // After sorting, zero frequencies sit at the end and are counted off.
        if (p->Freq == 0) {
            do {
                ++i;
            } while ((--p)->Freq == 0);
            escFreq += i;
            // With one state left the context becomes a binary one stored in place, and its array
            // is freed.
            if ((c->NumStats = uint16_t(c->NumStats - i)) == 1) {
                TState tmp = *stats;
                do {
                    tmp.Freq = uint8_t(tmp.Freq - (tmp.Freq >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                FreeUnits(c->Stats, (oldNS + 1) >> 1);
                *(Found = &c->One()) = tmp;
                return;
            }
        }
        c->SummFreq = uint16_t(c->SummFreq + (escFreq -= (escFreq >> 1)));
        const int n0 = (oldNS + 1) >> 1, n1 = (c->NumStats + 1) >> 1;
        if (n0 != n1) c->Stats = ShrinkUnits(c->Stats, n0, n1);
        Found = St(c->Stats);
    }

    void DecodeBinSymbol(TContext* c) {
        TState& rs = c->One();
        HiBitsFlag = HB2Flag[Found->Symbol];
        // The column mixes PrevSuccess, the suffix's size class, the previous symbol's high flag,
        // this symbol's flag and bit 0x20 while RunLength is negative.
        uint16_t& bs = BinSumm[rs.Freq - 1][PrevSuccess + NS2BSIndx[Ctx(c->Suffix)->NumStats - 1] + HiBitsFlag +
                                            2 * HB2Flag[rs.Symbol] + ((RunLength >> 26) & 0x20)];
        if (CurrentShiftCount(kTotBits) < bs) {
            Found = &rs;
            rs.Freq += (rs.Freq < 128);
            LowCount = 0;
            HighCount = bs;
            // A hit adds kInterval minus about bs/128; from 8192 this gives 8192 + 128 - 64 =
            // 8256.
            bs = uint16_t(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
            PrevSuccess = 1;
            ++RunLength;
        } else {
            LowCount = bs;
            bs = uint16_t(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
            HighCount = kBinScale;
            // On escape the symbol is masked and InitEsc comes from the probability's top four
            // bits.
            InitEsc = kExpEscape[bs >> 10];
            NumMasked = 1;
            CharMask[rs.Symbol] = EscCount;
            PrevSuccess = 0;
            Found = nullptr;
        }
    }

    // Rescale is checked only when the state moved forward.
    void Update1(TContext* c, TState* p) {
        (Found = p)->Freq += 4;
        c->SummFreq += 4;
        if (p[0].Freq > p[-1].Freq) {
            std::swap(p[0], p[-1]);
            Found = --p;
            if (p->Freq > kMaxFreq) Rescale(c);
        }
    }

    // The first state has a fast path; PrevSuccess is set when its frequency exceeds half the
    // total.
    bool DecodeSymbol1(TContext* c) {
        Scale = c->SummFreq;
        TState* p = St(c->Stats);
        int hiCnt;
        const uint32_t count = CurrentCount();
        if (count >= Scale) return false;
        if (int(count) < (hiCnt = p->Freq)) {
            PrevSuccess = (2 * (HighCount = uint32_t(hiCnt)) > Scale);
            RunLength += PrevSuccess;
            (Found = p)->Freq = uint8_t(hiCnt += 4);
            c->SummFreq += 4;
            if (hiCnt > kMaxFreq) Rescale(c);
            LowCount = 0;
            return true;
        }
        // The escape path reads the previous symbol's flag, so a null Found is rejected.
        if (!Found) return false;
        PrevSuccess = 0;
        int i = c->NumStats - 1;
        while ((hiCnt += (++p)->Freq) <= int(count)) {
            // No state matched: escape, masking every state of the context, with the interval
            // running from their sum up to Scale.
            if (--i == 0) {
                HiBitsFlag = HB2Flag[Found->Symbol];
                LowCount = uint32_t(hiCnt);
                CharMask[p->Symbol] = EscCount;
                i = (NumMasked = c->NumStats) - 1;
                Found = nullptr;
                do {
                    CharMask[(--p)->Symbol] = EscCount;
                } while (--i);
                HighCount = Scale;
                return true;
            }
        }
        LowCount = (HighCount = uint32_t(hiCnt)) - p->Freq;
        Update1(c, p);
        return true;
    }

    // diff is the count of unmasked states. The estimator is chosen by size class plus four flags
    // (1, 2, 4, 8), giving 0 to 15.
    TSee2* MakeEscFreq2(TContext* c, int diff) {
        if (c->NumStats != 256) {
            TSee2* s = See2[NS2Indx[diff - 1]] + (diff < Ctx(c->Suffix)->NumStats - c->NumStats) +
                       2 * (c->SummFreq < 11 * c->NumStats) + 4 * (NumMasked > diff) + HiBitsFlag;
            Scale = s->Mean();
            return s;
        }
        Scale = 1;
        return &DummySee2;
    }

    void Update2(TContext* c, TState* p) {
        (Found = p)->Freq += 4;
        c->SummFreq += 4;
        if (p->Freq > kMaxFreq) Rescale(c);
        ++EscCount;
        RunLength = InitRL;
    }

    // Only unmasked states take part; the escape frequency from See2 is added to their total.
    bool DecodeSymbol2(TContext* c) {
        int i = c->NumStats - NumMasked;
        if (i <= 0) return false;
        TSee2* psee2c = MakeEscFreq2(c, i);
        TState* ps[256];
        TState** pps = ps;
        TState* p = St(c->Stats) - 1;
        TState* last = St(c->Stats) + c->NumStats;
        int hiCnt = 0;
        do {
            do {
                ++p;
                if (p >= last) return false;
            } while (CharMask[p->Symbol] == EscCount);
            hiCnt += p->Freq;
            if (pps >= ps + 256) return false;
            *pps++ = p;
        } while (--i);
        Scale += uint32_t(hiCnt);
        const uint32_t count = CurrentCount();
        if (count >= Scale) return false;
        p = *(pps = ps);
        if (int(count) < hiCnt) {
            hiCnt = 0;
            while ((hiCnt += p->Freq) <= int(count)) {
                ++pps;
                if (pps >= ps + 256) return false;
                p = *pps;
            }
            LowCount = (HighCount = uint32_t(hiCnt)) - p->Freq;
            psee2c->Update();
            Update2(c, p);
        } else {
            LowCount = uint32_t(hiCnt);
            HighCount = Scale;
            i = c->NumStats - NumMasked;
            for (int k = 0; k < i; ++k) CharMask[ps[k]->Symbol] = EscCount;
            // An escape feeds the escape total back into the estimator.
            psee2c->Summ = uint16_t(psee2c->Summ + Scale);
            NumMasked = c->NumStats;
        }
        return true;
    }

    // Contexts always lie above the text and below HeapEnd, so any other offset means a corrupt
    // model.
    bool ValidContext(uint32_t c) const { return c > Text && c < HeapEnd; }

    // Returns the decoded byte, or -1 when the input drives the model out of bounds.
    int DecodeChar() {
        if (!ValidContext(MinContext)) return -1;
        TContext* c = Ctx(MinContext);
        if (c->NumStats != 1) {
            // Each state takes 6 bytes, so the whole array must end by HeapEnd.
            if (c->Stats <= Text || c->Stats + uint64_t(c->NumStats) * 6 > HeapEnd) return -1;
            if (!DecodeSymbol1(c)) return -1;
        } else {
            if (!ValidContext(c->Suffix)) return -1;
            DecodeBinSymbol(c);
        }
        Decode();
        // After an escape, climbs suffixes and skips contexts whose states are all masked.
        while (!Found) {
            Normalize();
            do {
                ++OrderFall;
                MinContext = Ctx(MinContext)->Suffix;
                if (!ValidContext(MinContext)) return -1;
            } while (Ctx(MinContext)->NumStats == NumMasked);
            c = Ctx(MinContext);
            if (c->Stats <= Text || c->Stats + uint64_t(c->NumStats) * 6 > HeapEnd) return -1;
            if (!DecodeSymbol2(c)) return -1;
            Decode();
        }
        const int symbol = Found->Symbol;
        // At the deepest order, with a real successor context, the model moves on without
        // updating.
        if (!OrderFall && Found->Successor > Text) {
            MinContext = MaxContext = Found->Successor;
        } else {
            UpdateModel();
            if (EscCount == 0) ClearMask();
        }
        Normalize();
        return symbol;
    }
};

TPpmd::TPpmd() : M(std::make_unique<TModel>()) {}
TPpmd::~TPpmd() = default;

// The first byte holds the order minus one in its low five bits, a reset flag 0x20 that brings a
// memory byte, and 0x40 for a following escape byte.
bool TPpmd::Init(TBitInput& in, int& escape) {
    TModel& m = *M;
    m.In = &in;
    int maxOrder = in.Byte();
    const bool reset = maxOrder & 0x20;
    int maxMB = 0;
    if (reset)
        maxMB = in.Byte();
    else if (!m.Started())
        return false;
    if (maxOrder & 0x40) escape = in.Byte();
    m.InitCoder();
    if (reset) {
        maxOrder = (maxOrder & 0x1F) + 1;
        // Orders above 16 grow three per step, so low bits 0x11 give 18 and then 22.
        if (maxOrder > 16) maxOrder = 16 + (maxOrder - 16) * 3;
        // Order 1 frees the heap and reports failure.
        if (maxOrder == 1) {
            m.Memory.Free();
            m.Base = nullptr;
            m.Size = 0;
            return false;
        }
        // The heap is maxMB+1 MiB.
        if (!m.Start(uint32_t(maxMB + 1))) Fail(TRarFault::NoMemory);
        m.StartModel(maxOrder);
    }
    // False when no root context exists.
    return m.MinContext != 0;
}

int TPpmd::DecodeChar() { return M->DecodeChar(); }

}  // namespace telvo::arc::rar
