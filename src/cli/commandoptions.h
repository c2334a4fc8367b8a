// SPDX-License-Identifier: MIT
#pragma once

// What the subcommands share: parsing with --help, the data and CA options, the registry
// data and the usage error. They need no display and read no settings file.

#include "registrydata.h"

#include <QString>

#include <cstdio>
#include <optional>

class QCommandLineOption;
class QCommandLineParser;

// Adds --help and parses the arguments of a subcommand; --help prints the help and ends
// the program. False for a usage error (parser.errorText() says which).
bool parseArguments(QCommandLineParser& parser, const QStringList& arguments,
                    const QString& command);

// --cacert FILE: a CA trusted besides the system's, for HTTPS.
QCommandLineOption caCertOption();

// --registries FILE and --bootstrap FILE, and what the parser got for them.
void addDataOptions(QCommandLineParser& parser);
registries::DataSources dataSources(const QCommandLineParser& parser);

// The registry data, or nothing after printing why to stderr.
std::optional<registries::RegistryData> loadRegistryData(const registries::DataSources& sources);

// Prints the usage error of a subcommand to stderr; returns the exit status 2.
int usageError(const QString& command, const QString& message);

// One line on stream in one write, its text shown as printableText() shows it: a server's,
// a store's or a file's words reach the terminal as inert text. Every line of a subcommand
// that may carry such words goes through here.
void printLine(std::FILE* stream, const QString& text);
// "namewick: error: TEXT" and "namewick: warning: TEXT" on stderr, the same way.
void printError(const QString& text);
void printWarning(const QString& text);
