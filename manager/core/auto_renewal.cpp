#include "manager/core/auto_renewal.h"

#include "manager/core/library.h"
#include "manager/core/manager_state.h"
#include "manager/core/settings.h"

#include "platform/registry/registry.h"

#include <kavtec/journal32.h>

#include <QDBusConnection>
#include <QNetworkInformation>

#include <algorithm>
#include <memory>
#include <vector>

namespace kvkapps {

namespace {

constexpr uint32_t kRenewableFlag = 0x00800000u;
// A look at least this often, so that a clock that jumped (a suspend the
// bus did not announce) is noticed soon.
constexpr int32_t kLongestWait = 60;

std::string tgsOf(Ctx *ctx)
{
    LibString realm;
    if (k5CtxGetRealm(ctx, realm.out()) != 0 || !realm)
        return {};
    return "krbtgt/" + realm.str() + "@" + realm.str();
}

bool isTgt(const Creds &c, const std::string &tgs)
{
    LibString server;
    return k5UnparseName(c.server, server.out()) == 0 && server.str() == tgs;
}

void report(uint32_t event, uint32_t type, const QString &a)
{
    QNReportEvent(kManagerEventSource, event, type, QN_ARG_TEXT, a.toUtf8().constData(), QN_ARG_END);
}
void report(uint32_t event, uint32_t type, const QString &a, const QString &b)
{
    QNReportEvent(kManagerEventSource, event, type, QN_ARG_TEXT, a.toUtf8().constData(), QN_ARG_TEXT,
                  b.toUtf8().constData(), QN_ARG_END);
}

QString errorText(int32_t code)
{
    LibString text;
    *text.out() = k5osRCString(code, nullptr);
    return text ? text.qstr() : QString::number(code);
}

} // namespace

bool readAutoRenewSetting()
{
    using namespace kavtec::reg;
    std::unique_ptr<Store> user;
    uint32_t value = 1;
    if (Store::open(Scope::User, user) == Status::Ok && user->keyExists(kSettingsKey))
        user->getDword(kSettingsKey, "AutoRenew", value);
    return value != 0;
}

void writeAutoRenewSetting(bool on)
{
    using namespace kavtec::reg;
    std::unique_ptr<Store> user;
    if (Store::open(Scope::User, user) == Status::Ok)
        user->setDword(kSettingsKey, "AutoRenew", on ? 1 : 0);
}

bool readTgtTimes(Ctx *ctx, TgtTimes &out)
{
    const std::string tgs = tgsOf(ctx);
    Storage st(ctx);
    K5CCCursor cursor = 0;
    if (tgs.empty() || !st || k5ccStartSeqGet(st.get(), &cursor) != 0)
        return false;
    bool found = false;
    for (;;) {
        LibCredContents owned;
        if (k5ccNextCred(st.get(), &cursor, owned.get()) != 0)
            break;
        const Creds &c = *owned.get();
        if (isTgt(c, tgs) && (!found || c.times.endtime > out.end)) {
            out.start = c.times.starttime ? c.times.starttime : c.times.authtime;
            out.end = c.times.endtime;
            out.renewTill = c.times.renew_till;
            out.renewable = (uint32_t(c.ticket_flags) & kRenewableFlag) != 0;
            found = true;
        }
    }
    k5ccEndSeqGet(st.get(), &cursor);
    return found;
}

int32_t renewKeepingServiceTickets(Ctx *ctx)
{
    Storage st(ctx);
    if (!st)
        return st.status();
    const std::string tgs = tgsOf(ctx);
    const int32_t now = k5osGetLocalTime(nullptr);
    std::vector<LibCredContents> kept;
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(st.get(), &cursor) == 0) {
        for (;;) {
            LibCredContents c;
            if (k5ccNextCred(st.get(), &cursor, c.get()) != 0)
                break;
            if (!isTgt(*c.get(), tgs) && c->times.endtime > now)
                kept.push_back(std::move(c));
        }
        k5ccEndSeqGet(st.get(), &cursor);
    }
    const int32_t rc = k5RenewTgt(ctx, st.get());
    if (rc == 0)
        for (LibCredContents &c : kept)
            k5ccStoreCred(st.get(), c.get());
    return rc;
}

