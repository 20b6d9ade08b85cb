#pragma once
#include <QLineEdit>

namespace rf {

// A one-line edit box for a path: while it is not being edited, a text longer than the box
// is shown with its middle left out, so both the start and the end stay in sight; the
// whole text is its tooltip. Editing shows the text as it is.
class ElidedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ElidedLineEdit(const QString& text, QWidget* parent = nullptr);

    // What the box shows when not being edited.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

}  // namespace rf
