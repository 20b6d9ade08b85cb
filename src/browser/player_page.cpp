/*
 * Turns a Flash player address into an HTML5 audio page. Each function reads the address's query
 * with QUrlQuery, fully decoded. playerPageHtml checks file, autoStart, backColor, frontColor and
 * songVolume, then fills them into a fixed template. playerHasSound and playerBackground read
 * their one parameter the same way, so they agree with the page that gets built.
 */
#include "player_page.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

namespace rf {
namespace {

// Accepts only 3 or 6 hex digits and prefixes '#'. For example, "fff" gives "#fff", while "#fff",
// "red" or an empty value gives the fallback, so only hex digits reach the style.
QString colour(const QString& value, const QString& fallback)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$"));
    return hex.match(value).hasMatch() ? QLatin1Char('#') + value : fallback;
}

}  // namespace

bool isFlashPlayerAddress(const QUrl& address)
{
    return address.path().endsWith(QLatin1String(".swf"), Qt::CaseInsensitive);
}

QString playerPageHtml(const QUrl& address)
{
    const QUrlQuery query(address);
    const auto value = [&query](const char* key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    const QString file = value("file");
    // Only "true", in any case, starts playback; "1" or "yes" do not.
    const bool autoStart = value("autoStart").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    const QString back = colour(value("backColor"), QStringLiteral("#000000"));
    const QString front = colour(value("frontColor"), QStringLiteral("#ffffff"));
    bool volumeOk = false;
    // For example, "150" clamps to 100 and "-5" to 0, while a missing or non-numeric value gives
    // 100. A volume of 50 becomes a.volume=0.5.
    int volume = value("songVolume").toInt(&volumeOk);
    if (!volumeOk)
        volume = 100;
    volume = std::clamp(volume, 0, 100);

    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                       "html,body{margin:0;padding:0;height:100%;background:%1;color:%2;overflow:hidden}"
                       "audio{width:100%;height:100%;display:block}"
                       "</style></head><body>"
                       "<audio id=\"player\" controls preload=\"auto\"%3%4></audio>"
                       "<script>var a=document.getElementById('player');a.volume=%5;</script>"
                       "</body></html>");
    // Arguments fill %1 to %5 in order. The file is HTML-escaped because it sits inside a
    // double-quoted attribute, and an empty file leaves the audio element without a src.
    return html.arg(back, front, file.isEmpty() ? QString() : QStringLiteral(" src=\"%1\"").arg(file.toHtmlEscaped()),
                    autoStart ? QStringLiteral(" autoplay") : QString(), QString::number(volume / 100.0));
}

bool playerHasSound(const QUrl& address)
{
    // An empty or absent "file" both count as no sound, matching the page that would be built
    // without a src.
    return !QUrlQuery(address).queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded).isEmpty();
}

QColor playerBackground(const QUrl& address)
{
    // Uses the same check and fallback as playerPageHtml, so the drawn background matches the
    // page's.
    return QColor(colour(QUrlQuery(address).queryItemValue(QStringLiteral("backColor"), QUrl::FullyDecoded),
                         QStringLiteral("#000000")));
}

}  // namespace rf
