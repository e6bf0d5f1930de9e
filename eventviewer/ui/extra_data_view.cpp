#include "eventviewer/ui/extra_data_view.h"

#include <QPainter>

#include "eventviewer/core/resources.h"

namespace qntrail {

CExtraDataView::CExtraDataView(CQnTrailDoc *document, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("extraDataView"));
    QFont font(qntrail::text(IDS_EXTRA_FONT));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    connect(document, &CQnTrailDoc::updated, this, &CExtraDataView::onUpdate);
}

void CExtraDataView::onUpdate(QObject *, int hint, const UpdateHint &object)
{
    if (hint == HintExtraText)
        text_ = object.text;
    else if (hint == HintClosed || hint == HintRefill
             || (hint == HintIncremental && object.state.oldest == 0 && object.state.newest == 0))
        text_.clear();
    else
        return;
    setAccessibleDescription(text_);
    update();
}

void CExtraDataView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &p = palette();
    QColor background = p.color(QPalette::Button);
    if (background == p.color(QPalette::WindowText))
        background = p.color(QPalette::Base);
    painter.fillRect(rect(), background);
    painter.setPen(p.color(QPalette::WindowText));
    QString shown = text_;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    painter.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

} // namespace qntrail
