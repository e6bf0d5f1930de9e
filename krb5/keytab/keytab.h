// Key tables: the standard keytab file that services and scripts sign in
// with. Version 0x0502 keeps its integers big-endian; version 0x0501 keeps
// them in the writing machine's order (read here as this machine's) and
// counts the realm among the components. Each entry is a 32-bit size (a
// negative size marks a deleted entry of that many bytes, zero the end),
// then the principal, a timestamp (seconds since 1970, UTC), an 8-bit key
// version, the key (type, counted bytes) and, when the entry has room, a
// 32-bit key version that replaces the 8-bit one unless it is zero.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavtec::krb5::keytab {

// Larger files are no key table.
inline constexpr size_t kMaxKeytabFile = 16u << 20;

struct Entry {
    std::string realm;
    std::vector<std::string> components;
    int32_t nameType = 1;
    uint32_t timestamp = 0; // seconds since 1970-01-01 UTC
    uint32_t kvno = 0;
    int32_t keyType = 0;
    std::vector<uint8_t> key;

    Entry() = default;
    Entry(const Entry &) = default;
    Entry(Entry &&) = default;
    Entry &operator=(const Entry &) = default;
    Entry &operator=(Entry &&) = default;
    ~Entry();
};

// Every live entry of bytes in file order (deleted entries skipped), every
// length checked against the bytes there. 155 with detail for another
// version; 152 for a cut or malformed entry (detail names its offset); on
// failure out is left empty.
int32_t parseKeytab(std::span<const uint8_t> bytes, std::vector<Entry> &out, std::string &detail);

// The file form (version 0x0502) of entries.
std::vector<uint8_t> serializeKeytab(const std::vector<Entry> &entries);

// The file a key table name stands for: an empty name takes
// $KRB5_CLIENT_KTNAME, else /etc/krb5.keytab; "FILE:" and "WRFILE:" are
// dropped; another "TYPE:" gives 147 with detail.
int32_t keytabPath(const std::string &name, std::string &path, std::string &detail);

// What a read found out about the file besides its entries.
struct FileFacts {
    bool sharedReadable = false; // group or others may read it
    uint32_t owner = 0;
};

// Reads the key table file at path without following a link: 151 when it
// cannot be opened, is not a regular file or is too large, 152/155 as
// parseKeytab. detail names the path and the reason.
int32_t readKeytabFile(const std::string &path, std::vector<Entry> &out, FileFacts &facts, std::string &detail);

// Writes entries as a new file beside path, mode 0600, and renames it into
// place in one step. An existing path must be a regular file of the caller's
// (a link in its place is replaced, never followed). 153 with detail.
int32_t writeKeytabFile(const std::string &path, const std::vector<Entry> &entries, std::string &detail);

} // namespace kavtec::krb5::keytab