AutoRenewal::AutoRenewal(Manager &manager, QObject *parent) : QObject(parent), manager_(manager)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AutoRenewal::check);
    watchSuspendAndNetwork();
}

void AutoRenewal::watchSuspendAndNetwork()
{
    // After a resume the tickets may have ended while the machine slept.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        if (auto *network = QNetworkInformation::instance())
            connect(network, &QNetworkInformation::reachabilityChanged, this, [this] { check(); });
}

void AutoRenewal::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        check();
}

void AutoRenewal::setEnabled(bool on)
{
    enabled_ = on;
    if (on)
        check();
    else {
        timer_.stop();
        next_ = 0;
    }
}

int AutoRenewal::failuresOf(Ctx *ctx) const
{
    std::string name;
    int32_t media = 0;
    if (!storageOf(ctx, name, media))
        return 0;
    const auto it = states_.find(name);
    return it == states_.end() ? 0 : it->second.failures;
}

void AutoRenewal::check()
{
    if (!enabled_ || manager_.closing())
        return;
    const int32_t t = now();
    int32_t next = 0;
    for (const ProfileEntry &e : manager_.profiles()) {
        const int32_t at = checkProfile(e.context, t);
        if (at > 0)
            next = next == 0 ? at : std::min(next, at);
    }
    next_ = next;
    timer_.stop();
    if (next > 0)
        timer_.start(std::clamp(next - t, 1, kLongestWait) * 1000);
}

int32_t AutoRenewal::checkProfile(Ctx *ctx, int32_t t)
{
    std::string storage;
    int32_t media = 0;
    TgtTimes times;
    if (!storageOf(ctx, storage, media) || !readTgtTimes(ctx, times))
        return 0;
    State &s = states_[storage];
    const QString who = fullName(ctx);
    if (times.end <= t) {
        if (s.expiredFor != times.end) {
            s.expiredFor = times.end;
            report(kEventTgtExpired, QN_TYPE_ERROR, who);
            emit expired(who);
        }
        return 0;
    }
    auto at = renewalTime(times);
    if (at && t >= *at && t >= s.nextTry) {
        const int32_t rc = renewKeepingServiceTickets(ctx);
        TgtTimes after;
        if (rc == 0 && readTgtTimes(ctx, after)) {
            s.failures = 0;
            // Not again before half of the new lifetime has passed on our
            // clock, whatever the KDC's clock wrote into the ticket.
            s.nextTry = t + std::max<int32_t>(30, (after.end - after.start) / 2);
            report(kEventTgtRenewed, QN_TYPE_INFORMATION, who, timeText(after.end));
            if (ctx == manager_.current())
                manager_.refresh();
            emit renewed(who, after.end);
            times = after;
            at = renewalTime(times);
        } else {
            ++s.failures;
            const int32_t delay = retryDelay(s.failures);
            s.nextTry = t + delay;
            QNReportEvent(kManagerEventSource, kEventRenewalFailed, QN_TYPE_WARNING, QN_ARG_TEXT,
                          who.toUtf8().constData(), QN_ARG_TEXT, errorText(rc).toUtf8().constData(), QN_ARG_INT32,
                          int(rc), QN_ARG_INT32, int(delay), QN_ARG_END);
            emit renewalFailed(who, rc, times.end);
        }
    }
    // Ending soon without a renewal in sight: once per ticket.
    const bool willRenew = at && s.failures == 0;
    if (!willRenew && times.end - t <= kEndsSoonSeconds && s.warnedFor != times.end) {
        s.warnedFor = times.end;
        report(kEventTgtEndsSoon, QN_TYPE_WARNING, who, timeText(times.end));
        emit endsSoon(who, times.end);
    }
    int32_t next = times.end; // its expiry is announced
    if (at)
        next = std::min(next, std::max(*at, s.nextTry));
    if (times.end - kEndsSoonSeconds > t)
        next = std::min(next, times.end - kEndsSoonSeconds);
    return std::max(next, t + 1);
}

} // namespace kvkapps
