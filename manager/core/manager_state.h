// The credentials manager's state and operations, without widgets: the
// profile list, the tabs and pages as the window shows them, and every
// operation on profiles and tickets. Everything Kerberos goes through the
// library's exported functions. The widgets show this state and forward the
// user's commands; the core tells them through changed().
#pragma once

#include "manager/core/duration.h"
#include "manager/core/prompter.h"

#include <kavtec/kvkrb5.h>

#include <QObject>
#include <QString>
#include <QVector>

#include <list>
#include <string>
#include <vector>

namespace kvkapps {

inline constexpr int32_t kMediaFile = K5_CACHE_FILE;
inline constexpr int32_t kMediaMemory = K5_CACHE_MEMORY;
// The manager's own result codes.
inline constexpr int32_t kStorageListed = 1100;
inline constexpr int32_t kIsActiveProfile = 1102;
inline constexpr int32_t kCancelled = K5_E_CANCELED;

// One profile known to this run of the program.
struct ProfileEntry {
    Ctx *context = nullptr; // owned; k5CtxFree when the entry goes
    bool hidden = false;
};

// A tab of the tab control: the profiles' tabs, then "Hidden Profiles".
struct ProfileTab {
    QString text;
    int image = -1;        // -1: none; 1 active; 2 hidden; 3 hidden and active
    Ctx *data = nullptr;   // the profile's context; none on the last tab
};

struct TicketRow {
    QString service;
    QString validFrom;
    QString validUntil;
    int32_t endtime = 0;
    // What the ticket's details show (as "kvk klist -v" does).
    QString client;
    int32_t authtime = 0, starttime = 0, renewTill = 0; // 0: absent
    int32_t flags = 0;               // ticket flags, bit 0x40000000 forwardable ...
    int32_t sessionEtype = 0;        // the session key's encryption type
    int32_t ticketEtype = -1;        // the ticket's own; -1 when unreadable
    int32_t kvno = -1;               // the service key's version; -1 when absent
    QStringList addresses;           // empty: addressless
};

// The ticket flags set in `flags`, in words, in their bit order.
QStringList ticketFlagWords(int32_t flags);
// "aes256-cts-hmac-sha1-96 (18)"; the number alone for a type without a name.
QString encryptionTypeText(int32_t etype);
// An address as text: dotted IPv4, IPv6, else its type and bytes in hex.
QString addressText(int32_t type, const QByteArray &bytes);

// Options of a profile (k5CtxSetOptions order).
struct ProfileOptions {
    bool proxiable = false;
    bool forwardable = false;
    int32_t renewLifetime = 0;
    int32_t lifetime = 0;
};

// What the save-defaults prompt compares and shows.
struct DefaultsComparison {
    QString savedStorage, activeStorage;
    int32_t savedMedia = 0, activeMedia = 0;
    bool savedMediaKnown = false;
    QString savedPrincipal, activePrincipal;
    QString savedRealm, activeRealm;
    int differences = 0;
};

class Manager : public QObject {
    Q_OBJECT
public:
    explicit Manager(Prompter &prompter, QObject *parent = nullptr);
    ~Manager() override;

    // ---- Start, activation, shutdown
    void loadSettings();              // "ClearOnShutdown", "ShowToolbar"
    bool start();                     // the window's contents; false: the program ends
    void activate();                  // every activation of the main window
    int saveDefaultsNeeded(DefaultsComparison &out); // differences, 0 when no prompt
    void saveDefaultsYes();
    void saveDefaultsNo();
    void beginShutdown();             // closing flag, clear all when asked, settings written
    void releaseProfiles();           // the window's destruction

    // ---- Tabs and pages
    void selectTab(int index);
    void refresh();
    void setAsActive();

    // ---- Profiles
    struct NewProfile {
        QString principal, realm, storage;
        int32_t media = kMediaFile;
        bool hidden = false;
        ProfileOptions options;
    };
    int32_t createProfile(const NewProfile &request);     // 0, 1100, or the library's code
    struct Modification {
        QString principal, realm, storage;
        int32_t media = kMediaFile;
        bool hidden = false;
        int32_t lifetime = 0;
    };
    int32_t modifyProfile(const Modification &change); // -1: name in use (the dialog stays)
    int32_t importProfile(const QString &fileName);     // 0, 1100, or the library's code
    void removeProfile();
    void openHiddenProfile(const QString &storageName);
    int32_t addStorage(const std::string &name);
    int32_t removeStorage(const std::string &name);
    ProfileEntry *findProfile(const std::string &storage, int32_t media);

