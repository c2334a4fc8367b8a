// SPDX-License-Identifier: MIT
#pragma once

// Where candidates come from: one at a time, so a list of millions is never held whole.

#include <QIODevice>
#include <QStringList>

#include <optional>

namespace registries {

class CandidateSource {
  public:
    virtual ~CandidateSource() = default;
    // The next candidate; false at the end.
    virtual bool next(QString& candidate) = 0;
    virtual std::optional<quint64> total() const { return std::nullopt; }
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

} // namespace registries
