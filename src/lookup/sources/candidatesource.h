// SPDX-License-Identifier: MIT
#pragma once

// Where candidates come from: one at a time, so a list of millions is never held whole.

#include <QIODevice>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace registries {

class CandidateSource {
  public:
    virtual ~CandidateSource() = default;
    // The next candidate; false when there is none now: at the end, or (when atEnd() is
    // false) until the source calls its wake-up.
    virtual bool next(QString& candidate) = 0;
    // Whether a false from next() was the end. Only a source that reads as its input
    // arrives ever says no.
    virtual bool atEnd() const { return true; }
    // Called on the event loop once a source that said "not yet" may have more.
    virtual void setWakeUp(std::function<void()> wakeUp) { Q_UNUSED(wakeUp); }
    virtual std::optional<quint64> total() const { return std::nullopt; }
};

// A source stacked on another: it passes on the inner one's end and wake-up, so a source
// that reads as its input arrives works under any stack.
class StackedSource : public CandidateSource {
  public:
    explicit StackedSource(std::unique_ptr<CandidateSource> source) : inner(std::move(source)) {}
    bool atEnd() const override { return inner->atEnd(); }
    void setWakeUp(std::function<void()> wakeUp) override { inner->setWakeUp(std::move(wakeUp)); }

  protected:
    std::unique_ptr<CandidateSource> inner;
};

class ListSource : public CandidateSource {
  public:
    explicit ListSource(QStringList candidates);
    bool next(QString& candidate) override;
    std::optional<quint64> total() const override;

  private:
    QStringList list;
    qsizetype position = 0;
};

// Reads a device line by line (UTF-8, LF or CR LF) as candidates are asked for; empty lines
// and lines starting with '#' are skipped. The device must be open and outlive the source.
class DeviceSource : public CandidateSource {
  public:
    explicit DeviceSource(QIODevice* input);
    bool next(QString& candidate) override;

  private:
    QIODevice* device;
};

// Reads a pipe, FIFO, terminal or socket (stdin) as its lines arrive, never blocking the
// event loop: the descriptor is read only when it is readable, and only while the reader
// wants more, so a fast producer is held back by the pipe rather than by memory. Lines as
// DeviceSource takes them. The descriptor stays open and must outlive the source.
class StreamSource : public CandidateSource {
  public:
    explicit StreamSource(int fd);
    ~StreamSource() override;
    bool next(QString& candidate) override;
    bool atEnd() const override { return ended; }
    void setWakeUp(std::function<void()> wakeUp) override { wake = std::move(wakeUp); }

  private:
    void readSome();

    int fd;
    QByteArray buffer;
    qsizetype position = 0; // where the first line not taken starts
    bool eof = false;       // no more bytes will come
    bool ended = false;     // and every line has been taken
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> wake;
};

} // namespace registries
