// SPDX-License-Identifier: MIT
#pragma once

// The pipeline: normalise, route, schedule, ask, judge, and hand the results on in input
// order. Runs on the event loop of the thread that owns it; nothing blocks.

#include "candidatesource.h"
#include "registrydata.h"

#include <QObject>

#include <memory>

namespace registries {

class Checker : public QObject {
    Q_OBJECT
public:
    Checker(RegistryData data, Options options, QObject* parent = nullptr);
    ~Checker() override;

    // Starts checking the candidates; one run per Checker at a time.
    void start(std::unique_ptr<CandidateSource> source);
    // Stops new lookups and aborts the running ones at once; finished(true) follows.
    void cancel();
    bool isRunning() const;

signals:
    void resultReady(const registries::Result& result); // in input order
    void progressChanged(const registries::Progress& progress);
    void finished(bool cancelled);

private:
    class Run;
    std::unique_ptr<Run> run;
    RegistryData data;
    Options options;
};

} // namespace registries
