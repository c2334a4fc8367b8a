// SPDX-License-Identifier: MIT
#pragma once

// What an exchange ended with, as one comparable text.

#include "socketcomponent.h"
#include "winsocklib.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

// "Class: message", or "ok" when nothing was raised.
template <class F> QString outcome(F&& f) {
    try {
        f();
        return "ok";
    } catch (const ETimedOutError& e) {
        return "ETimedOutError: " + QString::fromStdString(e.Message());
    } catch (const ECanceledError& e) {
        return "ECanceledError: " + QString::fromStdString(e.Message());
    } catch (const ESocketError& e) {
        return "ESocketError: " + QString::fromStdString(e.Message());
    } catch (const EWinsockDLLError& e) {
        return "EWinsockDLLError: " + QString::fromStdString(e.Message());
    } catch (const std::exception& e) {
        return QString("other: ") + e.what();
    }
}

inline std::string loopback(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}
