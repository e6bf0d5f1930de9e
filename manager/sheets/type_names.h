// Names of the checksum and encryption types as the configuration pages
// show them, with the numbers of their texts in the string table.
#pragma once

#include <string>
#include <vector>

namespace kvkapps::sheets {

struct TypeName {
    int number;      // the protocol's type number
    int stringId;    // the text's number in the string table
    const char *name;
};

const std::vector<TypeName> &checksumTypeNames();
const std::vector<TypeName> &encryptionTypeNames();

// 0 for a checksum name that matches none; "" for a number without a name.
int checksumNumberOf(const std::string &name);
std::string checksumNameOf(int number);
// 255 for an encryption-type name that matches none; "" for a number without a name.
int encryptionNumberOf(const std::string &name);
std::string encryptionNameOf(int number);

} // namespace kvkapps::sheets
