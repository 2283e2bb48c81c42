#pragma once
// Dpapi: the operating system's data protection for the vault document, bound to the user's
// account. On Windows it is CryptProtectData / CryptUnprotectData from "crypt32.dll" (LocalFree
// from "kernel32.dll"), loaded on first use; elsewhere there is none and beschikbaar() is false.
//
// The vault storage reaches it only through Dpapi::current(), so tests put a fake protector in
// place with Dpapi::Override.

#include <QString>

#include <optional>

namespace qm {

class Dpapi {
public:
    virtual ~Dpapi() = default;

    // True when the protection library is loaded or loads now. A failed load is not kept: the
    // next call tries again.
    virtual bool beschikbaar() = 0;
    // Base64 (standard alphabet) of the protected blob of the text's UTF-8 bytes; none on any
    // failure. Never throws.
    virtual std::optional<QString> sluit(const QString &text) = 0;
    // The text inside a protected blob given in base64; none for bad base64, a refused blob or
    // malformed UTF-8. Never throws.
    virtual std::optional<QString> open(const QString &text) = 0;

    // The platform's protector unless overridden.
    static Dpapi &current();
    // Windows data protection on Windows; the "not available" protector elsewhere.
    static Dpapi &platform();

    class Override {
    public:
        explicit Override(Dpapi &protector);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Dpapi *_previous;
    };
};

// The protector of a system without data protection: never available, every call gives none.
class GeenDpapi final : public Dpapi {
public:
    bool beschikbaar() override { return false; }
    std::optional<QString> sluit(const QString &) override { return std::nullopt; }
    std::optional<QString> open(const QString &) override { return std::nullopt; }
};

} // namespace qm
