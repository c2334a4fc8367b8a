// SPDX-License-Identifier: MIT
#pragma once

// GO and the quick checks with the automatic lookup: the same candidates as the window's
// own run, asked concurrently on the event loop, and every result filed, reported and
// handed to the post-lookup command as a run of the window does. Unknown candidates go to
// no list and get no report entry; the command gets the code 4 for them, and the summary
// counts them, as the run's failed lookups (so --batch ends with status 3).

#include "lookup.h"

#include <QObject>

#include <string>
#include <vector>

class RegistriesPage;
namespace registries {
class Checker;
struct Result;
struct Progress;
} // namespace registries

class AutomaticRun : public QObject {
    Q_OBJECT
  public:
    static constexpr int kUnknownCode = 4;

    AutomaticRun(TCheckHost& host, TCheckState& state, RegistriesPage& page);
    ~AutomaticRun() override;

    // The run of GO: every candidate of every name, results filed, summary at the end.
    void startBatch();
    // A quick check of one entry: shown and reported, nothing filed, no command.
    void startQuick(const std::string& name, bool expand);
    // Stops at once; the run then ends as a cancelled run does.
    void cancel();
    bool isRunning() const;

  signals:
    void finished();

  private:
    // Every candidate of the names with the prefix and suffix texts as they are now.
    std::vector<std::string> expand(const std::vector<std::string>& names) const;
    void start(std::vector<std::string> candidates, bool record);
    void take(const registries::Result& result);
    void showProgress(const registries::Progress& progress);
    void end();
    void summarise();

    TCheckHost& host;
    TCheckState& state;
    RegistriesPage& page;
    registries::Checker* checker = nullptr;
    std::vector<std::string> candidates; // as bytes, by input position
    bool record = false;
};
