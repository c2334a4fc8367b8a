// SPDX-License-Identifier: MIT
#include "docbutton.h"

// Turns off focus and auto-default, then sets a bold copy of the current font.
TDocBtn::TDocBtn(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}
