// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

// The window's push button: bold caption, optional picture, takes no keyboard focus;
// an "&" in the caption gives its Alt accelerator.
class TDocBtn : public QPushButton {
  public:
    explicit TDocBtn(QWidget* parent = nullptr);
};
