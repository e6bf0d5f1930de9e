#include "manager/ui/dialog_base.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace kvkapps {

ManagerDialog::ManagerDialog(QWidget *owner, const QString &caption, const char *name, int cancelResult,
                             const std::vector<uint32_t> &helpTable)
    : QDialog(owner), cancelResult_(cancelResult), helpTable_(helpTable)
{
    setWindowTitle(caption);
    setObjectName(QString::fromLatin1(name));
    setModal(true);
}

void ManagerDialog::installContextHelp() { new ContextHelp(this, helpTable_); }

QPushButton *ManagerDialog::button(const QString &text, uint32_t id)
{
    auto *b = new QPushButton(text, this);
    setControlId(b, id);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    b->setAutoDefault(false);
    return b;
}

QPushButton *ManagerDialog::helpButton(uint32_t topic, uint32_t id, const QString &text)
{
    QPushButton *b = button(text, id);
    connect(b, &QPushButton::clicked, this, [this, topic] { showHelpTopic(this, topic); });
    return b;
}

QLineEdit *ManagerDialog::edit(uint32_t id, bool masked)
{
    auto *e = new QLineEdit(this);
    setControlId(e, id);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel *ManagerDialog::label(const QString &text, uint32_t id)
{
    auto *l = new QLabel(text, this);
    if (id) {
        setControlId(l, id);
        l->setObjectName(QStringLiteral("text%1").arg(id));
    }
    return l;
}

QGroupBox *ManagerDialog::group(const QString &title, uint32_t id)
{
    auto *g = new QGroupBox(title, this);
    if (id) {
        setControlId(g, id);
        g->setObjectName(QStringLiteral("group%1").arg(id));
    }
    return g;
}

void ManagerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    adjustSize();
    // Centered on the owner, kept on its screen.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid()) {
        QRect r = frameGeometry();
        r.moveCenter(area.center());
        if (screen()) {
            const QRect s = screen()->availableGeometry();
            r.moveLeft(std::clamp(r.left(), s.left(), std::max(s.left(), s.right() - r.width())));
            r.moveTop(std::clamp(r.top(), s.top(), std::max(s.top(), s.bottom() - r.height())));
        }
        move(r.topLeft());
    }
}

} // namespace kvkapps
