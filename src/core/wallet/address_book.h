#pragma once
// The user's names for addresses, so that history rows and send forms show a name instead of an
// address. Keyed by the wire form ("0x" + 40 lower-case hex digits), so every accepted form of an
// address (either case, "qmk1…") finds the same name. Stored whole as a JSON object text under
// "quenmark_address_book".

#include "base/beurten.h"

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <map>
#include <optional>

namespace qm {

class AddressBook : public QObject {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("quenmark_address_book");

    explicit AddressBook(QObject *parent = nullptr);
    ~AddressBook() override;

    // Reads the stored map. A stored text that is not a JSON object of texts is ignored (the book
    // starts empty). Always notifies.
    QCoro::Task<> load();

    // The name of the address, or none (also for a text that is no address).
    std::optional<QString> nameFor(const QString &address) const;
    // The name, else the short form of the address.
    QString label(const QString &address) const;
    // Names the address (the name trimmed), or removes its name when the trimmed name is empty;
    // stores the whole map and notifies. A text that is no address raises AddressFormatException
    // and changes nothing; so does a store that refuses ("this device could not keep the name: "
    // and the reason).
    QCoro::Task<> setName(QString address, QString name);

    // Wire address -> name.
    const std::map<QString, QString> &names() const { return _names; }

signals:
    void changed();

private:
    std::map<QString, QString> _names;
    // Names set one after another, each on the map the one before left.
    Beurten _beurten;
};

} // namespace qm
