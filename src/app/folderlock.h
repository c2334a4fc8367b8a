// SPDX-License-Identifier: MIT
#pragma once

#include <QLockFile>

#include <memory>
#include <string>

// The working folder's list files and report belong to one run at a time: two runs in one
// folder would merge their reports and overwrite each other's lists. The lock is a file in
// the folder, held until the run ends; one left by a run that was killed is taken over.
class TFolderLock {
  public:
    // Takes the lock of the current working folder; false when another run holds it.
    bool Acquire();
    // "Another run of Namewick is using the folder %s", the folder in place of %s.
    static std::string BusyMessage();

  private:
    std::unique_ptr<QLockFile> FLock;
};
