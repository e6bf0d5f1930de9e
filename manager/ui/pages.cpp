/*
 * Provides the two pages of the manager: one shows a profile with its tickets, the other asks for
 * the storage name of a hidden profile. The pages do no ticket work themselves. show() copies the
 * Manager's state into the widgets, and user actions leave as signals carrying a command id or a
 * ticket row. updateTimeLeft() refreshes the last column between two calls of show(), from end
 * times stored in the list items.
 */
#include "manager/ui/pages.h"

#include "manager/core/command_ids.h"
#include "manager/core/library.h"
#include "manager/core/strings.h"
#include "manager/ui/help.h"
#include "manager/ui/images.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kvkapps {

namespace {

// The id serves twice: as the control id, which ProfilePage later sends as the command number, and
// in the object name, so 144 gives "button144". Changing an id therefore changes what the button
// does.
QPushButton *pageButton(QWidget *parent, const QString &text, uint32_t id)
{
    auto *b = new QPushButton(text, parent);
    setControlId(b, id);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    return b;
}

} // namespace

// Both times are in seconds. With 3725 left the remainder 5 is dropped and 3720 is formatted; 59
// gives "59s", and 0 or less gives "expired".
QString timeLeftText(int32_t endtime, int32_t now)
{
    const int32_t left = endtime - now;
    if (left <= 0)
        return QObject::tr("expired");
    if (left < 60)
        return QObject::tr("%1s").arg(left);
    return durationText(left - left % 60); // whole minutes are enough here
}

ProfilePage::ProfilePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_KRB_MANAGER1"));
    auto *profile = new QGroupBox(tr("Principal profile"), this);
    setControlId(profile, 400);
    auto *label = new QLabel(tr("Full principal name"), profile);
    setControlId(label, 142);
    principal_ = new QLabel(profile);
    principal_->setObjectName(QStringLiteral("text201"));
    setControlId(principal_, 201);
    principal_->setFont(lightFont(principal_->font()));
    principal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setActive_ = pageButton(profile, tr("&Set As Active Profile"), 144);
    modify_ = pageButton(profile, tr("&Modify..."), 390);
    auto *pl = new QGridLayout(profile);
    pl->addWidget(label, 0, 0);
    pl->addWidget(principal_, 0, 1);
    pl->setColumnStretch(1, 1);
    auto *pb = new QHBoxLayout;
    pb->addStretch(1);
    pb->addWidget(setActive_);
    pb->addWidget(modify_);
    pl->addLayout(pb, 1, 0, 1, 2);

    auto *tickets = new QGroupBox(tr("Tickets"), this);
    setControlId(tickets, 147);
    list_ = new QTreeWidget(tickets);
    list_->setObjectName(QStringLiteral("list148"));
    setControlId(list_, 148);
    list_->setRootIsDecorated(false);
    // Rows are reported by index, so they must stay in the order in which show() read them from
    // the Manager. Sorting, or clickable headers, would break that match.
    list_->setSortingEnabled(false);
    list_->header()->setSectionsClickable(false);
    list_->setFont(lightFont(list_->font()));
    list_->setHeaderLabels({loadText(352), loadText(350), loadText(351), tr("Time Left")});
    list_->setMinimumSize(fontMetrics().averageCharWidth() * 112, fontMetrics().height() * 12);
    authenticate_ = pageButton(tickets, tr("&Authenticate..."), 149);
    clear_ = pageButton(tickets, tr("C&lear Tickets"), 151);
    details_ = pageButton(tickets, tr("&Details..."), 152);
    // Stays off until show() has put at least one ticket in the list.
    details_->setEnabled(false);
    auto *tl = new QVBoxLayout(tickets);
    tl->addWidget(list_);
    auto *tb = new QHBoxLayout;
    tb->addWidget(details_);
    tb->addStretch(1);
    tb->addWidget(authenticate_);
    tb->addWidget(clear_);
    tl->addLayout(tb);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(profile);
    layout->addWidget(tickets, 1);
    // The viewport can change width while the page does not, for instance when a vertical scroll
    // bar appears, so its resize events are watched as well.
    list_->viewport()->installEventFilter(this);
    // These four share one handler that sends the button's control id as the command. Details is
    // left out because it has to name a row.
    for (QPushButton *b : {setActive_, modify_, authenticate_, clear_})
        connect(b, &QPushButton::clicked, this, [this, b] { emit command(int(controlIdOf(b))); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { emit detailsWanted(list_->indexOfTopLevelItem(item)); });
    // Details of the selected ticket, else of the first.
    connect(details_, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem *item = list_->currentItem() ? list_->currentItem() : list_->topLevelItem(0);
        // With an empty list topLevelItem(0) is null, and nothing is sent.
        if (item)
            emit detailsWanted(list_->indexOfTopLevelItem(item));
    });
}

