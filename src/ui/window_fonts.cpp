#include "ui/window_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace Gui {

namespace {

constexpr int pointSize = 8;

QString tahomaFamily()
{
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return QStringLiteral("Tahoma");
    // Debian's fonts-wine ships a metric-compatible Tahoma that fontconfig does not know.
    static const QString loaded = [] {
        for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                return QFontDatabase::applicationFontFamilies(id).first();
        }
        return QString();
    }();
    return loaded;
}

} // namespace

QFont windowFont()
{
    const QString family = tahomaFamily();
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    font.setPointSize(pointSize);
    return font;
}

QFont outputFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Wine has none of Windows's fixed-pitch fonts but a Courier of its own.
    for (const char *family : {"Lucida Console", "DejaVu Sans Mono", "Liberation Mono", "Courier"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font = QFont(QString::fromLatin1(family));
            break;
        }
    }
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    return font;
}

} // namespace Gui
