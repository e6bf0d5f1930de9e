// Application requests (AP-REQ) and replies (AP-REP), sub-keys and initial
// sequence numbers.
#include <kavtec/kvkrb5.h>

extern "C" {
KVKRB5_API int32_t k5MkReq(Ctx *, int32_t, const char *, const char *, const Buffer *, CCache *, Buffer *) { return 102; }
KVKRB5_API int32_t k5MkReqExtended(Ctx *, int32_t, const Buffer *, Creds *, Buffer *) { return 102; }
KVKRB5_API int32_t k5RdRep(const Buffer *, const Keyblock *, ApRepEncPart **out) { if (out) *out = nullptr; return 102; }
KVKRB5_API int32_t k5generateSubKey(const Keyblock *, Keyblock **out) { if (out) *out = nullptr; return 102; }
KVKRB5_API int32_t k5GenerateSeqNumber(const Keyblock *, int32_t *) { return 102; }
}
