#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Numbers and dates as the run-time turns them into text and back, by the system's regional
// rules: the conversions behind VqFileIni's typed reads and writes.
namespace support {

/// The run-time's Date: days since the zero date, 30 December 1899 00:00:00. The fraction is
/// the time of day; before the zero date the value is negative and its fraction still counts
/// forward from midnight (-1.25 is 29 December 1899 06:00), as the run-time stores it.
struct VqData {
    double Valore = 0;

    struct Parti {
        int Anno = 1899, Mese = 12, Giorno = 30, Ora = 0, Minuto = 0, Secondo = 0;
    };

    /// The date of a valid calendar day and time (years 100 to 9999, hours 0 to 23).
    static VqData DaParti(const Parti& parti);
    /// Day and time of the date, rounded to the nearest second.
    Parti Scomponi() const;

    friend bool operator==(const VqData&, const VqData&) = default;
};

/// The regional rules that the conversions follow.
struct Regionali {
    std::string decimale = ".";
    /// Empty when the locale groups no digits.
    std::string gruppo;
    /// Day, month and year ('d', 'm', 'y') in the order of the short date.
    std::array<char, 3> ordine{'d', 'm', 'y'};
    char separatoreData = '/';
    std::string am = "AM", pm = "PM";
};

/// The rules of the process locale: LC_NUMERIC decimal and group separators, LC_TIME order of
/// the short date, its separator and the AM/PM words. What the locale leaves out keeps the
/// defaults above.
Regionali RegoleDelProcesso();

/// The run-time's numeric test, limited to what a user writes: blanks around, a sign, digits
/// with the group separators, the decimal separator and an exponent. nullopt for anything
/// else, and for a value out of the range of a double.
std::optional<double> NumeroRegionale(std::string_view testo, const Regionali& regole);

/// The run-time's text of a number: 15 significant digits, the decimal separator, "E" before
/// an exponent, never "-0".
std::string TestoNumero(double valore, const Regionali& regole);

/// A date in the run-time's leniency for what a user types: a day in the rules' order (or
/// year first) with their separator, "/" or "-"; a time with ":" or "."; AM/PM; either part
/// alone (a time alone falls on the zero date). Text in the pattern of TestoModello is always
/// day first, so what it wrote reads back in every locale. nullopt when the text is no date or
/// names a day or time that does not exist.
std::optional<VqData> DataRegionale(std::string_view testo, const Regionali& regole);

/// "dd/mm/yyyy hh.nn.ss", the date separator of the rules standing for the slashes.
std::string TestoModello(VqData data, const Regionali& regole);

/// The run-time's short date-and-time text: the day in the rules' order (left out on the zero
/// day), then the time with ":" (left out at midnight, unless the day is left out too).
std::string TestoBreve(VqData data, const Regionali& regole);

}  // namespace support
