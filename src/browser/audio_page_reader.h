#pragma once
#include <QTimer>

#include "browser/page_reader.h"

namespace rf {

class HtmlView;

// The page reader over one of the window's hidden views: the view loads (bringing back a
// renderer it let go) and the window's timer drives the polls.
class AudioPageReader : public PageReader {
    Q_OBJECT
public:
    // `pollTimer` is the timer whose ticks call poll(); the reader starts and stops it.
    AudioPageReader(HtmlView* view, QTimer& pollTimer, QObject* parent = nullptr);
};

}  // namespace rf
