#pragma once
// The one error base of the system: every error a user may see carries exactly one text, and
// what() is that text. Screens show it through displayText(), which drops a leading "Exception: ".

#include <QString>
#include <exception>
#include <string>

namespace qm {

class Error : public std::exception {
public:
    explicit Error(QString text) : _text(std::move(text)), _utf8(_text.toStdString()) {}
    const char *what() const noexcept override { return _utf8.c_str(); }
    const QString &text() const noexcept { return _text; }

private:
    QString _text;
    std::string _utf8;
};

// Declares an error type of one text that is an Error (VaultException, ChainRpcError, ...).
#define QM_DECLARE_ERROR(Name)                   \
    class Name : public ::qm::Error {            \
    public:                                      \
        using ::qm::Error::Error;                \
    }

// A request that did not finish in its own time.
QM_DECLARE_ERROR(TimeoutError);

// An argument a function refuses before doing anything (a bad node path, a line break in a header).
QM_DECLARE_ERROR(ArgumentError);

// The text a screen shows for an error: only a *leading* "Exception: " goes, so an inner
// "FormatException: ..." stays as it is.
QString displayText(const QString &text);
QString displayText(const std::exception &error);

} // namespace qm
