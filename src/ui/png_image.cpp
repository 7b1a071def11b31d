#include "ui/png_image.h"

#include <QImageReader>

namespace Gui {

QPixmap programPng(const QString &path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace Gui
