#include "eventviewer/ui/message_box.h"

#include <QFileDialog>
#include <QQueue>

#include "eventviewer/core/resources.h"

namespace qntrail {

namespace {
QQueue<QString> nextFileNames;
QString proposedName;
QString filterText;
} // namespace

MessageBox::Answer MessageBox::show(const QString &text, Icon icon, Buttons buttons, QWidget *parent)
{
    return kavtec::desktop::MessageBox::show(parent, text, qntrail::text(IDS_APP_NAME), icon, buttons);
}

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                    const QString &filter)
{
    proposedName = directory;
    filterText = filter;
    if (!nextFileNames.isEmpty())
        return nextFileNames.dequeue();
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                    const QString &filter, const QString &defaultSuffix)
{
    proposedName = proposed;
    filterText = filter;
    if (!nextFileNames.isEmpty())
        return nextFileNames.dequeue();
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void FileDialog::setNextFileName(const QString &name) { nextFileNames.enqueue(name); }
QString FileDialog::lastProposed() { return proposedName; }
QString FileDialog::lastFilter() { return filterText; }

} // namespace qntrail
