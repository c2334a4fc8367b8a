// SPDX-License-Identifier: MIT
#include "framepacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FramePacer::FramePacer(QWidget* paced) : QObject(paced), window(paced) {
    nextFrame.setSingleShot(true);
    nextFrame.setTimerType(Qt::PreciseTimer);
    // The held-back paint: the window paints what became out of date since its last one.
    connect(&nextFrame, &QTimer::timeout, this, [this] {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &request);
    });
    window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    // A window paints everything out of date on an update request, a child's synchronous
    // repaint included.
    if (watched != window || event->type() != QEvent::UpdateRequest) return false;
    if (sincePaint.isValid() && sincePaint.elapsed() < kFrameMs) {
        if (!nextFrame.isActive())
            nextFrame.start(kFrameMs - static_cast<int>(sincePaint.elapsed()));
        return true;
    }
    sincePaint.start();
    emit frameDue();
    return false;
}
