/*
 * Shows one ticket as a read-only form of name and value rows. The constructor does all the work:
 * a local helper adds a row, and the calls after it turn the fields of the TicketRow into text,
 * with substitutes for values that are not set. The ticket is read only during construction, so
 * the dialog does not follow later changes.
 */
#include "manager/ui/ticket_details.h"

#include "manager/core/library.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvkapps {

TicketDetailsDialog::TicketDetailsDialog(QWidget *owner, const TicketRow &ticket)
    : ManagerDialog(owner, tr("Ticket Details"), "ticketDetails", QDialog::Rejected)
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto add = [&](const QString &name, const QString &value, const char *objectName) {
        auto *text = new QLabel(value.isEmpty() ? tr("(none)") : value);
        text->setObjectName(QLatin1String(objectName));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setControlId(text, 153);
        form->addRow(name, text);
    };
    const int32_t now = k5osGetLocalTime(nullptr);
    // An end time of 0 counts as not set and never as expired. A ticket that ends exactly now is
    // already expired: with endtime 1000 it is valid at 999 and expired at 1000.
    const bool expired = ticket.endtime != 0 && ticket.endtime <= now;
    add(tr("Server:"), ticket.service + (expired ? tr("  (expired)") : QString()), "detailServer");
    add(tr("Client:"), ticket.client, "detailClient");
    // A negative encryption type or key version means the value is not known; the type then reads
    // "unknown" and the version is left out.
    QString etype = ticket.ticketEtype >= 0 ? encryptionTypeText(ticket.ticketEtype) : tr("unknown");
    if (ticket.kvno >= 0)
        etype += tr(", key version %1").arg(ticket.kvno);
    add(tr("Ticket encryption:"), etype, "detailTicketEtype");
    add(tr("Session key:"), encryptionTypeText(ticket.sessionEtype), "detailSessionEtype");
    add(tr("Authenticated:"), timeText(ticket.authtime), "detailAuthTime");
    // A ticket without a start time is shown as valid from its authentication time.
    add(tr("Valid from:"), timeText(ticket.starttime ? ticket.starttime : ticket.authtime), "detailStartTime");
    add(tr("Valid until:"), timeText(ticket.endtime) + (expired ? tr(" (expired)") : QString()), "detailEndTime");
    // Zero gives an empty string, which the helper shows as "(none)".
    add(tr("Renewable until:"), ticket.renewTill ? timeText(ticket.renewTill) : QString(), "detailRenewTill");
    add(tr("Flags:"), ticketFlagWords(ticket.flags).join(QStringLiteral(", ")), "detailFlags");
    add(tr("Addresses:"), ticket.addresses.isEmpty() ? tr("addressless") : ticket.addresses.join(QStringLiteral(", ")),
        "detailAddresses");

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(tr("&Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 70);
    installContextHelp();
}

} // namespace kvkapps
