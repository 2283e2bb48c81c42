#pragma once
// The settings file's text: the writer of the ini form QSettings reads, and the store's own reader
// of it, line by line. They belong together: whatever iniText() writes, readIniText() reads back
// whole and unchanged, and so does QSettings (the file is also read by QSettings, as every
// earlier build of the application wrote and read it).
//
// Entries are keyed as QSettings keys them: "group/key" for a key under the heading [group], a
// plain key for one under [General]. Values are texts, lists of at least two texts, byte arrays
// ("@ByteArray(...)"), the invalid value ("@Invalid()"), or, for what QSettings reads as a type
// of its own ("@Rect(...)", "@Variant(...)"), the value's text as it stood, written back as it
// stood (IniRawValue).
//
// The reader takes each line alone, as it stands: a line that runs on into the next for QSettings
// (an open quote, a backslash at its end), a line without its "=", a value that goes on after its
// closing quote (but for the empty pair of quotes that closed a \x escape in earlier builds'
// files), a comment, a heading with more after it, or a key that QSettings lists but gives no
// value for (empty, or with a "/" at an end or twice) does not read, and is not taken.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qm {

// A value kept as its text in the file, because QSettings reads it as a type the store does not.
struct IniRawValue {
    QByteArray text;
    bool operator==(const IniRawValue &) const = default;
};

using IniEntries = std::map<QString, QVariant>;

// A key QSettings gives the value of once it is written: not empty, no "/" at either end, none
// twice in a row. No other key can stand in the file.
bool iniKeyReads(QStringView key);

// The file's text: keys with no "/" under [General], which always opens it, the others under the
// heading of their first part. Every key must read (iniKeyReads).
QByteArray iniText(const IniEntries &entries);

struct IniReading {
    // Every line that reads, each alone, under its heading; a key on two lines takes the later
    // one, as QSettings does.
    IniEntries entries;
    // The lines that did not read, as they stand in the file (numbers from 1).
    std::vector<std::pair<int, QByteArray>> unread;
    // The first reason the text does not read whole, naming its line; none when every line read
    // as it stands and no key is there twice. (Whether QSettings reads the same is the caller's
    // check: it needs the file.)
    std::optional<QString> damage;
};

// Reads the file's text line by line. A UTF-8 byte order mark at its start is skipped, as
// QSettings skips it. Lines under a heading that does not read are not taken, but for one case:
// a file of the store opens with its [General] heading, so when no heading of the file reads as
// that one and the file opens with a heading under which a value of the store's own stands
// (`own`), or that does not read, that heading is [General] damaged: its lines are taken as
// top-level keys, and the text does not read whole.
IniReading readIniText(const QByteArray &bytes, const std::function<bool(const QVariant &)> &own = {});

} // namespace qm

Q_DECLARE_METATYPE(qm::IniRawValue)
