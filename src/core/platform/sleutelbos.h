#pragma once
// Sleutelbos: the desktop's credential store, for a secret that must be readable at start without
// the wallet's password (the device pass of the onion route). On Linux it is the user's keyring
// through the Secret Service, reached with QtKeychain; there is never a fall-back to a plain file.
// Where no store answers (no session bus, no keyring), beschikbaar() is false and the caller keeps
// the secret its own protected way. A store that is there but silent (a hung daemon, a keyring
// locked behind a dialog nobody sees) is not one that is absent: what it holds may still be in it.
//
// Every call is an asynchronous step: the store is awaited on the one event loop, never in an event
// loop of its own (the view may drop whatever asked meanwhile). A store that is absent, or that does
// not answer within `wachtTijd`, is asked once per process: from then on it counts as absent
// without being asked again.
//
// Callers reach it only through Sleutelbos::current(), so tests put another store in place with
// Sleutelbos::Override.

#include <QString>
#include <QCoroTask>

#include <chrono>
#include <optional>

namespace qm {

// What became of a name that was asked to go.
enum class Wissen {
    // Nothing is under it: the store said so, or there is no store that could hold it.
    weg,
    // The store answered and kept it.
    gehouden,
    // A store is there and did not answer: whatever it held under the name, it may still hold.
    zonderAntwoord,
};

class Sleutelbos {
public:
    virtual ~Sleutelbos() = default;

    // True when a credential store answers (asked once per process; see above).
    virtual QCoro::Task<bool> beschikbaar() = 0;
    // The secret stored under the name; none when there is none or no store answers.
    virtual QCoro::Task<std::optional<QString>> lees(QString naam) = 0;
    // Stores the secret under the name; false when it could not be stored.
    virtual QCoro::Task<bool> schrijf(QString naam, QString waarde) = 0;
    // Removes the name (see Wissen).
    virtual QCoro::Task<Wissen> wis(QString naam) = 0;
    // How many times the store was asked whether it is there (tests).
    virtual int peilingen() const { return 0; }
    // Forgets the verdict, so that the next call asks again (tests that start a keyring).
    virtual void _opnieuw() {}

    // How long one answer may take before the store counts as absent (tests shorten it).
    static inline std::chrono::milliseconds wachtTijd{5000};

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
    QCoro::Task<bool> beschikbaar() override { co_return false; }
    QCoro::Task<std::optional<QString>> lees(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> schrijf(QString, QString) override { co_return false; }
    QCoro::Task<Wissen> wis(QString) override { co_return Wissen::weg; }
};

} // namespace qm
