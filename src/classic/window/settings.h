// SPDX-License-Identifier: MIT
#pragma once

#include "buildconfig.h"

#include <string>

// The thirteen settings, in the order they are read at start and written at close, with
// the text each one has when its value is missing.
inline constexpr int kSettingCount = 13;

inline constexpr char kValueCommand[] = "Command";
inline constexpr char kValueTextNoMatch[] = "TextNoMatch";
inline constexpr char kValueTextOnHold[] = "TextOnHold";
inline constexpr char kValueDomainNamePrefix[] = "DomainNamePrefix";
inline constexpr char kValueDomainNameSuffix[] = "DomainNameSuffix";
inline constexpr char kValueURLWhoIs[] = "URLWhoIs";
inline constexpr char kValueURLWhoIs2[] = "URLWhoIs2";
inline constexpr char kValueTimeOut[] = "TimeOut";
inline constexpr char kValueWWWPort[] = "WWWPort";
inline constexpr char kValueWhoIsPort[] = "WhoIsPort";
inline constexpr char kValueWWWProxy[] = "WWWProxy";
inline constexpr char kValueMulPreSuf[] = "MulPreSuf";
inline constexpr char kValueServerType[] = "ServerType";

inline constexpr char kDefaultCommand[] = "";
inline constexpr char kDefaultTextNoMatch[] = "no match";
inline constexpr char kDefaultTextOnHold[] = "on hold";
inline constexpr char kDefaultDomainNamePrefix[] = "";
inline constexpr char kDefaultDomainNameSuffix[] = "";
inline constexpr char kDefaultURLWhoIs[] = NAMEWICK_DEFAULT_WEB_GATEWAY;
inline constexpr char kDefaultURLWhoIs2[] = NAMEWICK_DEFAULT_WHOIS_SERVER;
inline constexpr char kDefaultTimeOut[] = "120";
inline constexpr char kDefaultWWWPort[] = "80";
inline constexpr char kDefaultWhoIsPort[] = "43";
inline constexpr char kDefaultWWWProxy[] = "";
inline constexpr char kDefaultMulPreSuf[] = "N";
inline constexpr char kDefaultServerType[] = "2";

// The two multiple-mode check boxes as "MulPreSuf" gives them. Known is false when the
// stored text leaves both boxes as the window starts.
struct TMultipleMode {
    bool Known = false;
    bool Prefixes = false;
    bool Suffixes = false;
};

// Only the first character counts, case and all: "N" neither, "P" prefixes, "S" suffixes.
TMultipleMode MulPreSufFromText(const std::string& Text);
// "P" when multiple prefixes are on, else "S" when multiple suffixes are, else "N".
std::string MulPreSufToText(bool Prefixes, bool Suffixes);

enum class TServerType { Web, WhoIs, Unknown };

// The whole text, exactly: "1" web, "2" WHOIS, anything else leaves the radio buttons.
TServerType ServerTypeFromText(const std::string& Text);
// "1" when the web method is selected, otherwise "2".
std::string ServerTypeToText(bool Web);
