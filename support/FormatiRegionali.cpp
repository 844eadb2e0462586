/*
 * Converts numbers and dates between text and values under a set of regional rules that are read
 * from the process locale and then passed in by the caller. Readers return nullopt instead of a
 * partial result. Date text is split into words, the words fill one set of calendar parts, and
 * only after a range check do the parts become a day number; writers go the other way, from day
 * number to parts to text. The day arithmetic runs on whole days counted from 30 December 1899,
 * shifted to and from the Unix day count.
 */
#include "support/FormatiRegionali.h"

#include "platform/Text.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace support {

namespace {

namespace Text = platform::Text;

constexpr int64_t kSecondiGiorno = 86400;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kGiornoZeroUnix = -25569;

// Reads the order of day, month and year and the separator from the locale's date format.
void LeggiFormatoData(std::string_view formato, Regionali& regole) {
    std::string campi;
    char separatore = 0;
    for (size_t i = 0; i < formato.size(); ++i) {
        if (formato[i] != '%') {
            // Only a plain punctuation mark can stand between the numbers of a date.
            const auto c = static_cast<unsigned char>(formato[i]);
            // Only the first mark after a field counts, so "%d/%m/%Y" gives the order dmy and '/'.
            // Marks before the first field are skipped, and so are non-ASCII bytes, since the
            // separator is a single char.
            if (!separatore && !campi.empty() && c < 0x80 && std::ispunct(c)) separatore = formato[i];
            continue;
        }
        // Steps over the '%' and then over flags and modifiers, so that "%-d" and "%Ey" count as
        // plain d and y. A format ending in '%' stops the scan.
        ++i;
        while (i < formato.size() && std::string_view("-_0^#EO").find(formato[i]) != std::string_view::npos) ++i;
        if (i >= formato.size()) break;
        switch (formato[i]) {
            case 'd': case 'e': campi += 'd'; break;
            case 'm': campi += 'm'; break;
            case 'y': case 'Y': campi += 'y'; break;
            // %D and %F each stand for a whole date, so they replace whatever was collected
            // before.
            case 'D': campi = "mdy"; separatore = '/'; break;
            case 'F': campi = "ymd"; separatore = '-'; break;
            default: break;
        }
    }
    // Three letters with d, m and y all present means each occurs exactly once. Anything else,
    // such as a format with a month name, leaves the order already in the rules.
    if (campi.size() == 3 && campi.find('d') != std::string::npos &&
        campi.find('m') != std::string::npos && campi.find('y') != std::string::npos) {
        regole.ordine = {campi[0], campi[1], campi[2]};
    }
    if (separatore) regole.separatoreData = separatore;
}

bool Cifra(char c) { return c >= '0' && c <= '9'; }

bool Consuma(std::string_view& testo, std::string_view parola) {
    // An empty word never matches; a true here without consuming anything would keep the digit
    // loop of NumeroRegionale running forever when the locale has no group separator.
    if (parola.empty() || testo.substr(0, parola.size()) != parola) return false;
    testo.remove_prefix(parola.size());
    return true;
}

int64_t GiorniDaCivile(int64_t anno, int64_t mese, int64_t giorno) {
    // Years are counted from March, so that the leap day falls at the end of the year and the
    // month lengths follow one formula. January and February therefore belong to the year before.
    // An era is 400 years, always 146097 days. For 30 December 1899: era 4, year 299 of the era,
    // day 304 of the year, which ends as day 0.
    anno -= mese <= 2;
    const int64_t era = (anno >= 0 ? anno : anno - 399) / 400;
    const int64_t annoEra = anno - era * 400;
    const int64_t giornoAnno = (153 * (mese + (mese > 2 ? -3 : 9)) + 2) / 5 + giorno - 1;
    const int64_t giornoEra = annoEra * 365 + annoEra / 4 - annoEra / 100 + giornoAnno;
    return era * 146097 + giornoEra - 719468 - kGiornoZeroUnix;
}

void CivileDaGiorni(int64_t giorni, int& anno, int& mese, int& giorno) {
    const int64_t z = giorni + kGiornoZeroUnix + 719468;
    // Rounds down for days before the era origin too, so giornoEra stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t giornoEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps the final day of an era
    // in year 399 instead of opening a year 400.
    const int64_t annoEra = (giornoEra - giornoEra / 1460 + giornoEra / 36524 - giornoEra / 146096) / 365;
    const int64_t giornoAnno = giornoEra - (365 * annoEra + annoEra / 4 - annoEra / 100);
    const int64_t mp = (5 * giornoAnno + 2) / 153;
    giorno = static_cast<int>(giornoAnno - (153 * mp + 2) / 5 + 1);
    mese = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Gives January and February back to the calendar year that GiorniDaCivile took them from.
    anno = static_cast<int>(annoEra + era * 400 + (mese <= 2));
}

int GiorniDelMese(int anno, int mese) {
    // mese must be 1 to 12, as it indexes the table unchecked. February has 28 days in 1900 and 29
    // in 2000.
    static constexpr std::array<int, 12> giorni{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bisestile = (anno % 4 == 0 && anno % 100 != 0) || anno % 400 == 0;
    return mese == 2 && bisestile ? 29 : giorni[static_cast<size_t>(mese - 1)];
}

bool PartiValide(const VqData::Parti& p) {
    // The month is tested before GiorniDelMese is called, and the short circuit keeps a month such
    // as 0 or 13 away from its table.
    return p.Anno >= 100 && p.Anno <= 9999 && p.Mese >= 1 && p.Mese <= 12 && p.Giorno >= 1 &&
           p.Giorno <= GiorniDelMese(p.Anno, p.Mese) && p.Ora >= 0 && p.Ora <= 23 &&
           p.Minuto >= 0 && p.Minuto <= 59 && p.Secondo >= 0 && p.Secondo <= 59;
}

// Splits "12/05/2023" or "10.30" into its pieces, each of 1 to 4 digits.
std::optional<std::vector<std::string_view>> Pezzi(std::string_view testo, char separatore) {
    std::vector<std::string_view> pezzi;
    while (true) {
        const size_t fine = std::min(testo.find(separatore), testo.size());
        const std::string_view pezzo = testo.substr(0, fine);
        // An empty piece refuses doubled, leading and trailing separators, as in "12//2023" or
        // "10.". The limit of four digits also means that Valore cannot overflow on a piece. The
        // pieces are views into the caller's text and live no longer than it does.
        if (pezzo.empty() || pezzo.size() > 4 || !std::all_of(pezzo.begin(), pezzo.end(), Cifra)) {
            return std::nullopt;
        }
        pezzi.push_back(pezzo);
        if (fine == testo.size()) return pezzi;
        testo.remove_prefix(fine + 1);
    }
}

int Valore(std::string_view cifre) {
    int valore = 0;
    for (const char c : cifre) valore = valore * 10 + (c - '0');
    return valore;
}

bool LeggiGiorno(std::string_view testo, char separatore, const std::array<char, 3>& ordine,
                 VqData::Parti& parti) {
    // Only the shape is checked here: 45/13/2023 passes and is refused later by PartiValide.
    const auto pezzi = Pezzi(testo, separatore);
    if (!pezzi || pezzi->size() != 3) return false;
    // A leading year of three or four digits fixes the order whatever the locale says.
    const std::array<char, 3> campi = (*pezzi)[0].size() >= 3 ? std::array<char, 3>{'y', 'm', 'd'} : ordine;
    for (size_t i = 0; i < 3; ++i) {
        const int valore = Valore((*pezzi)[i]);
        if (campi[i] == 'd') parti.Giorno = valore;
        if (campi[i] == 'm') parti.Mese = valore;
        if (campi[i] == 'y') {
            // The run-time's window for two-digit years.
            const bool breve = (*pezzi)[i].size() <= 2;
            // 29 becomes 2029 and 30 becomes 1930. The window depends on the digits written, not
            // on the value, so "0029" stays year 29 and is then out of range.
            parti.Anno = breve ? valore + (valore < 30 ? 2000 : 1900) : valore;
        }
    }
    return true;
}

bool LeggiOra(std::string_view testo, char separatore, VqData::Parti& parti) {
    const auto pezzi = Pezzi(testo, separatore);
    // Hours alone are no time; the seconds may be missing and count as 0.
    if (!pezzi || pezzi->size() < 2 || pezzi->size() > 3) return false;
    for (const std::string_view pezzo : *pezzi) {
        if (pezzo.size() > 2) return false;
    }
    parti.Ora = Valore((*pezzi)[0]);
    parti.Minuto = Valore((*pezzi)[1]);
    parti.Secondo = pezzi->size() == 3 ? Valore((*pezzi)[2]) : 0;
    return true;
}

std::string DueCifre(int valore) {
    std::array<char, 8> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d", valore);
    return buffer.data();
}

std::string QuattroCifre(int valore) {
    std::array<char, 8> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d", valore);
    return buffer.data();
}

}  // namespace

VqData VqData::DaParti(const Parti& parti) {
    const int64_t giorni = GiorniDaCivile(parti.Anno, parti.Mese, parti.Giorno);
    const double ora = (parti.Ora * 3600.0 + parti.Minuto * 60.0 + parti.Secondo) / kSecondiGiorno;
    // Before the zero date the time is subtracted, to push the value away from zero: 29 December
    // 1899 06:00 is day -1 with 0.25, giving -1.25. The parts must already be valid, as nothing is
    // checked here.
    return VqData{giorni >= 0 ? static_cast<double>(giorni) + ora : static_cast<double>(giorni) - ora};
}

VqData::Parti VqData::Scomponi() const {
    const double giorni = std::trunc(Valore);
    const double frazione = std::fabs(Valore - giorni);
    // Puts day and time on one straight line of seconds, where the fraction always adds: -1.25
    // becomes -86400 + 21600 = -64800. A fraction that rounds up to 86400 seconds carries into the
    // next day by itself instead of showing hour 24.
    const int64_t secondi = static_cast<int64_t>(giorni) * kSecondiGiorno +
                            static_cast<int64_t>(std::llround(frazione * kSecondiGiorno));
    // Division rounding down, so that resto is 0 to 86399 for negative values too: -64800 gives
    // day -1 and a rest of 21600, which is 06:00.
    const int64_t giorno = secondi >= 0 ? secondi / kSecondiGiorno : -((-secondi + kSecondiGiorno - 1) / kSecondiGiorno);
    const int64_t resto = secondi - giorno * kSecondiGiorno;
    Parti parti;
    CivileDaGiorni(giorno, parti.Anno, parti.Mese, parti.Giorno);
    parti.Ora = static_cast<int>(resto / 3600);
    parti.Minuto = static_cast<int>(resto / 60 % 60);
    parti.Secondo = static_cast<int>(resto % 60);
    return parti;
}

Regionali RegoleDelProcesso() {
    Regionali regole;
    // Each nl_langinfo result is copied or used up before the next call, which may overwrite it.
    if (const char* radix = nl_langinfo(RADIXCHAR); radix && *radix) regole.decimale = radix;
    if (const char* gruppo = nl_langinfo(THOUSEP)) regole.gruppo = gruppo;
    // With the same text for both, the digit loop of NumeroRegionale would swallow the decimal
    // separator as grouping; the decimal meaning wins.
    if (regole.gruppo == regole.decimale) regole.gruppo.clear();
    if (const char* formato = nl_langinfo(D_FMT)) LeggiFormatoData(formato, regole);
    if (const char* am = nl_langinfo(AM_STR); am && *am) regole.am = am;
    if (const char* pm = nl_langinfo(PM_STR); pm && *pm) regole.pm = pm;
    return regole;
}

std::optional<double> NumeroRegionale(std::string_view testo, const Regionali& regole) {
    testo = Text::Trim(testo);
    // The text is rewritten in the form std::from_chars reads, whatever the locale: with "."
    // grouping and "," as decimal, "1.234,5" becomes "1234.5". A leading '+' is dropped because
    // from_chars does not accept one.
    std::string normale;
    if (!testo.empty() && (testo.front() == '+' || testo.front() == '-')) {
        if (testo.front() == '-') normale += '-';
        testo.remove_prefix(1);
    }
    bool cifre = false;
    // A group separator counts only after a first digit, and its position is not checked: with "."
    // grouping, "1.2.3" reads as 123.
    while (!testo.empty()) {
        if (Cifra(testo.front())) {
            normale += testo.front();
            testo.remove_prefix(1);
            cifre = true;
        } else if (!cifre || !Consuma(testo, regole.gruppo)) {
            break;
        }
    }
    if (Consuma(testo, regole.decimale)) {
        normale += '.';
        while (!testo.empty() && Cifra(testo.front())) {
            normale += testo.front();
            testo.remove_prefix(1);
            cifre = true;
        }
    }
    // Digits on one side of the decimal separator are enough, so ",5" and "5," are numbers and ","
    // alone is not.
    if (!cifre) return std::nullopt;
    if (!testo.empty() && (testo.front() == 'e' || testo.front() == 'E')) {
        normale += 'e';
        testo.remove_prefix(1);
        if (!testo.empty() && (testo.front() == '+' || testo.front() == '-')) {
            normale += testo.front();
            testo.remove_prefix(1);
        }
        // Without this test from_chars would stop before an unfinished exponent; here "1e" is
        // refused at once.
        if (testo.empty() || !Cifra(testo.front())) return std::nullopt;
        while (!testo.empty() && Cifra(testo.front())) {
            normale += testo.front();
            testo.remove_prefix(1);
        }
    }
    if (!testo.empty()) return std::nullopt;
    double valore = 0;
    const char* inizio = normale.data();
    const char* fine = normale.data() + normale.size();
    const auto [fermo, errore] = std::from_chars(inizio, fine, valore);
    if (errore != std::errc() || fermo != fine) return std::nullopt;
    return valore;
}

std::string TestoNumero(double valore, const Regionali& regole) {
    if (valore == 0) valore = 0;  // no "-0"
    std::array<char, 64> buffer{};
    // to_chars ignores the locale and writes '.' and 'e', which the loop below replaces. Fifteen
    // digits hide binary noise: 0.1 + 0.2 comes out as 0.3.
    const auto [fine, errore] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), valore,
                                              std::chars_format::general, 15);
    std::string testo;
    if (errore != std::errc()) return "0";
    for (const char* c = buffer.data(); c != fine; ++c) {
        if (*c == '.') testo += regole.decimale;
        else if (*c == 'e') testo += 'E';
        else testo += *c;
    }
    return testo;
}

