#include "eventviewer/ui/source_dialogs.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLocale>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "eventviewer/core/resources.h"
#include "eventviewer/ui/event_list_ctrl.h"
#include "eventviewer/ui/message_box.h"

namespace qntrail {

SourceCheckList::SourceCheckList(QWidget *parent) : QListWidget(parent)
{
    withId(this, IDC_SOURCES);
    setSelectionMode(SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem *item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
}

void SourceCheckList::setSources(const std::vector<SourceEntry> &sources, const std::vector<bool> &checked)
{
    clear();
    std::vector<std::size_t> order(sources.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return QString::fromStdString(sources[a].name).compare(QString::fromStdString(sources[b].name),
                                                              Qt::CaseInsensitive) < 0;
    });
    for (std::size_t index : order) {
        auto *item = new QListWidgetItem(QString::fromStdString(sources[index].name), this);
        item->setData(Qt::UserRole, int(index));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(checked[index] ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<bool> SourceCheckList::checkedFlags(std::size_t count) const
{
    std::vector<bool> flags(count, false);
    for (int row = 0; row < this->count(); ++row) {
        const QListWidgetItem *it = item(row);
        const auto index = std::size_t(it->data(Qt::UserRole).toInt());
        if (index < count)
            flags[index] = it->checkState() == Qt::Checked;
    }
    return flags;
}

void SourceCheckList::setAll(bool checked)
{
    for (int row = 0; row < count(); ++row)
        item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QListWidgetItem *SourceCheckList::itemNamed(const QString &name) const
{
    const auto found = findItems(name, Qt::MatchFixedString);
    return found.isEmpty() ? nullptr : found.constFirst();
}

void SourceCheckList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && currentItem()) {
        QListWidgetItem *item = currentItem();
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TypeBoxes::set(uint32_t mask)
{
    debug->setChecked(mask & TypeDebug);
    information->setChecked(mask & TypeInfo);
    warning->setChecked(mask & TypeWarning);
    error->setChecked(mask & TypeError);
}

uint32_t TypeBoxes::mask() const
{
    uint32_t mask = 0;
    if (debug->isChecked())
        mask |= TypeDebug;
    if (information->isChecked())
        mask |= TypeInfo;
    if (warning->isChecked())
        mask |= TypeWarning;
    if (error->isChecked())
        mask |= TypeError;
    return mask;
}

namespace {
// The layout both dialogs share: type boxes beside the source list with its
// two buttons.
SourceCheckList *buildSourceLayout(CContextHelpDlg *dialog, unsigned dialogId, TypeBoxes &types,
                                   QVBoxLayout *&typeColumn)
{
    auto *typeGroup = withId(new QGroupBox(text(dialogText(dialogId, IDC_TYPES_GROUP)), dialog), IDC_TYPES_GROUP);
    typeColumn = new QVBoxLayout(typeGroup);
    auto box = [&](unsigned id) {
        auto *check = withId(new QCheckBox(text(dialogText(dialogId, id)), typeGroup), id);
        typeColumn->addWidget(check);
        return check;
    };
    types.error = box(IDC_ERROR);
    types.warning = box(IDC_WARNING);
    types.information = box(IDC_INFORMATION);
    types.debug = box(IDC_DEBUG);
    typeColumn->addStretch();

    auto *sourceGroup =
        withId(new QGroupBox(text(dialogText(dialogId, IDC_SOURCES_GROUP)), dialog), IDC_SOURCES_GROUP);
    auto *sourceLayout = new QVBoxLayout(sourceGroup);
    auto *list = new SourceCheckList(sourceGroup);
    sourceLayout->addWidget(list);
    auto *buttons = new QHBoxLayout;
    auto *all = withId(new QPushButton(text(dialogText(dialogId, IDC_SELECT_ALL)), sourceGroup), IDC_SELECT_ALL);
    auto *none = withId(new QPushButton(text(dialogText(dialogId, IDC_SELECT_NONE)), sourceGroup), IDC_SELECT_NONE);
    all->setAutoDefault(false);
    none->setAutoDefault(false);
    QObject::connect(all, &QPushButton::clicked, list, [list] { list->setAll(true); });
    QObject::connect(none, &QPushButton::clicked, list, [list] { list->setAll(false); });
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    sourceLayout->addLayout(buttons);

    auto *columns = new QHBoxLayout;
    columns->addWidget(sourceGroup, 2);
    columns->addWidget(typeGroup, 1);
    auto *main = new QVBoxLayout(dialog);
    main->addLayout(columns);
    return list;
}

const std::vector<uint32_t> kFilterMap = {1032, 207, 1013, 200, 1019, 201, 1008, 202, 1033, 208,
                                          1015, 203, 1016, 204, 1017, 205, 1018, 206,
                                          1036, 209, 1037, 210, 1038, 211, 1039, 212};

// The choices of the time-range box, in its order.
enum TimeChoice : int { AnyTime = 0, LastHour, LastDay, LastWeek, Between };
constexpr uint32_t kLastSeconds[] = {0, 3600, 86400, 7 * 86400};
const std::vector<uint32_t> kLogSettingsMap = {1032, 300, 1013, 301, 1019, 302, 1008, 303, 1033, 304, 1015, 305,
                                               1016, 306, 1017, 307, 1018, 308, 1034, 309, 1028, 310};
} // namespace

CFilterDlg::CFilterDlg(const std::vector<SourceEntry> &sources, uint32_t typeFilter, const TimeRange &range,
                       QWidget *parent)
    : CContextHelpDlg(kFilterMap, parent), count_(sources.size())
{
    setObjectName(QStringLiteral("filterDialog"));
    setWindowTitle(text(dialogText(IDD_FILTER)));
    QVBoxLayout *typeColumn = nullptr;
    list_ = buildSourceLayout(this, IDD_FILTER, types_, typeColumn);
    std::vector<bool> viewed;
    for (const SourceEntry &source : sources)
        viewed.push_back(source.viewed != 0);
    list_->setSources(sources, viewed);
    types_.set(typeFilter);

    // The time range: any time, the last hour, day or week, or between two
    // local times (shown and entered in the user's format).
    auto *timeGroup = withId(new QGroupBox(text(dialogText(IDD_FILTER, IDC_TIME_GROUP)), this), IDC_TIME_GROUP);
    range_ = withId(new QComboBox(timeGroup), IDC_TIME_RANGE);
    range_->addItems(text(dialogText(IDD_FILTER, IDC_TIME_RANGE)).split(QLatin1Char('\n')));
    from_ = withId(new QDateTimeEdit(timeGroup), IDC_TIME_FROM);
    to_ = withId(new QDateTimeEdit(timeGroup), IDC_TIME_TO);
    auto *fromLabel = new QLabel(text(dialogText(IDD_FILTER, IDC_TIME_FROM)), timeGroup);
    auto *toLabel = new QLabel(text(dialogText(IDD_FILTER, IDC_TIME_TO)), timeGroup);
    fromLabel->setBuddy(from_);
    toLabel->setBuddy(to_);
    for (QDateTimeEdit *edit : {from_, to_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    }
    const QDateTime now = QDateTime::currentDateTime();
    from_->setDateTime(now.addDays(-1));
    to_->setDateTime(now);
    auto *timeRow = new QHBoxLayout(timeGroup);
    timeRow->addWidget(range_);
    timeRow->addWidget(fromLabel);
    timeRow->addWidget(from_, 1);
    timeRow->addWidget(toLabel);
    timeRow->addWidget(to_, 1);
    connect(range_, &QComboBox::currentIndexChanged, this, [this](int choice) {
        from_->setEnabled(choice == Between);
        to_->setEnabled(choice == Between);
    });
    setTimeRange(range);
    auto *main = static_cast<QVBoxLayout *>(layout());
    main->addWidget(timeGroup);
    main->addWidget(makeButtons());
}

void CFilterDlg::setTimeRange(const TimeRange &range)
{
    int choice = AnyTime;
    if (range.from || range.to) {
        choice = Between;
        if (range.from)
            from_->setDateTime(QDateTime::fromSecsSinceEpoch(*range.from));
        if (range.to)
            to_->setDateTime(QDateTime::fromSecsSinceEpoch(*range.to));
    } else if (range.lastSeconds) {
        for (int c = LastHour; c <= LastWeek; ++c)
            if (kLastSeconds[c] == *range.lastSeconds)
                choice = c;
    }
    range_->setCurrentIndex(choice);
    from_->setEnabled(choice == Between);
    to_->setEnabled(choice == Between);
}

TimeRange CFilterDlg::timeRange() const
{
    TimeRange range;
    const int choice = range_->currentIndex();
    if (choice >= LastHour && choice <= LastWeek) {
        range.lastSeconds = kLastSeconds[choice];
    } else if (choice == Between) {
        // Whole minutes as shown; "to" takes in its last second.
        QDateTime from = from_->dateTime(), to = to_->dateTime();
        if (to < from)
            std::swap(from, to);
        range.from = uint32_t(std::max<qint64>(0, from.toSecsSinceEpoch()));
        range.to = uint32_t(std::clamp<qint64>(to.toSecsSinceEpoch() + 59 - to.time().second(), 0, UINT32_MAX));
    }
    return range;
}

CLogSettingsDlg::CLogSettingsDlg(const std::vector<SourceEntry> &sources, uint32_t loggedTypes, uint32_t bufferSize,
                                 QWidget *parent)
    : CContextHelpDlg(kLogSettingsMap, parent), count_(sources.size())
{
    setObjectName(QStringLiteral("logSettingsDialog"));
    setWindowTitle(text(dialogText(IDD_LOG_SETTINGS)));
    QVBoxLayout *typeColumn = nullptr;
    list_ = buildSourceLayout(this, IDD_LOG_SETTINGS, types_, typeColumn);
    std::vector<bool> logged;
    for (const SourceEntry &source : sources)
        logged.push_back(source.logged != 0);
    list_->setSources(sources, logged);
    types_.set(loggedTypes);

    auto *label = withId(new QLabel(text(dialogText(IDD_LOG_SETTINGS, IDC_BUFFER_LABEL)), this), IDC_BUFFER_LABEL);
    size_ = withId(new QComboBox(this), IDC_BUFFER_SIZE);
    label->setBuddy(size_);
    int start = 5;
    for (int k = 0; k <= 5; ++k) {
        size_->addItem(QStringLiteral("%1k").arg(32 << k));
        if (start == 5 && (32768u << k) >= bufferSize)
            start = k;
    }
    size_->setCurrentIndex(start);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(size_);
    row->addStretch();
    auto *main = static_cast<QVBoxLayout *>(layout());
    main->addLayout(row);
    main->addWidget(makeButtons());
}

int CLogSettingsDlg::sizeIndex() const { return size_->currentIndex(); }

bool readSourcesFor(const CQnTrailDoc &doc, std::vector<SourceEntry> &sources, QWidget *parent)
{
    const bool read = doc.log() ? doc.log()->readSources(sources) : journal::readSources(sources);
    if (!read)
        MessageBox::show(text(IDS_SOURCES_FAILED), MessageBox::Exclamation, MessageBox::Ok, parent);
    return read;
}

bool runFilterCommand(CQnTrailDoc &doc, CEventListCtrl &list, QWidget *parent)
{
    std::vector<SourceEntry> sources;
    if (!readSourcesFor(doc, sources, parent) || sources.empty())
        return false;
    EventListModel &model = *list.listModel();
    CFilterDlg dialog(sources, model.typeFilter(), model.timeRange(), parent);
    if (runDialog(dialog) != QDialog::Accepted)
        return true;
    model.setTypeFilter(dialog.typeFilter());
    model.setTimeRange(dialog.timeRange());
    const std::vector<bool> viewed = dialog.viewedFlags();
    std::vector<uint32_t> shown;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i].viewed = viewed[i] ? 1 : 0;
        if (viewed[i])
            shown.push_back(sources[i].number);
        if (doc.log())
            doc.log()->writeSource(sources[i], SourceMaskViewed);
        else
            journal::writeSource(sources[i], SourceMaskViewed);
    }
    model.setShownSources(std::move(shown));
    doc.UpdateAllViews(nullptr, HintRefill, {doc.logState(), {}, {}});
    return true;
}

bool runLogSettingsCommand(CQnTrailDoc &doc, CEventListCtrl &list, QWidget *parent)
{
    EventLog *log = doc.log();
    if (!log)
        return false;
    std::vector<SourceEntry> sources;
    uint32_t bufferSize = 0, loggedTypes = 0;
    if (!readSourcesFor(doc, sources, parent) || !log->getSetting(SettingBufferSize, bufferSize)
        || !log->getSetting(SettingLoggedTypes, loggedTypes))
        return false;
    CLogSettingsDlg dialog(sources, loggedTypes, bufferSize, parent);
    if (runDialog(dialog) != QDialog::Accepted)
        return true;

    const std::vector<bool> logged = dialog.loggedFlags();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i].logged = logged[i] ? 1 : 0;
        log->writeSource(sources[i], SourceMaskLogged);
    }
    // The first source's message file goes back as it was read.
    if (!sources.empty())
        log->writeSource(sources.front(), SourceMaskMessageFile);
    const uint32_t types = dialog.loggedTypes();
    log->setSetting(SettingBufferSize, 32768u << dialog.sizeIndex());
    log->setSetting(SettingLoggedTypes, types);

    EventListModel &model = *list.listModel();
    const uint32_t unseen = types & ~model.typeFilter();
    if (unseen == 0)
        return true;
    QString names;
    const std::pair<uint32_t, unsigned> order[] = {
        {TypeDebug, IDS_TYPE_DEBUG}, {TypeInfo, IDS_TYPE_INFO}, {TypeWarning, IDS_TYPE_WARNING}, {TypeError, IDS_TYPE_ERROR}};
    for (const auto &[type, name] : order)
        if (unseen & type)
            names += QLatin1Char('\t') + text(name) + QStringLiteral("\r\n");
    const QString question = text(IDS_ASK_VIEW_TYPES).replace(QLatin1String("%s"), names);
    if (MessageBox::show(question, MessageBox::Question, MessageBox::YesNo, parent) == MessageBox::AnswerYes) {
        model.setTypeFilter(model.typeFilter() | unseen);
        doc.UpdateAllViews(nullptr, HintRefill, {doc.logState(), {}, {}});
    }
    return true;
}

} // namespace qntrail
