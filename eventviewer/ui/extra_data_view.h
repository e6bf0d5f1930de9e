// The lower pane: the whole text of the selected event, word-wrapped in a
// fixed-pitch font on the button-face colour.
#pragma once

#include <QWidget>

#include "eventviewer/core/qntrail_doc.h"

namespace qntrail {

class CExtraDataView : public QWidget {
    Q_OBJECT
public:
    explicit CExtraDataView(CQnTrailDoc *document, QWidget *parent = nullptr);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onUpdate(QObject *sender, int hint, const UpdateHint &object);
    QString text_;
};

} // namespace qntrail
