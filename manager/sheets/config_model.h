// What the configuration sheets read, check and store, without widgets:
// the realm list, the machine and realm defaults with their fallbacks, the
// encryption-type list, a realm's KDCs and hosts, and the user's
// preferences. Every read and write goes through the library's
// configuration calls; texts the pages show are named by their numbers in
// the program's string table (see SheetMessage).
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvkapps::sheets {

// Longest texts the pages read back from their boxes.
inline constexpr size_t kMaxRealmName = 259;
inline constexpr size_t kMaxHostName = 145;
inline constexpr size_t kMaxTypeName = 49;

// A message box of the sheets: text and title by string number, or literal
// texts where the program has no number for them; K5UI_MB_* style bits.
struct SheetMessage {
    int textId;
    int titleId;
    const char *literalText;
    const char *literalTitle;
    uint32_t style;
};
namespace message {
inline constexpr SheetMessage kAddRealmBothBoxes{380, 379, nullptr, nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kRealmExists{383, 379, nullptr, nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kRemoveDefaultRealm{397, 382, nullptr, nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kRemoveRealmQuestion{381, 382, nullptr, nullptr, K5UI_MB_OKCANCEL | K5UI_MB_ICONQUESTION};
inline constexpr SheetMessage kRemoveLastKdc{407, 405, nullptr, nullptr, K5UI_MB_OK};
inline constexpr SheetMessage kRemoveKdcHostQuestion{406, 405, nullptr, nullptr, K5UI_MB_YESNO | K5UI_MB_ICONQUESTION};
inline constexpr SheetMessage kHostInRealm{384, 386, nullptr, nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kRemoveLastEncType{0, 0, "You cannot remove all encryption types.", "Remove Encryption Type", K5UI_MB_OK};
inline constexpr SheetMessage kPrincipalListed{403, 404, nullptr, nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kInvalidUserFolder{400, 401, nullptr, nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
// Names typed by the user that the configuration could not hold safely.
inline constexpr SheetMessage kBadRealmName{0, 379, "A realm name must not be empty or longer than 259 characters, and must not contain spaces or \"\\\".", nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kBadKdcHostInRealm{0, 379, "A KDC host must not be empty or longer than 145 characters, and must not contain spaces; a port is written as host:port (1 to 65535).", nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kBadKdcHost{0, 0, "A KDC host must not be empty or longer than 145 characters, and must not contain spaces; a port is written as host:port (1 to 65535).", "Add KDC", K5UI_MB_OK | K5UI_MB_ICONWARNING};
// The machine configuration could not be opened or written (another
// user's file, a held lock, a full disk): nothing changed.
inline constexpr SheetMessage kRealmNotAdded{0, 379, "The realm was not added: the machine configuration could not be changed.", nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kRealmNotRemoved{0, 382, "The realm was not removed: the machine configuration could not be changed.", nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kRealmNotSaved{0, 0, "The realm's settings were not saved: the machine configuration could not be changed.", "Realm Properties", K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kDefaultRealmNotSaved{0, 0, "The default realm was not saved: the machine configuration could not be changed.", "Machine Defaults", K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kMachineDefaultsNotSaved{0, 0, "The machine defaults were not saved: the machine configuration could not be changed.", "Machine Defaults", K5UI_MB_OK | K5UI_MB_ICONWARNING};
inline constexpr SheetMessage kBadHost{0, 386, "A host name must not be empty or longer than 145 characters, and must not contain spaces.", nullptr, K5UI_MB_OK | K5UI_MB_ICONWARNING};
} // namespace message

// Checks of names typed by the user, before anything is stored.
bool validRealmName(const std::string &realm);
bool validHostName(const std::string &host, bool portAllowed);

// ---- Realm list
std::vector<std::string> configuredRealms(); // in the library's order
std::string configuredDefaultRealm();        // "" when none

enum class AddRealmOutcome { Added, BothBoxesNeeded, BadRealmName, BadKdcHost, AlreadyExists, NotStored };
AddRealmOutcome addRealm(const std::string &realm, const std::string &kdcHost);
// True when the realm is the configured default realm (it cannot be removed).
bool isDefaultRealm(const std::string &realm);
// False when the machine configuration did not change.
bool removeRealm(const std::string &realm);

// ---- Defaults pages: the record edited and the record it falls back to.
struct DefaultsCopy {
    CfgDefaults record{};
    CfgDefaults fallback{};
};
DefaultsCopy machineDefaultsCopy();
DefaultsCopy realmDefaultsCopy(const CfgRealm &realm);

struct ChecksumChoice {
    bool useDefaults; // the record's value is not set
    int shownType;    // the type the combo shows: the fallback's when not set
};
ChecksumChoice kdcRequestChecksum(const DefaultsCopy &copy);
ChecksumChoice appRequestChecksum(const DefaultsCopy &copy);

// What the page's controls hold when OK is pressed.
struct DefaultsFields {
    int32_t lifetime;          // seconds; 0 stores "not set"
    bool kdcUseDefaults;
    std::string kdcChecksumName;
    bool appUseDefaults;
    std::string appChecksumName;
};
void applyFields(DefaultsCopy &copy, const DefaultsFields &fields);
// Writes lifetime, both checksum types and the TGS encryption types; false
// when the machine configuration did not change.
bool storeMachineDefaults(const DefaultsCopy &copy);
// What leaving the machine page stores: the default realm and media; false
// when the default realm was not stored.
bool storeDefaultRealmAndMedia(const std::string &realmText, bool fileMedia);
bool defaultMediaIsMemory();

// ---- Encryption-type list, on a defaults copy.
struct EncryptionTypes {
    bool useDefaults;
    std::vector<int> types; // shown in order: the fallback's when useDefaults
};
EncryptionTypes shownEncryptionTypes(const DefaultsCopy &copy, bool useDefaults);
bool encryptionTypesNotSet(const DefaultsCopy &copy);
void setEncryptionTypes(DefaultsCopy &copy, bool useDefaults, const std::vector<int> &types);

// ---- A realm's own sheet: KDCs, hosts and defaults edited in memory.
class RealmSheetState {
public:
    // Reads the realm's record and hosts; false when the realm is unknown.
    bool load(const std::string &realm);
    ~RealmSheetState();

    const std::string &realm() const { return realm_; }
    std::vector<std::string> kdcs;
    std::string adminServer;
    std::vector<std::string> hosts;
    DefaultsCopy defaults;
    // Set once the user was told that the realm's settings were not saved:
    // each page's OK stores, and one refusal is told once.
    bool notSavedShown = false;

    // Appends a KDC (and the same host unless listed); false when it was listed.
    bool addKdc(const std::string &host);
    enum class RemoveKdc { LastOne, Removed, RemovedAlsoHost };
    RemoveKdc removeKdc(size_t index); // RemovedAlsoHost: ask before dropHost
    void dropHost(const std::string &host);
    // False when the host is already listed.
    bool addHost(const std::string &host);

    // The OK of each page, in page order.
    // False when the machine configuration did not change.
    bool storeKdcPage() const;
    bool storeHostsPage() const; // only when the Hosts page was shown
    bool storeDefaultsPage(const DefaultsFields &fields);

private:
    std::string realm_;
    CfgRealm *record_ = nullptr;
};

// ---- Preferences
struct Preferences {
    std::vector<std::string> principals;
    bool hasLifetime = false;
    int32_t lifetime = 0;
    std::string folder;        // the box's text
    bool useDefaultFolder = false;
};
Preferences loadPreferences();
// The machine's default user folder with %NAME% and ${NAME} expanded.
std::string defaultUserFolder();
// True when the list holds the principal, letter case ignored.
bool principalListed(const std::vector<std::string> &list, const std::string &principal);
// False (nothing stored) when the folder cannot be entered.
bool storePreferences(const Preferences &preferences);

// Swaps entry i with its neighbour above (up) or below; returns the new index.
size_t moveEntry(std::vector<std::string> &list, size_t index, bool up);

} // namespace kvkapps::sheets
