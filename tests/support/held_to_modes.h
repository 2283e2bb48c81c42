#pragma once
// Root opens any file whatever its mode, so a test run as root (as CI runs) cannot make a file
// unreadable by its mode alone. While one of these lives, the calling thread, and every thread it
// starts meanwhile, is held to the files' modes as another user is: the two capabilities that pass
// over them are dropped from its effective set, and given back at the end. As another user it does
// nothing (the modes hold already).

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace qm::test {

class HeldToModes {
public:
    HeldToModes()
    {
        if (::geteuid() != 0)
            return;
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &_header, data) != 0)
            return;
        std::memcpy(_saved, data, sizeof data);
        for (const int bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[bit / 32].effective &= ~(1u << (bit % 32));
        _held = ::syscall(SYS_capset, &_header, data) == 0;
    }
    ~HeldToModes()
    {
        if (_held)
            ::syscall(SYS_capset, &_header, _saved);
    }
    HeldToModes(const HeldToModes &) = delete;
    HeldToModes &operator=(const HeldToModes &) = delete;

    // Whether the modes hold for this thread now.
    bool holds() const { return _held || ::geteuid() != 0; }

private:
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2]{};
    bool _held = false;
};

} // namespace qm::test
