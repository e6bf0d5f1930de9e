// The time privilege is CAP_SYS_TIME in the effective or the permitted set
// (a permitted capability can be raised when needed, as an NT privilege
// that is present but disabled can be enabled).
#include "platform/clock/system_clock.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kavtec::clk {

bool hasTimePrivilege()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return true; // unknown counts as yes; setting the clock will tell
    const unsigned word = CAP_SYS_TIME / 32;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    return (data[word].effective & bit) || (data[word].permitted & bit);
}

} // namespace kavtec::clk
