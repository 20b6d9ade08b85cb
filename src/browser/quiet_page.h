#pragma once
#include <QWebEnginePage>

namespace rf {

// A page that is loaded to be read, never looked at (QtWebEngineCore only, no widget): it
// lives in the default profile with no HTTP cache, fetches no images, fonts or media, shows
// no script dialog (alert shows nothing, confirm and prompt answer as if cancelled, leaving is
// always allowed), and carries our bridge and compatibility scripts. HtmlView shows one; the
// sound-page reader can use one without any view.
class QuietPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit QuietPage(QObject* parent = nullptr);

protected:
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString& message) override;
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
};

}  // namespace rf