    // ---- Tickets
    int32_t beginAuthenticate(const QString &principal, const QString &realm, const ProfileOptions &options,
                              const QByteArray &password);
    int32_t finishAuthenticate(int32_t dialogResult);
    void clearTickets();              // asks first
    // Is the active profile's ticket-granting ticket renewable now (its
    // renewal time not passed)? Renewing asks for no password.
    bool activeTgtRenewable() const;
    int32_t renewActiveTgt();         // 0, or the library's code
    void clearAllTickets();
    int32_t getServiceTicket(const QString &host, const QString &service);
    int32_t changePassword(uint32_t owner, QByteArray &oldPassword, QByteArray &newPassword);

    // ---- Helpers the dialogs use
    QString newStorageName(const QString &principal, const QString &realm) const;
    int32_t defaultLifetimeFor(const QString &realm) const;
    struct ComboFill {
        QStringList realms;
        int realmIndex = -1;
        QStringList principals;
        QString principal;
    };
    ComboFill comboFill(Ctx *ctx) const;
    ComboFill savedDefaultsComboFill();
    int32_t currentLifetime() const;

    // ---- State the widgets show
    const std::list<ProfileEntry> &profiles() const { return profiles_; }
    const std::vector<ProfileTab> &tabs() const { return tabs_; }
    int selectedTab() const { return selected_; }
    bool hiddenTabSelected() const { return !tabs_.empty() && selected_ == int(tabs_.size()) - 1; }
    bool hiddenPageExists() const { return hiddenPage_; }
    bool profilePageEnabled() const { return profilePageEnabled_; }
    QString principalText() const { return principalText_; }
    const QVector<TicketRow> &tickets() const { return tickets_; }
    bool clearTicketsEnabled() const { return clearEnabled_; }
    bool setActiveEnabled() const { return setActiveEnabled_; }
    bool configureRealmsEnabled() const { return configureEnabled_; }
    Ctx *current() const { return current_; }
    Ctx *active() const { return active_; }
    bool hiddenActive() const { return hiddenActive_; }
    bool closing() const { return closing_; }
    bool noCurrentProfile() const { return current_ == nullptr; }

    bool toolbarChecked() const { return toolbarChecked_; }
    void setToolbarChecked(bool on) { toolbarChecked_ = on; }
    bool clearOnShutdown() const { return clearOnShutdown_; }
    void setClearOnShutdown(bool on) { clearOnShutdown_ = on; }

    QString rememberedHost() const { return host_; }
    QString rememberedService() const { return service_; }
    void rememberServiceTicket(const QString &host, const QString &service)
    {
        host_ = host;
        service_ = service;
    }

signals:
    void changed();               // anything the window shows
    void focusRequested(int controlId);
    void currentProfileChanged(); // the storage the window watches

private:
    bool fillTabs();
    void showProfile(ProfileEntry &entry); // an opened hidden profile
    void replaceContext(ProfileEntry &entry, Ctx *replacement);
    ProfileEntry *entryOf(Ctx *ctx);
    void setCurrent(Ctx *ctx);
    void reinitializeWhenNoTgt(Ctx *ctx);

    Prompter &prompter_;
    std::list<ProfileEntry> profiles_;
    std::vector<ProfileTab> tabs_;
    int selected_ = -1;
    Ctx *current_ = nullptr;
    Ctx *active_ = nullptr;
    bool hiddenActive_ = false;
    bool closing_ = false;
    bool hiddenPage_ = false;
    bool profilePageEnabled_ = true;
    QString principalText_;
    QVector<TicketRow> tickets_;
    bool clearEnabled_ = false;
    bool setActiveEnabled_ = false;
    bool configureEnabled_ = true;
    bool toolbarChecked_ = false;
    bool clearOnShutdown_ = false;
    QByteArray pendingPassword_;
    QString host_, service_;
};

} // namespace kvkapps
