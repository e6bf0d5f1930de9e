// The event list: the table over the list model, with its columns, font,
// selection, copy, and the list's profile settings ("Columns", "TypeFilter",
// "SortOrder"), read at creation and written at destruction.
#pragma once

#include <vector>

#include <QTableView>

#include "eventviewer/core/event_list_model.h"

namespace qntrail {

class Profile;

class CEventListCtrl : public QTableView {
    Q_OBJECT
public:
    CEventListCtrl(CQnTrailDoc *document, Profile *profile, QWidget *parent = nullptr);
    ~CEventListCtrl() override;

    EventListModel *listModel() const { return model_; }
    void applyColumns(const Columns &columns);
    // The width a field's texts need in the list's font (at least its default).
    int measuredWidth(int field) const;
    void setListFont(const QFont &font);
    // Selected rows in list order.
    std::vector<int> selectedRows() const;
    QStringList textLines(const std::vector<int> &rows) const;
    QStringList allTextLines() const;
    // The clipboard gets the text lines of the selected rows.
    void copySelection();
    // Reads the registrations and lists the sources whose viewed flag is set
    // (message 34458 when they cannot be read: no source is listed).
    void loadShownSources();
    void saveSettings();

    // A header click: orders the rows by that column (see EventListModel).
    void sortByColumn(int section);

signals:
    void contextMenuWanted(const QPoint &globalPos);
    void sortChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateRowHeight();
    void showSortIndicator();

    CQnTrailDoc *doc_;
    Profile *profile_;
    EventListModel *model_;
    bool saved_ = false;
};

} // namespace qntrail
