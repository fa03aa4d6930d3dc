#pragma once

#include <QLabel>

namespace pelora {

// A text that asks for one line, as wide as the text, and wraps onto more lines where its
// row gives it less (a word-wrapped QLabel asks for a narrower, taller block even where one
// line would fit).
class WrappingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

}  // namespace pelora
