// SPDX-License-Identifier: MIT
#include "registrycommand.h"

#include "commandoptions.h"
#include "normalise.h"
#include "resultformat.h"
#include "tldsets.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// The description line by line as every line of a subcommand is shown; a tab of
// --all's columns stays the separator it is, a tab within a text is shown like any other
// control character.
void printDescription(const QString& text, bool tabSeparated) {
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty()) break; // the last line's end
        if (!tabSeparated) {
            printLine(stdout, lines[i]);
            continue;
        }
        QStringList fields = lines[i].split(u'\t');
        for (QString& field : fields)
            field = printableText(field);
        std::fputs(qPrintable(fields.join(u'\t') + u'\n'), stdout);
    }
}

// A TLD no source knows has no profile to show: it says so, and offers the set a slip
// away from the word.
int noSuchTld(const registries::DataSources& sources, const registries::RegistryData& data,
              const QString& given, const QString& tld) {
    QString text =
        QStringLiteral("no such TLD: .%1 (in no registry table, bootstrap or IANA list)").arg(tld);
    QString ignored;
    if (const auto sets = TldSets::load(sources, data, &ignored); sets && !given.contains(u'.')) {
        QStringList names;
        for (const TldSet& set : sets->sets())
            names << set.name;
        const QString set = nearestWord(given, names);
        if (set == given)
            text += QStringLiteral("; \"%1\" is a TLD set (namewick registry --sets)").arg(set);
        else if (!set.isEmpty())
            text += QStringLiteral("; did you mean the TLD set \"%1\"? (namewick registry --sets)")
                        .arg(set);
    }
    return failure(text);
}

// --all --format markdown: the table docs/tlds.md is made of, one row a suffix. A cell is
// the printable text with the characters that would end it or start markup escaped.
QString markdownTable(const registries::RegistryData& data) {
    const auto cell = [](const QString& text) {
        QString escaped;
        escaped.reserve(text.size());
        for (const QChar c : printableText(text)) {
            if (c == u'|' || c == u'\\' || c == u'*' || c == u'_' || c == u'`' || c == u'<' ||
                c == u'[')
                escaped += u'\\';
            escaped += c;
        }
        return escaped;
    };
    const QStringList columns = registries::RegistryData::allColumns();
    QString text =
        QStringLiteral("# How each TLD is decided\n\n"
                       "Generated from the bundled registry data (resources/registries.json, "
                       "resources/rules.json, resources/dns.json, resources/iana-whois.tsv) by "
                       "`namewick registry --all --format markdown`; do not edit: run `cmake "
                       "--build build --target tlds-doc` after changing the data.\n\n"
                       "- **free told by**: what makes a name available: an RDAP 404 from the "
                       "TLD's own server, a WHOIS not-found text, or why nothing can "
                       "(*undecidable*: only a record is told, so free names stay unknown; "
                       "*not asked*: no answer tells either way, so no query is sent).\n"
                       "- **taken told by**: what makes it reserved.\n"
                       "- **dns first**: what `namewick check` asks before the registry (a "
                       "delegation is taken; off with `--no-dns`).\n"
                       "- **sources**: where the texts and rules come from, and when.\n"
                       "- **quirks**: servers shared with other TLDs (one quota for all), "
                       "politeness, limit and refusal texts.\n"
                       "- **not registrable**: the registry rules checked before any query; a "
                       "name that breaks one is reserved with the reason `not registrable: "
                       "<rule> (<source>)`.\n\n");
    text += QStringLiteral("| ") + columns.join(QStringLiteral(" | ")) + QStringLiteral(" |\n|");
    for (qsizetype i = 0; i < columns.size(); ++i)
        text += QStringLiteral("---|");
    text += u'\n';
    for (const registries::TldRoutes& routes : data.allTlds()) {
        QStringList cells;
        for (const QString& field : registries::RegistryData::columns(routes))
            cells << cell(field);
        text += QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
    }
    return text;
}

} // namespace

int runRegistryCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows how the automatic lookup would ask about a domain: its RDAP base, "
                       "WHOIS server and query form, politeness, the texts that decide the "
                       "verdict, and where each came from (bootstrap, bundled table, user "
                       "file)."));
    parser.addPositionalArgument(QStringLiteral("TLD-or-DOMAIN"),
                                 QStringLiteral("a top-level domain (de, .de) or a domain name"));
    registries::DataSources sources;
    bool all = false;
    bool sets = false;
    bool markdown = false;
    const CommandOptions options =
        CommandOptions{{"all",
                        QStringLiteral("List every TLD known from any source instead, one "
                                       "tab-separated line each: RDAP base, WHOIS server, where "
                                       "each came from, and whether a not-found text is known."),
                        reader::flag(all)},
                       {"format",
                        QStringLiteral("With --all: tsv (the default) or markdown, the table of "
                                       "docs/tlds.md."),
                        "FORMAT",
                        reader::choice(markdown, {{"tsv", false}, {"markdown", true}},
                                       QStringLiteral("unknown format \"%1\" (tsv or markdown)")),
                        "tsv"}} +
        dataOptions(sources) +
        CommandOptions{{"sets",
                        QStringLiteral("List the named TLD sets that --tld of 'namewick check' "
                                       "takes."),
                        reader::flag(sets)}};
    const QString command = QStringLiteral("registry");
    if (const QString error = parseCommand(parser, command, options, arguments); !error.isEmpty())
        return usageError(command, error);
    if (all) {
        if (!parser.positionalArguments().isEmpty())
            return usageError(command, QStringLiteral("--all takes no TLD or domain name"));
        const auto data = loadRegistryData(sources);
        if (!data) return 1;
        if (markdown) {
            const QByteArray bytes = markdownTable(*data).toUtf8();
            std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
            return std::fflush(stdout) == 0 ? 0 : failure(QStringLiteral("cannot write the table"));
        }
        printDescription(data->describeAll(), true);
        return 0;
    }
    if (markdown) return usageError(command, QStringLiteral("--format is for --all"));
    if (sets) {
        if (!parser.positionalArguments().isEmpty())
            return usageError(command, QStringLiteral("--sets takes no TLD or domain"));
        const auto data = loadRegistryData(sources);
        if (!data) return 1;
        QString error;
        const auto loaded = TldSets::load(sources, *data, &error);
        if (!loaded) return failure(error);
        printDescription(loaded->listing(), false);
        return 0;
    }
    if (parser.positionalArguments().size() != 1)
        return usageError(command, QStringLiteral("give one TLD or domain name"));
    // Described in A-label form, as the lookup would route it; a TLD is checked as a name
    // below it.
    QString name = parser.positionalArguments().constFirst().trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    const bool tldOnly = !name.contains(u'.');
    const registries::NormalisedName normalised =
        registries::normalise(tldOnly ? QStringLiteral("example.") + name : name);
    if (name.isEmpty() || normalised.ace.isEmpty())
        return usageError(command, QStringLiteral("'%1' is not a valid domain name or TLD")
                                       .arg(parser.positionalArguments().constFirst()));
    const auto data = loadRegistryData(sources);
    if (!data) return 1;
    if (!data->knowsTld(normalised.tld)) return noSuchTld(sources, *data, name, normalised.tld);
    printDescription(data->describe(tldOnly ? normalised.tld : normalised.ace), false);
    return 0;
}
