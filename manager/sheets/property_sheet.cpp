#include "manager/sheets/property_sheet.h"

#include "manager/sheets/sheet_strings.h"
#include "manager/ui/help.h"
#include "manager/ui/seams.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kvkapps::sheets {

SheetPage::SheetPage(const QString &caption, const char *name, uint32_t helpTopic) : helpTopic_(helpTopic)
{
    setWindowTitle(caption);
    setObjectName(QString::fromLatin1(name));
}

QPushButton *SheetPage::button(const QString &label, uint32_t id)
{
    auto *b = new QPushButton(label, this);
    setControlId(b, id);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    b->setAutoDefault(false);
    return b;
}

QGroupBox *SheetPage::group(const QString &title, uint32_t id)
{
    auto *g = new QGroupBox(title, this);
    if (id) {
        setControlId(g, id);
        g->setObjectName(QStringLiteral("group%1").arg(id));
    }
    return g;
}

QLabel *SheetPage::text(const QString &label, uint32_t id)
{
    auto *l = new QLabel(label, this);
    if (id) {
        setControlId(l, id);
        l->setObjectName(QStringLiteral("text%1").arg(id));
    }
    return l;
}

PropertySheet::PropertySheet(QWidget *owner, const QString &caption, const char *name)
    : kavtec::desktop::PropertySheet(owner, caption, QString::fromLatin1(name),
                                     {tr("OK"), tr("Cancel"), QString(), tr("Help")})
{
    setModal(true);
    connect(this, &PropertySheet::helpRequested, this, [this] {
        if (SheetPage *page = currentPage())
            showHelpTopic(this, page->helpTopic());
    });
}

void PropertySheet::cancelToClose() { kavtec::desktop::PropertySheet::cancelToClose(tr("Close")); }

SheetPage *PropertySheet::currentPage() const
{
    return static_cast<SheetPage *>(kavtec::desktop::PropertySheet::currentPage());
}

int PropertySheet::run()
{
    new ContextHelp(this, configHelpTable());
    return DialogRunner::run(*this);
}

} // namespace kvkapps::sheets
