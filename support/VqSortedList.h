#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/VqErrore.h"

namespace support {

/// A small ordered map from a unique 32-bit signed key to an item, kept as one contiguous
/// array of records sorted by key and indexed from 1. It backs the registry of running timers,
/// which must find an object from a timer identifier quickly.
/// Failing operations raise VqErrore (457 key present, 5 key absent, 9 index out of range) and
/// leave the list unchanged.
template <typename ItemT = int32_t>
class VqSortedList {
    static_assert(std::is_trivially_copyable_v<ItemT>, "records are moved as raw blocks");

public:
    VqSortedList() = default;
    VqSortedList(const VqSortedList&) = delete;
    VqSortedList& operator=(const VqSortedList&) = delete;

    /// Number of live records.
    int32_t Count() const { return mlngCount; }

    /// Item of record `Index` (1 = smallest key); error 9 outside 1..Count.
    ItemT ItemByIndex(int32_t Index) const { return RecordByIndex(Index).Item; }

    /// Item stored under `Key`; error 5 when the key is absent.
    ItemT ItemByKey(int32_t Key) const {
        int32_t posizione = 0;
        if (!FindItem(Key, posizione)) throw ChiaveAssente(Key);
        return mrecRecords[posizione - 1].Item;
    }

    /// Key of record `Index`; error 9 outside 1..Count.
    int32_t KeyByIndex(int32_t Index) const { return RecordByIndex(Index).Key; }

    /// Inserts the record at its sorted place; error 457 when the key is present already.
    void Add(ItemT Item, int32_t Key) {
        int32_t posizione = 0;
        if (FindItem(Key, posizione)) throw platform::VqErrore(457, platform::TitoloApplicazione());
        // Exactly one slot more per insertion: the list holds a handful of records at most.
        const int32_t nuovoCount = mlngCount + 1;
        auto records = std::make_unique<Record[]>(nuovoCount);
        std::copy(mrecRecords.get(), mrecRecords.get() + mlngCount, records.get());
        mrecRecords = std::move(records);
        mlngCount = nuovoCount;
        Record* r = mrecRecords.get();
        if (posizione < mlngCount) {
            std::copy_backward(r + posizione - 1, r + mlngCount - 1, r + mlngCount);
        }
        r[posizione - 1] = Record{Item, Key};
    }

    /// Removes the record with `Key` and returns its item; error 5 when the key is absent.
    /// The array keeps its length; Clear releases it.
    ItemT Remove(int32_t Key) {
        int32_t posizione = 0;
        if (!FindItem(Key, posizione)) throw ChiaveAssente(Key);
        Record* r = mrecRecords.get();
        const ItemT item = r[posizione - 1].Item;
        if (posizione < mlngCount) std::copy(r + posizione, r + mlngCount, r + posizione - 1);
        --mlngCount;
        return item;
    }

    /// Empties the list and releases its array.
    void Clear() {
        mrecRecords.reset();
        mlngCount = 0;
    }

private:
    struct Record {
        ItemT Item;
        int32_t Key;
    };
    static_assert(!std::is_same_v<ItemT, int32_t> || sizeof(Record) == 8);

    const Record& RecordByIndex(int32_t Index) const {
        if (Index < 1 || Index > mlngCount) throw platform::VqErrore(9, platform::TitoloApplicazione());
        return mrecRecords[Index - 1];
    }

    static platform::VqErrore ChiaveAssente(int32_t Key) {
        return platform::VqErrore(5, platform::TitoloApplicazione(),
                        "There is no item with the key " + std::to_string(Key) + ".");
    }

    /// Binary search for `Key`. When absent, `Posizione` is the insertion point: the index of
    /// the first record with a greater key, or Count + 1.
    bool FindItem(int32_t Key, int32_t& Posizione) const {
        int32_t lo = 1;
        int32_t hi = mlngCount;
        if (mlngCount < 1) {
            Posizione = 1;
            return false;
        }
        for (;;) {
            // The midpoint rounded half to even, so that the same records are read as before.
            const int64_t somma = int64_t{lo} + hi;
            int32_t mid = static_cast<int32_t>(somma / 2);
            if (somma % 2 != 0 && mid % 2 != 0) ++mid;
            const int32_t k = mrecRecords[mid - 1].Key;
            if (k == Key) {
                Posizione = mid;
                return true;
            }
            if (k < Key) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
            if (lo > hi) {
                Posizione = std::max(lo, mid);
                return false;
            }
        }
    }

    std::unique_ptr<Record[]> mrecRecords;
    int32_t mlngCount = 0;
};

}  // namespace support
