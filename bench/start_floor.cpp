// SPDX-License-Identifier: MIT
// The start-up floor of the subcommands: a program linked with the libraries namewick-cli
// links (Qt Core, Network and SQL, libpsl, libidn2, c-ares) that makes the application object
// namewick-cli makes and prints one line. What any one-shot command on these libraries pays
// before its own work: the bench's start-up rows hold namewick-cli against it and whois(1).
//
//   start_floor

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSqlDatabase>

#include <ares.h>
#include <idn2.h>
#include <libpsl.h>

#include <cstdio>

int main(int argc, char** argv) {
    // One symbol of each library, not called: each is linked and loaded, as namewick-cli's are.
    using Function = void (*)();
    static volatile Function used[] = {reinterpret_cast<Function>(&QSqlDatabase::drivers),
                                       reinterpret_cast<Function>(&QNetworkProxy::applicationProxy),
                                       reinterpret_cast<Function>(&psl_builtin),
                                       reinterpret_cast<Function>(&idn2_lookup_u8),
                                       reinterpret_cast<Function>(&ares_version)};
    static_cast<void>(used[0]);
    QCoreApplication app(argc, argv);
    std::puts("started");
    return 0;
}
