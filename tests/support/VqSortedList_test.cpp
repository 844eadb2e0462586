/*
 * Checks VqSortedList, a list held in ascending key order and read by positions that start at 1,
 * by comparing its content with an expected sequence. Leggi copies a list into (key, item) pairs,
 * so one comparison covers order, count and both positional accessors. Fixed cases cover ordering,
 * removal, clearing, errors and pointer items, and a long pseudo-random run follows a std::map
 * step by step. Errors are expected as platform::VqErrore, and a failed call must leave the list
 * as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/VqSortedList.h"

namespace support {
namespace {

using Contenuto = std::vector<std::pair<int32_t, int32_t>>;  // (key, item) in list order

// Positions run from 1 to Count() inclusive, so an empty list gives an empty vector without
// touching an accessor. The pairs come out as (key, item), the reverse of the argument order of
// Add(item, key).
Contenuto Leggi(const VqSortedList<>& lista) {
    Contenuto contenuto;
    for (int32_t i = 1; i <= lista.Count(); ++i) {
        contenuto.emplace_back(lista.KeyByIndex(i), lista.ItemByIndex(i));
    }
    return contenuto;
}

TEST(VqSortedList, KeepsRecordsInSignedKeyOrder) {
    VqSortedList<> lista;
    EXPECT_EQ(lista.Count(), 0);
    // Add takes the item first and the key second: Add(3, 30) reads back as the pair {30, 3}.
    lista.Add(3, 30);
    lista.Add(1, 10);
    lista.Add(2, 20);
    EXPECT_EQ(Leggi(lista), (Contenuto{{10, 1}, {20, 2}, {30, 3}}));

    VqSortedList<> segni;
    // The same item goes in under five keys, so keys must be unique but items need not be. The
    // sorted order is INT32_MIN, -5, 0, 5, INT32_MAX. An unsigned comparison would put the
    // negatives last, and comparing by subtraction would overflow at the extremes.
    for (int32_t key : {5, -5, INT32_MAX, 0, INT32_MIN}) segni.Add(7, key);
    EXPECT_EQ(segni.KeyByIndex(1), INT32_MIN);
    EXPECT_EQ(segni.KeyByIndex(2), -5);
    EXPECT_EQ(segni.KeyByIndex(3), 0);
    EXPECT_EQ(segni.KeyByIndex(5), INT32_MAX);
}

TEST(VqSortedList, RemoveReturnsTheItemAndClosesTheGap) {
    VqSortedList<> lista;
    lista.Add(100, 1);
    lista.Add(200, 2);
    lista.Add(300, 3);
    EXPECT_EQ(lista.Remove(2), 200);
    EXPECT_EQ(lista.Count(), 2);
    // Key 3 stood at position 3 and moves down to 2 once key 2 is gone.
    EXPECT_EQ(lista.KeyByIndex(2), 3);
    // The array still has three slots; the stale one is out of reach.
    EXPECT_THROW(lista.ItemByIndex(3), platform::VqErrore);
    EXPECT_EQ(lista.ItemByKey(3), 300);
    EXPECT_THROW(lista.ItemByKey(2), platform::VqErrore);

    // Insertion after removals reuses nothing stale.
    lista.Add(250, 2);
    // Key 2 went in between two neighbours and key 4 goes in at the end, so both kinds of
    // insertion are tried after a removal.
    lista.Add(400, 4);
    EXPECT_EQ(Leggi(lista), (Contenuto{{1, 100}, {2, 250}, {3, 300}, {4, 400}}));
}

TEST(VqSortedList, ClearThenAddWorksAsOnANewList) {
    VqSortedList<> lista;
    lista.Add(1, 1);
    lista.Add(2, 2);
    lista.Clear();
    EXPECT_EQ(lista.Count(), 0);
    EXPECT_THROW(lista.KeyByIndex(1), platform::VqErrore);
    // Key 2 comes before key 1, so the second Add must insert at the front of a list that was
    // cleared.
    lista.Add(9, 2);
    lista.Add(8, 1);
    EXPECT_EQ(Leggi(lista), (Contenuto{{1, 8}, {2, 9}}));
    lista.Clear();
    // The second call clears a list that is already empty, which must not raise an error.
    lista.Clear();
    EXPECT_EQ(lista.Count(), 0);
}

// Every insertion point (front, middle, end, between neighbours) and every removal position,
// checked against a std::map after each step.
TEST(VqSortedList, MatchesAnOrderedMapOverMixedInsertionsAndRemovals) {
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failing step can be reproduced.
    std::mt19937 casuale(20240611);
    // Only 121 keys are possible over 2000 steps, so duplicate additions and removals of present
    // keys both come up often.
    std::uniform_int_distribution<int32_t> chiavi(-60, 60);
    VqSortedList<> lista;
    std::map<int32_t, int32_t> atteso;
    for (int passo = 0; passo < 2000; ++passo) {
        const int32_t key = chiavi(casuale);
        // The step number is unique, so an item left over from an earlier use of the same key
        // would show as a difference.
        const int32_t item = passo;
        // About two steps in three try to add, which keeps the list well filled for the removals.
        if (casuale() % 3 != 0) {
            if (atteso.count(key) != 0) {
                EXPECT_THROW(lista.Add(item, key), platform::VqErrore);
            } else {
                lista.Add(item, key);
                atteso.emplace(key, item);
            }
        } else if (atteso.count(key) != 0) {
            EXPECT_EQ(lista.Remove(key), atteso.at(key));
            atteso.erase(key);
        } else {
            EXPECT_THROW(lista.Remove(key), platform::VqErrore);
        }
        // std::map iterates in ascending key order, so its range converts directly into the
        // expected sequence. ASSERT stops at the first difference, because later steps would only
        // repeat it.
        ASSERT_EQ(Leggi(lista), Contenuto(atteso.begin(), atteso.end())) << "step " << passo;
    }
    for (const auto& [key, item] : atteso) EXPECT_EQ(lista.ItemByKey(key), item);
}

TEST(VqSortedList, ErrorsCarryNumberSourceAndDescriptionAndChangeNothing) {
    // One failing call: prima is both the content loaded beforehand and the content expected
    // afterwards.
    struct Caso {
        const char* nome;
        Contenuto prima;
        std::function<void(VqSortedList<>&)> operazione;
        int32_t numero;
        std::string descrizione;
    };
    const Contenuto tre{{10, 1}, {20, 2}, {30, 3}};
    // Errors 457 and 9 carry the platform's standard text, while error 5 is expected with a text
    // that names the missing key.
    const std::string duplicata = platform::DescrizioneStandard(457);
    const std::string fuoriIntervallo = platform::DescrizioneStandard(9);
    const std::vector<Caso> casi = {
        {"ItemByIndex(1) on an empty list", {}, [](auto& l) { l.ItemByIndex(1); }, 9,
         fuoriIntervallo},
        {"KeyByIndex(1) on an empty list", {}, [](auto& l) { l.KeyByIndex(1); }, 9,
         fuoriIntervallo},
        {"Remove(7) on an empty list", {}, [](auto& l) { l.Remove(7); }, 5,
         "There is no item with the key 7."},
        {"ItemByKey(-3) on an empty list", {}, [](auto& l) { l.ItemByKey(-3); }, 5,
         "There is no item with the key -3."},
        {"ItemByIndex(Count + 1)", tre, [](auto& l) { l.ItemByIndex(4); }, 9, fuoriIntervallo},
        {"ItemByIndex(0)", tre, [](auto& l) { l.ItemByIndex(0); }, 9, fuoriIntervallo},
        {"KeyByIndex(-1)", tre, [](auto& l) { l.KeyByIndex(-1); }, 9, fuoriIntervallo},
        {"KeyByIndex(INT32_MIN)", tre, [](auto& l) { l.KeyByIndex(INT32_MIN); }, 9,
         fuoriIntervallo},
        {"ItemByIndex(INT32_MAX)", tre, [](auto& l) { l.ItemByIndex(INT32_MAX); }, 9,
         fuoriIntervallo},
        {"Add of a key present in the middle", tre, [](auto& l) { l.Add(99, 20); }, 457,
         duplicata},
        {"Add of the first key", tre, [](auto& l) { l.Add(99, 10); }, 457, duplicata},
        {"Add of the last key", tre, [](auto& l) { l.Add(99, 30); }, 457, duplicata},
        {"Remove of a key between two present", tre, [](auto& l) { l.Remove(15); }, 5,
         "There is no item with the key 15."},
        {"Remove of a key below all", tre, [](auto& l) { l.Remove(INT32_MIN); }, 5,
         "There is no item with the key -2147483648."},
        {"ItemByKey of a key above all", tre, [](auto& l) { l.ItemByKey(INT32_MAX); }, 5,
         "There is no item with the key 2147483647."},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        VqSortedList<> lista;
        for (const auto& [key, item] : caso.prima) lista.Add(item, key);
        try {
            caso.operazione(lista);
            // This records the failure and carries on, so the content comparison after the try
            // block still runs.
            ADD_FAILURE() << "no error raised";
        } catch (const platform::VqErrore& errore) {
            EXPECT_EQ(errore.Numero(), caso.numero);
            EXPECT_EQ(errore.Sorgente(), platform::TitoloApplicazione());
            EXPECT_EQ(errore.Descrizione(), caso.descrizione);
        }
        EXPECT_EQ(Leggi(lista), caso.prima);
    }
}

// The item type is a template parameter. On a 64-bit platform an int* is wider than the int32_t
// key, so storing it in 32 bits would cut the address. The test reads the pointers back by key, by
// position and through Remove.
TEST(VqSortedList, APointerItemKeepsTheFullAddress) {
    int primo = 0;
    int secondo = 0;
    VqSortedList<int*> lista;
    lista.Add(&secondo, 2);
    lista.Add(&primo, 1);
    EXPECT_EQ(lista.ItemByKey(1), &primo);
    EXPECT_EQ(lista.ItemByIndex(2), &secondo);
    EXPECT_EQ(lista.Remove(2), &secondo);
}

}  // namespace
}  // namespace support
