#include "common/sheet_font.h"

#include "common/language.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

namespace {

struct SheetFont {
    QString face; // at most 31 characters
    int pointSize = 0;
};
SheetFont &sheetFont()
{
    static SheetFont font;
    return font;
}

int &japaneseOverride()
{
    static int value = -1;
    return value;
}

struct JapaneseFont {
    bool made = false;
    QFont font;
};
JapaneseFont &japaneseFont()
{
    static JapaneseFont font;
    return font;
}

// The classic Japanese face when present, else any family with Japanese glyphs.
QString japaneseFamily()
{
    const QString classic = QString::fromUtf8("ＭＳ 明朝");
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    if (families.contains(classic))
        return classic;
    return families.isEmpty() ? classic : families.first();
}

} // namespace

void setJapaneseDesktopForTests(int japanese) { japaneseOverride() = japanese; }

void SheetCallback(QWidget *sheet)
{
    if (!sheet)
        return;
    QFont font = sheet->font();
    sheetFont().face = font.family().left(31);
    sheetFont().pointSize = font.pointSize();
}

void PageCallback(QWidget *page)
{
    const SheetFont &known = sheetFont();
    if (!page || known.face.isEmpty())
        return;
    QFont font = page->font();
    font.setFamily(known.face);
    if (known.pointSize > 0)
        font.setPointSize(known.pointSize);
    page->setFont(font);
}

bool GetSystemSheetFont(QString &face, int &pointSize)
{
    QFont font = QApplication::font("QDialog");
    face = font.family().left(31);
    pointSize = font.pointSize();
    return !face.isEmpty();
}

void FitJapaneseFont(QWidget *control, bool grow)
{
    bool japanese = japaneseOverride() >= 0 ? japaneseOverride() != 0 : IsJapaneseLanguage();
    if (!japanese || !control)
        return;
    if (control->property("kavtecJapaneseFont").toBool())
        return;
    JapaneseFont &jp = japaneseFont();
    if (!jp.made) {
        jp.font = control->font();
        jp.font.setFamily(japaneseFamily());
        jp.font.setPointSize(9);
        jp.made = true;
    }
    int extra = QFontMetrics(jp.font).height() - QFontMetrics(control->font()).height();
    control->setFont(jp.font);
    control->setProperty("kavtecJapaneseFont", true);
    if (grow && extra > 0) {
        int height = control->height() + extra;
        control->setMinimumHeight(height);
        control->resize(control->width(), height);
    }
}