std::optional<VqData> DataRegionale(std::string_view testo, const Regionali& regole) {
    std::vector<std::string_view> parole;
    testo = Text::Trim(testo);
    while (!testo.empty()) {
        const size_t fine = std::min(testo.find_first_of(Text::kBlanks), testo.size());
        parole.push_back(testo.substr(0, fine));
        testo = Text::Trim(testo.substr(fine));
    }
    if (parole.empty() || parole.size() > 3) return std::nullopt;

    // Recognises TestoModello's output by its widths, 10 and 8 characters, and by its separators.
    // The lengths are tested first, which makes the fixed indexes valid.
    const bool modello = parole.size() == 2 && parole[0].size() == 10 && parole[1].size() == 8 &&
                         parole[0][2] == regole.separatoreData && parole[0][5] == regole.separatoreData &&
                         parole[1][2] == '.' && parole[1][5] == '.';
    VqData::Parti parti;
    bool giorno = false, ora = false;
    std::optional<bool> pomeriggio;
    for (const std::string_view parola : parole) {
        if (Text::EqualsAsciiNoCase(parola, regole.am) || Text::EqualsAsciiNoCase(parola, "AM")) {
            if (pomeriggio) return std::nullopt;
            pomeriggio = false;
            continue;
        }
        if (Text::EqualsAsciiNoCase(parola, regole.pm) || Text::EqualsAsciiNoCase(parola, "PM")) {
            if (pomeriggio) return std::nullopt;
            pomeriggio = true;
            continue;
        }
        const auto contiene = [&](char c) { return parola.find(c) != std::string_view::npos; };
        char separatore = 0;
        // The rules' own separator is tried first, then the two general ones.
        for (const char c : {regole.separatoreData, '/', '-'}) {
            if (!separatore && contiene(c)) separatore = c;
        }
        // A word is a time if it has a colon, if a day was already read, or if no date separator
        // is in it. With '.' as date separator, "12.05.2023 10.30" works because the first word
        // has set giorno. A day must precede the time: after a time, another such word is refused.
        if (contiene(':') || (giorno || ora || !separatore)) {
            const char separatoreOra = contiene(':') ? ':' : '.';
            if (ora || !LeggiOra(parola, separatoreOra, parti)) return std::nullopt;
            ora = true;
            continue;
        }
        if (!LeggiGiorno(parola, separatore, modello ? std::array<char, 3>{'d', 'm', 'y'} : regole.ordine, parti)) {
            return std::nullopt;
        }
        giorno = true;
    }
    // Refuses text made of an AM or PM word alone.
    if (!giorno && !ora) return std::nullopt;
    if (pomeriggio) {
        if (!ora || parti.Ora < 1 || parti.Ora > 12) return std::nullopt;
        // On the 12-hour clock 12 stands for 0: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
        parti.Ora = parti.Ora % 12 + (*pomeriggio ? 12 : 0);
    }
    // Parts that no word filled keep their defaults, so a time alone passes as 30 December 1899.
    if (!PartiValide(parti)) return std::nullopt;
    return VqData::DaParti(parti);
}

