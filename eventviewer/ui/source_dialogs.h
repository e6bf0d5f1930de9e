// The Filter dialog (which types and sources the list shows) and the Log
// Settings dialog (which types and sources the log keeps, and its size). Both
// show the registered sources in a sorted check list.
#pragma once

#include <vector>

#include <QListWidget>

class QComboBox;
class QDateTimeEdit;

#include "eventviewer/core/event_list_model.h"
#include "eventviewer/core/event_log.h"
#include "eventviewer/ui/dialog_support.h"

class QCheckBox;
class QComboBox;

namespace qntrail {

class CEventListCtrl;
class CQnTrailDoc;

// Check list 1013: items sorted by name without regard to case, each holding
// its index into the source array; a double click or the space bar toggles.
class SourceCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit SourceCheckList(QWidget *parent);
    void setSources(const std::vector<SourceEntry> &sources, const std::vector<bool> &checked);
    std::vector<bool> checkedFlags(std::size_t count) const;
    void setAll(bool checked);
    QListWidgetItem *itemNamed(const QString &name) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The four type boxes 1015 Debug, 1016 Information, 1017 Warning, 1018 Error.
struct TypeBoxes {
    QCheckBox *debug, *information, *warning, *error;
    void set(uint32_t mask);
    uint32_t mask() const;
};

class CFilterDlg : public CContextHelpDlg {
    Q_OBJECT
public:
    CFilterDlg(const std::vector<SourceEntry> &sources, uint32_t typeFilter, const TimeRange &range, QWidget *parent);
    uint32_t typeFilter() const { return types_.mask(); }
    std::vector<bool> viewedFlags() const { return list_->checkedFlags(count_); }
    TimeRange timeRange() const;
    void setTimeRange(const TimeRange &range);

private:
    TypeBoxes types_{};
    QComboBox *range_;
    QDateTimeEdit *from_;
    QDateTimeEdit *to_;
    SourceCheckList *list_;
    std::size_t count_;
};

class CLogSettingsDlg : public CContextHelpDlg {
    Q_OBJECT
public:
    CLogSettingsDlg(const std::vector<SourceEntry> &sources, uint32_t loggedTypes, uint32_t bufferSize,
                    QWidget *parent);
    uint32_t loggedTypes() const { return types_.mask(); }
    std::vector<bool> loggedFlags() const { return list_->checkedFlags(count_); }
    int sizeIndex() const;

private:
    TypeBoxes types_{};
    SourceCheckList *list_;
    QComboBox *size_;
    std::size_t count_;
};

// The commands around the dialogs: read what they show, run them, apply OK.
// Both return whether the dialog opened.
bool runFilterCommand(CQnTrailDoc &doc, CEventListCtrl &list, QWidget *parent);
bool runLogSettingsCommand(CQnTrailDoc &doc, CEventListCtrl &list, QWidget *parent);
// The sources of the open log, else of the default log; message 34458 when
// they cannot be read.
bool readSourcesFor(const CQnTrailDoc &doc, std::vector<SourceEntry> &sources, QWidget *parent);

} // namespace qntrail
