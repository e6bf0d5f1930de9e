#include "manager/sheets/sheet_strings.h"

#include "manager/core/strings.h"
#include "manager/ui/seams.h"

#include <unordered_map>

namespace kvkapps::sheets {

QString sheetText(int id)
{
    static const std::unordered_map<int, const char *> texts = {
        {377, "User Preferences"},
        {378, "Realms Configuration"},
        {379, "Add Realm"},
        {380, "You must enter both the realm name and a KDC host."},
        {381, "Removing a realm will invalidate any storage using this realm.  Are you sure you want to remove this realm?"},
        {382, "Remove Realm"},
        {383, "Realm already exists."},
        {384, "Host is already in this realm."},
        {386, "Add Host"},
        {387, "CRC32"},
        {388, "RSA_MD4"},
        {389, "RSA_MD4_DES"},
        {390, "DESCBC"},
        {391, "RSA_MD5"},
        {392, "RSA_MD5_DES"},
        {393, "DES_CBC_CRC"},
        {394, "DES_CBC_MD4"},
        {395, "DES_CBC_MD5"},
        {396, "RAW_DES_CBC"},
        {397, "You cannot remove the default realm."},
        {400, "The user folder specified is invalid.\n You must specify a valid user folder."},
        {401, "Set User Folder"},
        {403, "Principal is already in the list."},
        {404, "Add Principal"},
        {405, "Remove KDC"},
        {406, "Do you wish to remove this host from the host list for this realm?"},
        {407, "You cannot remove the last KDC."},
    };
    auto it = texts.find(id);
    return it != texts.end() ? QString::fromUtf8(it->second) : loadText(id);
}

int showSheetMessage(QWidget *owner, const SheetMessage &m)
{
    QString text = m.literalText ? QString::fromUtf8(m.literalText) : sheetText(m.textId);
    QString title = m.literalTitle ? QString::fromUtf8(m.literalTitle) : sheetText(m.titleId);
    return MessageBox::show(owner, text, title, m.style);
}

const std::vector<uint32_t> &configHelpTable()
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t;
        // Controls whose topic is their own number.
        for (uint32_t id : {341u, 380u, 381u, 382u, 388u, 389u, 350u, 351u, 352u, 354u, 360u, 361u, 362u, 363u,
                            364u, 365u, 366u, 370u, 371u, 372u, 375u, 414u, 415u, 416u, 417u, 418u, 359u, 419u,
                            357u, 356u, 358u, 367u, 207u, 426u, 427u, 428u, 429u, 430u, 431u, 432u, 433u, 434u,
                            435u, 436u, 437u, 438u, 439u, 440u, 441u, 442u, 443u, 444u, 423u, 422u, 448u, 452u,
                            453u, 454u, 457u, 451u}) {
            t.push_back(id);
            t.push_back(id);
        }
        const uint32_t others[][2] = {{383, 382}, {384, 382}, {460, 382}, {421, 370}, {445, 366}, {446, 375},
                                      {425, 448}, {449, 448}, {450, 448}, {456, 448}, {385, 448}, {386, 448},
                                      {387, 448}};
        for (const auto &row : others) {
            t.push_back(row[0]);
            t.push_back(row[1]);
        }
        t.push_back(0);
        t.push_back(0);
        return t;
    }();
    return table;
}

} // namespace kvkapps::sheets
