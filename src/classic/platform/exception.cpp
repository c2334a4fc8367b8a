// SPDX-License-Identifier: MIT
#include "exception.h"

#include <cstdio>
#include <utility>

namespace {
ErrorPresenter& presenter() {
    static ErrorPresenter current;
    return current;
}
} // namespace

std::string errorBoxText(const std::string& message) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

void setErrorPresenter(ErrorPresenter p) {
    presenter() = std::move(p);
}

static void present(const std::string& message) noexcept {
    const std::string text = errorBoxText(message);
    try {
        if (presenter()) {
            presenter()(text);
            return;
        }
    } catch (...) {
        // A failing presenter must not take the program down; fall back to stderr.
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void reportError(const std::string& message) noexcept {
    present(message);
}

void handleException(const std::exception& error) noexcept {
    if (auto* own = dynamic_cast<const Exception*>(&error))
        present(own->Message());
    else
        present(error.what());
}

void handleUnknownException() noexcept {
    present("Unknown error");
}
