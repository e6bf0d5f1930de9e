// Automatic renewal of the profiles' ticket-granting tickets, without a
// password: each renewable TGT is renewed when 80% of its lifetime has
// passed (at the latest 5 minutes before its end, never after its
// renew-till; renewal_policy.h), keeping the profile's service tickets. A
// failed renewal is tried again with a growing delay; a ticket that cannot
// be renewed (further) is announced once when it is about to end and once
// when it has ended. Every renewal and failure is reported to the event log
// under the manager's source (44).
//
// Times are seconds since 1970 in the library's local time (the tickets'
// own clock); the clock is a seam, so tests move it instead of waiting.
#pragma once

#include "manager/core/renewal_policy.h"

#include <kavtec/kvkrb5.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace kvkapps {

class Manager;

// The event log source of the manager, and its events (catalog
// share/kavtec/messages/source-44.qnc).
inline constexpr uint32_t kManagerEventSource = 44;
enum ManagerEvent : uint32_t {
    kEventTgtRenewed = 38000,      // info: principal, valid until
    kEventRenewalFailed = 38001,   // warning: principal, error text, code, next try in seconds
    kEventTgtEndsSoon = 38002,     // warning: principal, end
    kEventTgtExpired = 38003,      // error: principal
};

// A warning starts this long before a ticket that will not be renewed ends.
inline constexpr int32_t kEndsSoonSeconds = 600;

// KAPPS "AutoRenew" (REG_DWORD): anything but 0 renews; missing renews.
bool readAutoRenewSetting();
void writeAutoRenewSetting(bool on);

class AutoRenewal : public QObject {
    Q_OBJECT
public:
    explicit AutoRenewal(Manager &manager, QObject *parent = nullptr);

    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // The clock of every decision; the library's local time by default.
    void setClock(std::function<int32_t()> clock) { clock_ = std::move(clock); }
    // Looks at every profile now (renewing what is due), then sets the
    // timer for the next look. Called on a timer, after a resume from
    // suspend and after a change of the network.
    void check();
    // When the next look is due, on the clock above; 0 when nothing waits.
    int32_t nextCheckAt() const { return next_; }
    // Failed renewals in a row of the profile with this context.
    int failuresOf(Ctx *ctx) const;

signals:
    void renewed(const QString &principal, int32_t endtime);
    void renewalFailed(const QString &principal, int32_t code, int32_t endtime);
    // A ticket that will not be renewed ends within kEndsSoonSeconds.
    void endsSoon(const QString &principal, int32_t endtime);
    void expired(const QString &principal);

private slots:
    // The login manager's PrepareForSleep: false when the machine wakes.
    void prepareForSleep(bool sleeping);

private:
    struct State {
        int failures = 0;
        int32_t nextTry = 0;   // after a failure: not before this
        int32_t warnedFor = 0; // the endtime last announced as ending soon
        int32_t expiredFor = 0;
    };
    int32_t now() const { return clock_ ? clock_() : k5osGetLocalTime(nullptr); }
    int32_t checkProfile(Ctx *ctx, int32_t now); // the next time this profile needs a look; 0: none
    void watchSuspendAndNetwork();

    Manager &manager_;
    bool enabled_ = true;
    std::function<int32_t()> clock_;
    std::map<std::string, State> states_; // by storage name
    QTimer timer_;
    int32_t next_ = 0;
};

// Renews the TGT in ctx's storage and puts back its service tickets that are
// still valid. 0, or the library's code.
int32_t renewKeepingServiceTickets(Ctx *ctx);

// The times of ctx's TGT (the client realm's); false without one.
bool readTgtTimes(Ctx *ctx, TgtTimes &out);

} // namespace kvkapps
