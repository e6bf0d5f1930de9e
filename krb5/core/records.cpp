// The free and copy family of the Kerberos records. A free function releases
// every owned field and then the record; a "contents" variant zeroes the
// record and leaves it to the caller; a copy allocates a zeroed record,
// deep-copies every owned field and, on any failure, frees what it made.
#include <kavtec/kvkrb5.h>

#include "krb5/core/alloc.h"
#include "krb5/core/records.h"

#include <cstring>

using namespace kavtec::krb5;

namespace {

template <class T, class Free> void freeList(T **list, Free freeOne) {
    if (list == nullptr) return;
    for (T **p = list; *p != nullptr; ++p) freeOne(*p);
    kvFree(list);
}

// Releases a buffer's data after overwriting it (decrypted plaintext).
void wipeAndFree(Buffer &buffer) {
    if (buffer.data != nullptr && buffer.length > 0) wipe(buffer.data, static_cast<size_t>(buffer.length));
    kvFree(buffer.data);
}

// Inline copy of length bytes into a Buffer of the copy; even 0 bytes get
// their own allocation, so that the copy never shares or lacks storage.
int32_t copyInline(const Buffer &from, Buffer &to) {
    if (from.length < 0 || (from.data == nullptr && from.length > 0)) return K5_E_INVALID_ARGUMENT;
    to.data = copyBytes(from.data, static_cast<uint32_t>(from.length));
    if (to.data == nullptr) return K5_E_NO_MEMORY;
    to.length = from.length;
    return 0;
}

} // namespace

namespace kavtec::krb5 {

void freeEtypeInfo(EtypeInfoEntry **list) {
    freeList(list, [](EtypeInfoEntry *e) {
        kvFree(e->salt);
        kvFree(e);
    });
}

void freePrivEncPart(PrivEncPart *part) {
    if (part == nullptr) return;
    wipeAndFree(part->user_data);
    k5FreeAddress(part->s_address);
    k5FreeAddress(part->r_address);
    kvFree(part);
}

} // namespace kavtec::krb5

