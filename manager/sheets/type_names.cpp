#include "manager/sheets/type_names.h"

namespace kvkapps::sheets {

const std::vector<TypeName> &checksumTypeNames()
{
    static const std::vector<TypeName> names = {
        {1, 387, "CRC32"}, {2, 388, "RSA_MD4"}, {3, 389, "RSA_MD4_DES"},
        {4, 390, "DESCBC"}, {7, 391, "RSA_MD5"}, {8, 392, "RSA_MD5_DES"},
    };
    return names;
}

const std::vector<TypeName> &encryptionTypeNames()
{
    // The library also speaks the AES types; an administrator configures
    // them here like the DES ones (their names are literal texts, without a number).
    static const std::vector<TypeName> names = {
        {1, 393, "DES_CBC_CRC"}, {2, 394, "DES_CBC_MD4"}, {3, 395, "DES_CBC_MD5"}, {4, 396, "RAW_DES_CBC"},
        {17, 0, "AES128_CTS_HMAC_SHA1_96"}, {18, 0, "AES256_CTS_HMAC_SHA1_96"},
    };
    return names;
}

static int numberOf(const std::vector<TypeName> &names, const std::string &name, int none)
{
    for (const auto &entry : names)
        if (name == entry.name)
            return entry.number;
    return none;
}

static std::string nameOf(const std::vector<TypeName> &names, int number)
{
    for (const auto &entry : names)
        if (number == entry.number)
            return entry.name;
    return {};
}

int checksumNumberOf(const std::string &name) { return numberOf(checksumTypeNames(), name, 0); }
std::string checksumNameOf(int number) { return nameOf(checksumTypeNames(), number); }
int encryptionNumberOf(const std::string &name) { return numberOf(encryptionTypeNames(), name, 255); }
std::string encryptionNameOf(int number) { return nameOf(encryptionTypeNames(), number); }

} // namespace kvkapps::sheets