std::string TestoModello(VqData data, const Regionali& regole) {
    const VqData::Parti p = data.Scomponi();
    const std::string s(1, regole.separatoreData);
    // The padding gives the fixed widths by which DataRegionale knows this pattern and reads it
    // day first.
    return DueCifre(p.Giorno) + s + DueCifre(p.Mese) + s + QuattroCifre(p.Anno) + " " +
           DueCifre(p.Ora) + "." + DueCifre(p.Minuto) + "." + DueCifre(p.Secondo);
}

std::string TestoBreve(VqData data, const Regionali& regole) {
    const VqData::Parti p = data.Scomponi();
    const bool giornoZero = p.Anno == 1899 && p.Mese == 12 && p.Giorno == 30;
    const bool mezzanotte = p.Ora == 0 && p.Minuto == 0 && p.Secondo == 0;
    std::string testo;
    if (!giornoZero) {
        for (size_t i = 0; i < 3; ++i) {
            if (i > 0) testo += regole.separatoreData;
            const char campo = regole.ordine[i];
            testo += campo == 'd' ? DueCifre(p.Giorno) : campo == 'm' ? DueCifre(p.Mese) : QuattroCifre(p.Anno);
        }
    }
    // On the zero day the time is written even at midnight, as "00:00:00", so the result is never
    // empty.
    if (giornoZero || !mezzanotte) {
        if (!testo.empty()) testo += ' ';
        testo += DueCifre(p.Ora) + ":" + DueCifre(p.Minuto) + ":" + DueCifre(p.Secondo);
    }
    return testo;
}

}  // namespace support
