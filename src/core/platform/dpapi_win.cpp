// Windows data protection (built only on Windows). The two system libraries are loaded at run time,
// as the vault storage expects: a missing "crypt32.dll" only makes data protection unavailable.
#include "platform/dpapi.h"

#include "base/bytes.h"

#include <QByteArray>

#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <vector>

namespace qm {

namespace {

using ProtectFn = BOOL(WINAPI *)(DATA_BLOB *, LPCWSTR, DATA_BLOB *, PVOID, CRYPTPROTECT_PROMPTSTRUCT *, DWORD,
                                 DATA_BLOB *);
using UnprotectFn = BOOL(WINAPI *)(DATA_BLOB *, LPWSTR *, DATA_BLOB *, PVOID, CRYPTPROTECT_PROMPTSTRUCT *, DWORD,
                                   DATA_BLOB *);
using LocalFreeFn = HLOCAL(WINAPI *)(HLOCAL);

constexpr DWORD kUiForbidden = 0x1; // CRYPTPROTECT_UI_FORBIDDEN: never show a prompt

template <typename Fn>
Fn lookUp(HMODULE module, const char *name)
{
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}

class WindowsDpapi final : public Dpapi {
public:
    bool beschikbaar() override { return library() != nullptr; }

    std::optional<QString> sluit(const QString &text) override
    {
        QByteArray utf8 = text.toUtf8();
        Bytes input(utf8.begin(), utf8.end());
        wipe(utf8.data(), std::size_t(utf8.size()));
        auto blob = call(true, input);
        wipe(input.data(), input.size());
        if (!blob)
            return std::nullopt;
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(blob->data()), qsizetype(blob->size())).toBase64());
    }

    std::optional<QString> open(const QString &text) override
    {
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        const Bytes input(decoded.decoded.begin(), decoded.decoded.end());
        auto plain = call(false, input);
        if (!plain)
            return std::nullopt;
        std::optional<QString> result;
        if (_isStrictUtf8(*plain))
            result = QString::fromUtf8(reinterpret_cast<const char *>(plain->data()), qsizetype(plain->size()));
        wipe(plain->data(), plain->size());
        return result;
    }

private:
    // Kept once it has loaded; a failed load is tried again on the next call.
    HMODULE library()
    {
        if (!_crypt32)
            _crypt32 = LoadLibraryW(L"crypt32.dll");
        return _crypt32;
    }

    bool bind()
    {
        HMODULE crypt32 = library();
        if (!crypt32)
            return false;
        if (!_protect)
            _protect = lookUp<ProtectFn>(crypt32, "CryptProtectData");
        if (!_unprotect)
            _unprotect = lookUp<UnprotectFn>(crypt32, "CryptUnprotectData");
        if (!_localFree) {
            HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
            if (!kernel32)
                kernel32 = LoadLibraryW(L"kernel32.dll");
            _localFree = lookUp<LocalFreeFn>(kernel32, "LocalFree");
        }
        return _protect && _unprotect && _localFree;
    }

    // One protect or unprotect call: no description, no entropy, no prompt, UI forbidden. The
    // system's output buffer is copied into our own memory and released with LocalFree.
    std::optional<Bytes> call(bool protect, const Bytes &input)
    {
        if (!bind())
            return std::nullopt;
        std::vector<BYTE> buffer(input.size() ? input.size() : 1, 0);
        std::copy(input.begin(), input.end(), buffer.begin());
        DATA_BLOB in{};
        in.cbData = DWORD(input.size());
        in.pbData = buffer.data();
        DATA_BLOB out{};
        const BOOL ok = protect ? _protect(&in, nullptr, nullptr, nullptr, nullptr, kUiForbidden, &out)
                                : _unprotect(&in, nullptr, nullptr, nullptr, nullptr, kUiForbidden, &out);
        wipe(buffer.data(), buffer.size());
        if (!ok || !out.pbData)
            return std::nullopt;
        Bytes copy(out.pbData, out.pbData + out.cbData);
        if (!protect)
            wipe(out.pbData, out.cbData);
        _localFree(out.pbData);
        return copy;
    }

    HMODULE _crypt32 = nullptr;
    ProtectFn _protect = nullptr;
    UnprotectFn _unprotect = nullptr;
    LocalFreeFn _localFree = nullptr;
};

} // namespace

Dpapi &Dpapi::platform()
{
    static WindowsDpapi protector;
    return protector;
}

} // namespace qm
