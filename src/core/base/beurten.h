#pragma once
// Changes to one store, one after another in the order they were asked for. A store that shows a
// change only once it is on disk builds the new state, waits for the write and then takes it: two
// such changes at once both build on the state before either, and the later one drops the earlier
// (two chains added within one write's time, and only the second was kept). A change waits for
// its turn first (`auto beurt = co_await _beurten.wacht();`), builds on the state the one before
// it left, and holds the turn until its Beurt goes.
//
// The turn passes on through a future, so a waiting change resumes on a later turn of the event
// loop; it checks its store (a QPointer) after the wait, as after any other.

#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>

namespace qm {

class Beurten {
    struct Staat {
        bool bezet = false;
        std::deque<std::shared_ptr<QPromise<void>>> wachtend;
    };

public:
    // Held while a change runs; the next one in line gets the turn when it goes.
    class Beurt {
    public:
        Beurt() = default;
        explicit Beurt(std::shared_ptr<Staat> staat) : _staat(std::move(staat)) {}
        Beurt(Beurt &&other) noexcept = default;
        Beurt &operator=(Beurt &&other) noexcept;
        Beurt(const Beurt &) = delete;
        Beurt &operator=(const Beurt &) = delete;
        ~Beurt() { geefDoor(); }
        // Ends the turn before the Beurt goes.
        void geefDoor();

    private:
        std::shared_ptr<Staat> _staat;
    };

    // Ends once every change asked for before has ended.
    QCoro::Task<Beurt> wacht();
    // A change holds the turn or waits for it.
    bool bezet() const { return _staat->bezet; }

private:
    std::shared_ptr<Staat> _staat = std::make_shared<Staat>();
};

} // namespace qm
