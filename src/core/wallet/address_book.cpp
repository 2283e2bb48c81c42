/*
 * Keeps the names in a map in memory and mirrors it whole into one preferences text. load fills
 * the map from that text. Lookups turn the given address into its wire form first and read only
 * memory. setName works on a copy of the map, writes that copy out, and puts it in place only once
 * the write has succeeded.
 */
#include "wallet/address_book.h"

#include "base/json_grens.h"
#include "crypto/qm_address.h"
#include "platform/preferences.h"

#include <QCoroFuture>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <exception>

namespace qm {

AddressBook::AddressBook(QObject *parent) : QObject(parent) {}

AddressBook::~AddressBook() = default;

QCoro::Task<> AddressBook::load()
{
    try {
        const std::optional<QString> stored = Preferences::current().getString(kKey);
        if (stored) {
            // Cleared before parsing, so a malformed text gives an empty book and not the names of
            // an earlier load. With nothing stored the map stays as it is.
            _names.clear();
            const auto document = leesJsonBegrensd<nlohmann::json>(stored->toStdString());
            if (document.is_object()) {
                // Collected aside because one value that is not text rejects the whole document:
                // with one name "Ann" and one number 5, not even "Ann" is taken.
                std::map<QString, QString> names;
                bool allTexts = true;
                for (const auto &[key, value] : document.items()) {
                    if (!value.is_string()) {
                        allTexts = false;
                        break;
                    }
                    names[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
                }
                if (allTexts)
                    _names = std::move(names);
            }
        }
    } catch (const std::exception &) {
        // An unreadable store leaves the book empty.
    }
    emit changed();
    co_return;
}

std::optional<QString> AddressBook::nameFor(const QString &address) const
{
    QString wire;
    try {
        wire = toWireAddress(address);
    } catch (const AddressFormatException &) {
        return std::nullopt;
    }
    const auto found = _names.find(wire);
    if (found == _names.end())
        return std::nullopt;
    return found->second;
}

QString AddressBook::label(const QString &address) const
{
    if (auto name = nameFor(address))
        return *name;
    return shortAddress(address);
}

QCoro::Task<> AddressBook::setName(QString address, QString name)
{
    // Converted before waiting for a turn, so a text that is no address raises without queueing.
    const QString wire = toWireAddress(address);
    const QString trimmed = name.trimmed();
    QPointer<AddressBook> self(this);
    // Without the turn two overlapping calls would copy the same map, and the later write would
    // drop the earlier name.
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    std::map<QString, QString> names = _names;
    if (trimmed.isEmpty())
        names.erase(wire);
    else
        names[wire] = trimmed;
    nlohmann::json document = nlohmann::json::object();
    for (const auto &[key, value] : names)
        document[key.toStdString()] = value.toStdString();
    // Stored first, so that a store that refuses leaves the book as it was.
    QFuture<void> writing = Preferences::current().setString(
        kKey, QString::fromStdString(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    try {
        co_await writing;
    } catch (const PreferencesError &error) {
        throw Error(QStringLiteral("this device could not keep the name: ") + error.text());
    }
    // The book may be gone by now; the name is stored all the same, and only the update in memory
    // is skipped.
    if (!self)
        co_return;
    _names = std::move(names);
    emit changed();
}

} // namespace qm
