// Changing the user's password on the realm's password server.
#include <kavtec/kvkrb5.h>

extern "C" {
KVKRB5_API int32_t k5amChangePassword(Ctx *, uint32_t, int32_t, const char *old_password, int32_t, const char *new_password)
{
    if (!old_password || !new_password)
        return 105;
    return 102;
}
}
