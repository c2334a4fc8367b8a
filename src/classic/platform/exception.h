// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <functional>
#include <string>

// Base of every error the program raises; the message is what the error box shows.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

  private:
    std::string FMessage;
};

// Input/output failure of a file or a decoder.
class EInOutError : public Exception {
    using Exception::Exception;
};
// A text that does not convert to a number.
class EConvertError : public Exception {
    using Exception::Exception;
};
// A file that cannot be opened for reading.
class EFOpenError : public Exception {
    using Exception::Exception;
};
// A file refused before it was read: not a regular file, or beyond its size limit.
class EFRefusedError : public EFOpenError {
    using EFOpenError::EFOpenError;
};
// A file that cannot be created.
class EFCreateError : public Exception {
    using Exception::Exception;
};
// A failure while writing a stream or file.
class EWriteError : public Exception {
    using Exception::Exception;
};
// A failure of the settings store.
class ERegistryException : public Exception {
    using Exception::Exception;
};

// The text of the standard error box: a full stop is added when the message's last
// character sorts after "." (letters and digits do), as the box always did.
std::string errorBoxText(const std::string& message);

// Shows an uncaught error to the user. The default writes the box text to stderr; the
// GUI installs one that shows the error box.
using ErrorPresenter = std::function<void(const std::string& boxText)>;
void setErrorPresenter(ErrorPresenter presenter);

// Shows a message the way an uncaught error is shown.
void reportError(const std::string& message) noexcept;

// The application's handler for an exception that reached an event-loop frame.
void handleException(const std::exception& error) noexcept;
void handleUnknownException() noexcept;

// Runs a handler bound to an event so that no exception unwinds into the event loop.
template <class F> void guarded(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        handleException(error);
    } catch (...) {
        handleUnknownException();
    }
}
