// The upper pane: the event list filling the view, the user's list font
// ("Font"), the automatic refresh ("AutoRefresh", 5 seconds) and the hint 4
// that shows the selected record's text in the lower pane.
#pragma once

#include <optional>

#include <QTimer>
#include <QWidget>

#include "eventviewer/ui/event_list_ctrl.h"

namespace qntrail {

// "Font": the 13 numbers of a logical font and its face name.
QString formatFont(const QFont &font);
std::optional<QFont> parseFont(const QString &text);

class CQnTrailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 5000;

    CQnTrailView(CQnTrailDoc *document, Profile *profile, QWidget *parent = nullptr);
    ~CQnTrailView() override;

    CEventListCtrl *list() const { return list_; }
    bool autoRefresh() const { return timer_.isActive(); }
    void setAutoRefresh(bool on);
    std::optional<QFont> userFont() const { return font_; }
    void setUserFont(const QFont &font);
    void saveSettings();

signals:
    void contextMenuWanted(const QPoint &globalPos);

private:
    void onCurrentChanged(const QModelIndex &current);

    CQnTrailDoc *doc_;
    Profile *profile_;
    CEventListCtrl *list_;
    std::optional<QFont> font_;
    QTimer timer_;
    bool saved_ = false;
};

} // namespace qntrail