extern "C" {

KVKRB5_API int32_t k5FreeTicket(Ticket *ticket) noexcept {
    if (ticket == nullptr) return 0;
    k5FreePrincipal(ticket->server);
    kvFree(ticket->enc_part.ciphertext);
    k5FreeEncTktPart(ticket->enc_part2);
    kvFree(ticket);
    return 0;
}

KVKRB5_API int32_t k5FreeTickets(Ticket **list) noexcept {
    freeList(list, k5FreeTicket);
    return 0;
}

KVKRB5_API int32_t k5FreeEncTktPart(EncTktPart *part) noexcept {
    if (part == nullptr) return 0;
    kvKeyblockFree(part->session);
    k5FreePrincipal(part->client);
    kvFree(part->transited.contents);
    k5FreeAddresses(part->caddrs);
    k5FreeAuthData(part->authorization_data);
    kvFree(part);
    return 0;
}

KVKRB5_API int32_t k5FreeKdcRep(KdcRep *reply) noexcept {
    if (reply == nullptr) return 0;
    k5FreePAData(reply->padata);
    k5FreePrincipal(reply->client);
    k5FreeTicket(reply->ticket);
    kvFree(reply->enc_part.ciphertext);
    k5FreeEncKdcRepPart(reply->enc_part2);
    kvFree(reply);
    return 0;
}

KVKRB5_API int32_t k5FreeEncKdcRepPart(EncKdcRepPart *part) noexcept {
    if (part == nullptr) return 0;
    kvKeyblockFree(part->session);
    k5FreeLastReqEntry(part->last_req);
    k5FreePrincipal(part->server);
    k5FreeAddresses(part->caddrs);
    kvFree(part);
    return 0;
}

KVKRB5_API int32_t k5FreePAData(PAData **list) noexcept {
    freeList(list, [](PAData *e) {
        kvFree(e->contents);
        kvFree(e);
    });
    return 0;
}

KVKRB5_API int32_t k5FreeLastReqEntry(LastReqEntry **list) noexcept {
    freeList(list, [](LastReqEntry *e) { kvFree(e); });
    return 0;
}

KVKRB5_API int32_t k5FreeAuthenticatorContents(Authenticator *authenticator) noexcept {
    if (authenticator == nullptr) return 0;
    k5FreePrincipal(authenticator->client);
    kvKeyblockFree(authenticator->subkey);
    kvChecksumFree(authenticator->checksum);
    k5FreeAuthData(authenticator->authorization_data);
    std::memset(authenticator, 0, sizeof *authenticator);
    return 0;
}

KVKRB5_API int32_t k5FreeAuthenticator(Authenticator *authenticator) noexcept {
    if (authenticator == nullptr) return 0;
    k5FreeAuthenticatorContents(authenticator);
    kvFree(authenticator);
    return 0;
}

KVKRB5_API int32_t k5CopyAuthenticator(const Authenticator *source, Authenticator **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (source == nullptr) return 0;
    Authenticator *copy = allocZeroed<Authenticator>();
    if (copy == nullptr) return K5_E_NO_MEMORY;
    copy->cusec = source->cusec;
    copy->ctime = source->ctime;
    copy->seq_number = source->seq_number;
    int32_t rc = k5CopyPrincipal(source->client, &copy->client);
    if (rc == 0) rc = kvChecksumCopy(source->checksum, &copy->checksum);
    // A null source key copies as an empty record, so only a present one is copied.
    if (rc == 0 && source->subkey != nullptr) rc = kvKeyblockCopy(source->subkey, &copy->subkey);
    if (rc == 0) rc = k5CopyAuthData(source->authorization_data, &copy->authorization_data);
    if (rc != 0) {
        k5FreeAuthenticator(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

KVKRB5_API int32_t k5FreeApRep(ApRep *reply) noexcept {
    if (reply == nullptr) return 0;
    kvFree(reply->enc_part.ciphertext);
    kvFree(reply);
    return 0;
}

KVKRB5_API int32_t k5FreeApRepEncPart(ApRepEncPart *part) noexcept {
    if (part == nullptr) return 0;
    kvKeyblockFree(part->subkey);
    kvFree(part);
    return 0;
}

KVKRB5_API int32_t k5FreeError(KrbError *error) noexcept {
    if (error == nullptr) return 0;
    k5FreePrincipal(error->client);
    k5FreePrincipal(error->server);
    kvFree(error->text.data);
    kvFree(error->e_data.data);
    kvFree(error);
    return 0;
}

KVKRB5_API int32_t k5CopyError(const KrbError *source, KrbError **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (source == nullptr) return 0;
    KrbError *copy = allocZeroed<KrbError>();
    if (copy == nullptr) return K5_E_NO_MEMORY;
    copy->ctime = source->ctime;
    copy->cusec = source->cusec;
    copy->susec = source->susec;
    copy->stime = source->stime;
    copy->error = source->error;
    int32_t rc = k5CopyPrincipal(source->client, &copy->client);
    if (rc == 0) rc = k5CopyPrincipal(source->server, &copy->server);
    if (rc == 0) rc = k5DataToBuffer(source->text.length, source->text.data, &copy->text);
    if (rc == 0) rc = k5DataToBuffer(source->e_data.length, source->e_data.data, &copy->e_data);
    if (rc != 0) {
        k5FreeError(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

KVKRB5_API int32_t k5FreeSafe(KrbSafe *safe) noexcept {
    if (safe == nullptr) return 0;
    kvFree(safe->user_data.data);
    k5FreeAddress(safe->s_address);
    k5FreeAddress(safe->r_address);
    kvChecksumFree(safe->checksum);
    kvFree(safe);
    return 0;
}

KVKRB5_API int32_t k5FreeCredContents(Creds *creds) noexcept {
    if (creds == nullptr) return 0;
    k5FreePrincipal(creds->client);
    k5FreePrincipal(creds->server);
    wipe(creds->keyblock.contents, creds->keyblock.length);
    kvFree(creds->keyblock.contents);
    k5FreeAddresses(creds->addresses);
    k5FreeAuthData(creds->authorization_data);
    kvFree(creds->ticket.data);
    kvFree(creds->second_ticket.data);
    std::memset(creds, 0, sizeof *creds);
    return 0;
}

KVKRB5_API int32_t k5FreeCreds(Creds *creds) noexcept {
    if (creds == nullptr) return 0;
    k5FreeCredContents(creds);
    kvFree(creds);
    return 0;
}

KVKRB5_API int32_t k5CopyCreds(const Creds *source, Creds **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (source == nullptr) return 0;
    Creds *copy = allocZeroed<Creds>();
    if (copy == nullptr) return K5_E_NO_MEMORY;
    copy->times = source->times;
    copy->is_skey = source->is_skey;
    copy->ticket_flags = source->ticket_flags;
    int32_t rc = k5CopyPrincipal(source->client, &copy->client);
    if (rc == 0) rc = k5CopyPrincipal(source->server, &copy->server);
    if (rc == 0) {
        rc = kvKeyblockCopyContents(&source->keyblock, &copy->keyblock);
        // The key's fields arrive before its storage: without storage the
        // copy must not claim a length.
        if (rc != 0) copy->keyblock = Keyblock{};
    }
    if (rc == 0) rc = k5CopyAddresses(source->addresses, &copy->addresses);
    if (rc == 0) rc = k5CopyAuthData(source->authorization_data, &copy->authorization_data);
    if (rc == 0) rc = copyInline(source->ticket, copy->ticket);
    if (rc == 0) rc = copyInline(source->second_ticket, copy->second_ticket);
    if (rc != 0) {
        k5FreeCreds(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

KVKRB5_API int32_t k5FreeTgtCreds(Creds **list) noexcept {
    freeList(list, k5FreeCreds);
    return 0;
}

KVKRB5_API int32_t k5FreeRealmTree(Principal **tree) noexcept {
    freeList(tree, k5FreePrincipal);
    return 0;
}

} // extern "C"
