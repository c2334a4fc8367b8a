// SPDX-License-Identifier: MIT
#pragma once

// A one-line label that never widens its window for a long text: it draws the text cut in
// the middle when it has less room than the text needs, and shows the whole text as its
// tool tip. text() stays the whole text.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

    // The whole text, shown elided when the label is narrower, and as the tool tip.
    void setFullText(const QString& text);
    // The text as it is drawn at the label's present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
