#pragma once
// Sleutelbos: the desktop's credential store, for a secret that must be readable at start without
// the wallet's password (the device pass of the onion route). On Linux it is the user's keyring
// through the Secret Service, reached with QtKeychain; there is never a fall-back to a plain file.
// Where no store answers (no session bus, no keyring), beschikbaar() is false and the caller keeps
// the secret its own protected way.
//
// Callers reach it only through Sleutelbos::current(), so tests put another store in place with
// Sleutelbos::Override.

#include <QString>

#include <optional>

namespace qm {

class Sleutelbos {
public:
    virtual ~Sleutelbos() = default;

    // True when a credential store answers now (asked once per process and kept while it answers).
    virtual bool beschikbaar() = 0;
    // The secret stored under the name; none when there is none or no store answers.
    virtual std::optional<QString> lees(const QString &naam) = 0;
    // Stores the secret under the name; false when it could not be stored.
    virtual bool schrijf(const QString &naam, const QString &waarde) = 0;
    // Removes the name; true also when there was nothing under it.
    virtual bool wis(const QString &naam) = 0;

    // The platform's store unless overridden.
    static Sleutelbos &current();
    // The desktop's keyring through QtKeychain, under the service name "quenmark".
    static Sleutelbos &platform();

    class Override {
    public:
        explicit Override(Sleutelbos &store);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Sleutelbos *_previous;
    };
};

// A system without a credential store: never available, nothing read or stored.
class GeenSleutelbos final : public Sleutelbos {
public:
    bool beschikbaar() override { return false; }
    std::optional<QString> lees(const QString &) override { return std::nullopt; }
    bool schrijf(const QString &, const QString &) override { return false; }
    bool wis(const QString &) override { return true; }
};

} // namespace qm
