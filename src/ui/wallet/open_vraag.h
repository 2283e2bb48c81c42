#pragma once
// A yes/no question a step waits on (a confirmation, a prompt): the step that asked co_awaits it,
// the dialog's answer or the asking object's end resumes it. Held by shared pointer, it lives on in
// the waiting step when the object that asked is gone.

#include <coroutine>
#include <optional>
#include <utility>

namespace qm {

class OpenVraag {
public:
    // What a step co_awaits: it only points at its question, so a copy of it made by the compiler
    // (GCC 12 copies awaiters) still waits on the same answer.
    struct Wacht {
        OpenVraag *vraag;
        bool await_ready() const noexcept { return vraag->_antwoord.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { vraag->_wacht = h; }
        bool await_resume() const noexcept { return vraag->_antwoord.value_or(false); }
    };

    OpenVraag() = default;
    OpenVraag(const OpenVraag &) = delete;
    OpenVraag &operator=(const OpenVraag &) = delete;

    Wacht wacht() { return Wacht{this}; }
    // The first answer counts; the waiting step runs on at once.
    void geef(bool antwoord)
    {
        if (_antwoord)
            return;
        _antwoord = antwoord;
        if (std::coroutine_handle<> wacht = std::exchange(_wacht, {}))
            wacht.resume();
    }

private:
    std::optional<bool> _antwoord;
    std::coroutine_handle<> _wacht;
};

} // namespace qm