// Rebuilds the page from the Manager's current state. Clearing the list also drops the selection,
// so Details falls back to the first ticket until the user selects one again.
void ProfilePage::show(const Manager &m)
{
    setEnabled(m.profilePageEnabled());
    principal_->setText(m.principalText());
    // Painting is held back until the new rows are in, so the emptied list does not flicker.
    list_->setUpdatesEnabled(false);
    list_->clear();
    // Read once, so that all rows are measured against the same moment.
    const int32_t now = k5osGetLocalTime(nullptr);
    QList<QTreeWidgetItem *> items;
    items.reserve(m.tickets().size());
    for (const TicketRow &row : m.tickets()) {
        auto *item = new QTreeWidgetItem({row.service, row.validFrom, row.validUntil, timeLeftText(row.endtime, now)});
        // The raw end time goes into the item beside its text; updateTimeLeft() computes from it
        // later without asking the Manager.
        item->setData(3, Qt::UserRole, row.endtime);
        items.push_back(item);
    }
    list_->addTopLevelItems(items);
    list_->setUpdatesEnabled(true);
    details_->setEnabled(list_->topLevelItemCount() > 0);
    // Without a current profile the four command buttons are off, whatever the Manager's own flags
    // say.
    const bool haveProfile = m.current() != nullptr;
    clear_->setEnabled(m.clearTicketsEnabled() && haveProfile);
    setActive_->setEnabled(m.setActiveEnabled() && haveProfile);
    setActive_->setDefault(false);
    modify_->setEnabled(haveProfile);
    authenticate_->setEnabled(haveProfile);
}

// Rewrites only the text of the last column in the existing items, so selection and scroll
// position survive, unlike with show().
void ProfilePage::updateTimeLeft(const Manager &)
{
    const int32_t now = k5osGetLocalTime(nullptr);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list_->topLevelItem(i);
        item->setText(3, timeLeftText(item->data(3, Qt::UserRole).toInt(), now));
    }
}

void ProfilePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sizeColumns();
}

bool ProfilePage::eventFilter(QObject *watched, QEvent *event)
{
    // Only the columns are adjusted here; the event still goes on to the viewport through the base
    // class result.
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        sizeColumns();
    return QWidget::eventFilter(watched, event);
}

void ProfilePage::sizeColumns()
{
    // Service half, Valid From and Valid Until a quarter each of what the
    // remaining-lifetime column leaves.
    const int left = fontMetrics().averageCharWidth() * 12;
    // With a viewport of 800 and an average character of 8 pixels, the last column takes 96 and
    // 704 remain, split into 352, 176 and 176. The lower bound of 0 keeps a very narrow page from
    // producing negative widths.
    const int width = std::max(0, list_->viewport()->width() - left);
    list_->setColumnWidth(0, width / 2);
    list_->setColumnWidth(1, width / 4);
    list_->setColumnWidth(2, width / 4);
    list_->setColumnWidth(3, left);
}

HiddenProfilePage::HiddenProfilePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_SECURE_CACHE"));
    auto *text = new QLabel(tr("To access a hidden profile you must enter the storage name associated with the "
                               "profile.  The storage name is set when you create a new profile."),
                            this);
    text->setWordWrap(true);
    setControlId(text, 404);
    auto *label = new QLabel(tr("Storage &name"), this);
    setControlId(label, 403);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("edit191"));
    setControlId(name_, 191);
    // The storage name is what gives access to a hidden profile, so it is masked like a password.
    name_->setEchoMode(QLineEdit::Password);
    name_->setMaxLength(259);
    label->setBuddy(name_);
    open_ = pageButton(this, tr("&Open"), 190);
    open_->setDefault(true);
    // The field starts empty, so Open starts disabled; textChanged then keeps it enabled exactly
    // while there is text.
    open_->setEnabled(false);
    QPushButton *help = pageButton(this, tr("&Help"), 207);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(name_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(open_);
    buttons->addWidget(help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addLayout(row);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(name_, &QLineEdit::textChanged, this, [this] { open_->setEnabled(!name_->text().isEmpty()); });
    // Return sends its own command instead of clicking Open, and does so with an empty field too,
    // so the receiver has to cope with an empty name.
    connect(name_, &QLineEdit::returnPressed, this, [this] { emit command(ID_ENTER); });
    connect(open_, &QPushButton::clicked, this, [this] { emit command(ID_OPEN_HIDDEN); });
    connect(help, &QPushButton::clicked, this, [this] { showHelpTopic(this, 507); });
}

// The commands carry no name, so their receiver fetches it here. It is returned as typed, with any
// spaces at the ends kept.
QString HiddenProfilePage::storageName() const { return name_->text(); }
void HiddenProfilePage::focusName() { name_->setFocus(); }

} // namespace kvkapps
