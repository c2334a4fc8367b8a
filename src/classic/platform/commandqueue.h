// SPDX-License-Identifier: MIT
#pragma once

// The post-lookup command: started without a shell, its arguments passed as bytes, and
// never more than a few at once, so a long run cannot fork without bound.

#include <QObject>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// The words of a command text: blanks (space, tab, line breaks) separate words, a pair of
// double quotes groups blanks into a word, three double quotes in a row stand for one.
// The bytes of every word are kept as they are.
std::vector<std::string> splitCommandWords(std::string_view text);

// Starts programs detached, at most kMaxRunningCommands at a time; a command started
// while that many run waits its turn, in order, and none is dropped. Its outcome is not
// looked at: a program that cannot start is passed over.
class TCommandQueue : public QObject {
  public:
    static constexpr std::size_t kMaxRunningCommands = 8;

    explicit TCommandQueue(QObject* parent = nullptr) : QObject(parent) {}

    // The queue of the process, owned by the application; every post-lookup command goes
    // through it.
    static TCommandQueue& Instance();

    // words[0] is the program, looked up in PATH; the rest are its arguments.
    void Start(std::vector<std::string> words);
    std::size_t Running() const { return FRunning; }
    std::size_t Waiting() const { return FWaiting.size(); }
    // Handles events until every waiting command has started: before the program ends.
    void WaitUntilAllStarted();

  private:
    void Launch(const std::vector<std::string>& words);
    void Finished();

    std::size_t FRunning = 0;
    std::deque<std::vector<std::string>> FWaiting;
};
