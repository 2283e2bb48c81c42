// The settings file's text, the writer and the line reader as a pair: any bytes read as a file
// (an answer, never a crash), and what the reader took written back and read again unchanged; the
// input's texts as keys and values, written, then read back whole and unchanged. A difference is
// the finding.

#include "fuzz_help.h"

#include "platform/ini_text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};

    // The input as a file (the store's own entries are tagged texts).
    const auto own = [](const QVariant &value) { return value.toString().startsWith(QLatin1String("text:")); };
    const IniReading read = readIniText(in.qbytes(), own);
    const IniReading again = readIniText(iniText(read.entries), own);
    if (again.damage || !again.unread.empty() || !(again.entries == read.entries))
        std::abort();

    // The input as texts of UTF-16 units (any unit, a lone surrogate too), parted by U+FFFF: a
    // key, then its value; the whole input once more as bytes.
    IniEntries entries;
    QString field;
    std::optional<QString> key;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (unit != 0xFFFF) {
            field += QChar(unit);
            continue;
        }
        if (!key) {
            key = field;
        } else {
            if (iniKeyReads(*key))
                entries.insert_or_assign(*key, QVariant(field));
            key.reset();
        }
        field.clear();
    }
    entries.insert_or_assign(QStringLiteral("bytes"), QVariant(in.qbytes()));
    const IniReading back = readIniText(iniText(entries), own);
    if (back.damage || !back.unread.empty() || !(back.entries == entries))
        std::abort();
    return 0;
}
