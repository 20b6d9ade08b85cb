/*
 * Wraps PageReader around an HtmlView's page, loading addresses through the view.
 */
#include "audio_page_reader.h"

#include <QPointer>

#include "html_view.h"

namespace rf {

AudioPageReader::AudioPageReader(HtmlView* view, QTimer& pollTimer, QObject* parent)
    : PageReader(
          view->page(),
          [guard = QPointer<HtmlView>(view)](const QUrl& address) {
              // The QPointer turns a load requested after the view is destroyed into nothing.
              if (guard)
                  guard->setUrl(address);
          },
          pollTimer, parent)
{ }

}  // namespace rf
