/*
 * Converts between system text and QString by way of UTF-8: ansiToUtf8 then QString::fromUtf8 one
 * way, toUtf8 then utf8ToAnsi the other.
 */
#include "qt_text.h"

#include <QString>

#include "web/codepage.h"

namespace rf {

QString toQString(std::string_view ansi)
{
    const std::string utf8 = ansiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string fromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string ansiText(std::string_view utf8)
{
    return utf8ToAnsi(utf8);
}

}  // namespace rf
