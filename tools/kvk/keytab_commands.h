// Key tables from the command line: signing in with one (kinit -k), listing
// one (klist -k), checking a service ticket against one (kvno -k) and
// writing one from a password (ktadd).
#pragma once

#include <kavtec/kvkrb5.h>

#include <string>
#include <vector>

namespace kvk {

// A key table's entries, read with the file-safety rules; null entries
// after a failure that was said on stderr.
struct KeytabFile {
    std::string path;
    KeytabEntry **entries = nullptr;
    KeytabFile() = default;
    KeytabFile(const KeytabFile &) = delete;
    KeytabFile &operator=(const KeytabFile &) = delete;
    ~KeytabFile() { k5ktFreeEntries(entries); }
    // name: as kinit -t takes it (empty for the default table). A table that
    // group or others may read is refused unless allowShared.
    bool open(const std::string &command, const std::string &name, bool allowShared);
};

// "principal@REALM" of the table's first entry (empty when it has none).
std::string firstPrincipal(const KeytabFile &table);

// kinit -k: the context's principal signs in with the table's keys.
int kinitWithKeytab(Ctx *ctx, const KeytabFile &table, const std::string &who);
// klist -k: key version, principal, type (with -e), timestamp; never a key.
int klistKeytab(const std::string &name, bool etypes);
// kvno -k: whether the table opens the service ticket; 0 when it does.
int checkTicketWithKeytab(const std::string &service, const Buffer &ticket, const KeytabFile &table);
// ktadd -t KEYTAB [-e ETYPES] principal.
int ktaddCommand(const std::vector<std::string> &args);

} // namespace kvk
