#pragma once
// What every fuzz target shares. A target hands its input to the core's parsers of outside input;
// a parser may answer or refuse with one of the system's own errors (qm::Error). Anything else is
// the finding: a crash, a sanitizer report, or another exception, which escapes the target and
// ends the run.

#include "base/error.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::fuzz {

// Runs one parser; its own refusals are answers, every other exception goes on.
template <typename F>
void probeer(F &&parser)
{
    try {
        std::forward<F>(parser)();
    } catch (const Error &) {
    }
}

struct Invoer {
    const std::uint8_t *data;
    std::size_t size;

    std::string_view tekst() const { return {reinterpret_cast<const char *>(data), size}; }
    std::span<const std::uint8_t> bytes() const { return {data, size}; }
    // As Qt reads outside bytes: UTF-8, malformed sequences replaced.
    QString qtekst() const { return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)); }
    QByteArray qbytes() const { return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)); }
};

// The input cut at a byte (the first `most - 1` cuts; the last piece keeps the rest), so that one
// input can carry several texts: a stored state and a message, a log and an owner.
inline std::vector<std::string_view> delen(std::string_view text, char teken, std::size_t most)
{
    std::vector<std::string_view> out;
    while (out.size() + 1 < most) {
        const std::size_t at = text.find(teken);
        if (at == std::string_view::npos)
            break;
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.push_back(text);
    return out;
}

inline QString qtekst(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace qm::fuzz
