// SPDX-License-Identifier: MIT
#pragma once

// Paints a window at most once per frame. During a run every lookup step changes the
// status line, the information window or a result list, and painting each change at once
// costs many times the lookup itself, for texts that no screen shows for a whole frame.
// Held back to the next frame, every change is still on the screen within one frame of
// being made.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class FramePacer : public QObject {
    Q_OBJECT
  public:
    // Paces the window's paints for as long as it lives; the window is its parent.
    explicit FramePacer(QWidget* window);

    // A frame of a 60 Hz screen.
    static constexpr int kFrameMs = 16;

  signals:
    // The window is about to paint a frame: what is shown only once a frame is brought up
    // to date here, and painted with it.
    void frameDue();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window;
    QElapsedTimer sincePaint;
    QTimer nextFrame;
};
