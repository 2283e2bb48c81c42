#pragma once
// A question a step waits on (a confirmation, a prompt, a choice in a sheet): the step that asked
// co_awaits it, the dialog's answer or the asking object's end resumes it. Held by shared pointer,
// it lives on in the waiting step when the object that asked is gone.

#include <coroutine>
#include <optional>
#include <utility>

namespace qm {

// The answer is a T; a question that ends unanswered gives T{} (false, an empty key).
template <typename T>
class OpenAntwoord {
public:
    // What a step co_awaits: it only points at its question, so a copy of it made by the compiler
    // (GCC 12 copies awaiters) still waits on the same answer.
    struct Wacht {
        OpenAntwoord *vraag;
        bool await_ready() const noexcept { return vraag->_antwoord.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { vraag->_wacht = h; }
        T await_resume() const { return vraag->_antwoord.value_or(T{}); }
    };

    OpenAntwoord() = default;
    OpenAntwoord(const OpenAntwoord &) = delete;
    OpenAntwoord &operator=(const OpenAntwoord &) = delete;

    Wacht wacht() { return Wacht{this}; }
    // The first answer counts; the waiting step runs on at once.
    void geef(T antwoord)
    {
        if (_antwoord)
            return;
        _antwoord = std::move(antwoord);
        if (std::coroutine_handle<> wacht = std::exchange(_wacht, {}))
            wacht.resume();
    }

private:
    std::optional<T> _antwoord;
    std::coroutine_handle<> _wacht;
};

// A yes/no question.
class OpenVraag : public OpenAntwoord<bool> {};

} // namespace qm
