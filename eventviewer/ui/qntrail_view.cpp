#include "eventviewer/ui/qntrail_view.h"

#include <QRegularExpression>
#include <QVBoxLayout>

#include "eventviewer/core/profile.h"

namespace qntrail {

QString formatFont(const QFont &font)
{
    const int height = font.pixelSize() > 0 ? -font.pixelSize() : -qRound(font.pointSizeF() * 96.0 / 72.0);
    return QStringLiteral("%1,0,0,0,%2,%3,%4,%5,1,0,0,0,0,\"%6\"")
        .arg(height)
        .arg(int(font.weight()))
        .arg(font.italic() ? 1 : 0)
        .arg(font.underline() ? 1 : 0)
        .arg(font.strikeOut() ? 1 : 0)
        .arg(font.family());
}

std::optional<QFont> parseFont(const QString &text)
{
    static const char kPattern[] = R"re(^\s*(-?\d+)(?:\s*,\s*(-?\d+)){12}\s*,\s*"([^"]*)"\s*$)re";
    static const QRegularExpression pattern(QString::fromLatin1(kPattern));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QString numbers = text.left(text.indexOf(QLatin1Char('"')));
    const QStringList parts = numbers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() != 13)
        return std::nullopt;
    const int height = parts[0].trimmed().toInt();
    const int weight = parts[4].trimmed().toInt();
    const QString face = text.mid(text.indexOf(QLatin1Char('"')) + 1).chopped(1).trimmed().remove(QLatin1Char('"'));
    if (face.isEmpty())
        return std::nullopt;
    QFont font(face);
    if (height != 0)
        font.setPixelSize(std::abs(height));
    if (weight > 0)
        font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(parts[5].trimmed().toInt() != 0);
    font.setUnderline(parts[6].trimmed().toInt() != 0);
    font.setStrikeOut(parts[7].trimmed().toInt() != 0);
    return font;
}

CQnTrailView::CQnTrailView(CQnTrailDoc *document, Profile *profile, QWidget *parent)
    : QWidget(parent), doc_(document), profile_(profile), list_(new CEventListCtrl(document, profile, this))
{
    setObjectName(QStringLiteral("eventView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    setFocusProxy(list_);
    setAttribute(Qt::WA_OpaquePaintEvent);

    if (auto font = parseFont(profile_->readString("Font").value_or(QString())))
        setUserFont(*font);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, doc_, &CQnTrailDoc::Refresh);
    setAutoRefresh(profile_->readInt("AutoRefresh", 1) != 0);

    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onCurrentChanged(list_->currentIndex()); });
    connect(list_, &CEventListCtrl::contextMenuWanted, this, &CQnTrailView::contextMenuWanted);
    connect(doc_, &CQnTrailDoc::logOpened, list_, &CEventListCtrl::loadShownSources);
}

CQnTrailView::~CQnTrailView() { saveSettings(); }

void CQnTrailView::saveSettings()
{
    if (saved_)
        return;
    saved_ = true;
    profile_->writeString("Font", font_ ? formatFont(*font_) : QString());
    profile_->writeInt("AutoRefresh", timer_.isActive() ? 1 : 0);
    list_->saveSettings();
}

void CQnTrailView::setAutoRefresh(bool on)
{
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void CQnTrailView::setUserFont(const QFont &font)
{
    font_ = font;
    list_->setListFont(font);
}

void CQnTrailView::onCurrentChanged(const QModelIndex &current)
{
    if (!current.isValid())
        return;
    QString message;
    if (const RecordText *text = list_->listModel()->recordText(current.row()))
        message = text->message;
    doc_->UpdateAllViews(this, HintExtraText, {{}, {}, message});
}

} // namespace qntrail
