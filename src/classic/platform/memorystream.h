// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// A growable byte buffer with a position, as the replies are kept in.
class TMemoryStream {
  public:
    void Clear() {
        FData.clear();
        FPosition = 0;
    }
    std::size_t Size() const { return FData.size(); }
    std::size_t Position() const { return FPosition; }
    void SetPosition(std::size_t position) { FPosition = std::min(position, FData.size()); }

    // Writes at the position, overwriting or extending, and moves past the bytes.
    void Write(const char* data, std::size_t count) {
        if (FPosition == FData.size()) {
            FData.append(data, count);
        } else {
            if (FPosition + count > FData.size()) FData.resize(FPosition + count);
            FData.replace(FPosition, count, data, count);
        }
        FPosition += count;
    }
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

    // Reads up to count bytes from the position.
    std::size_t Read(char* out, std::size_t count) {
        const std::size_t n = std::min(count, FData.size() - FPosition);
        std::copy_n(FData.data() + FPosition, n, out);
        FPosition += n;
        return n;
    }

    const std::string& Data() const { return FData; }
    // The bytes from the position to the end.
    std::string_view Remaining() const { return std::string_view(FData).substr(FPosition); }

  private:
    std::string FData;
    std::size_t FPosition = 0;
};
