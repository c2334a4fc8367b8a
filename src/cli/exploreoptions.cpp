// SPDX-License-Identifier: MIT
#include "exploreoptions.h"

#include "candidates.h"
#include "hints.h"
#include "namevariants.h"
#include "runsummary.h"
#include "stackedsources.h"
#include "tldsets.h"

#include <QEventLoop>
#include <QLocale>
#include <QScopeGuard>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Never below 1, so that a list without fields leaves the product in exploreCandidates as it was
// instead of making it zero.
quint64 fieldCount(const QString& list) {
    return quint64(qMax(1, AffixFieldCount(list.toStdString())));
}

// Fields are numbered from 1. Where fieldCount says 1 for a list without fields, this gives an
// empty list, so lengthsPassing puts one empty field in its place.
QStringList fields(const QString& list) {
    QStringList out;
    const std::string text = list.toStdString();
    for (int k = 1, n = AffixFieldCount(text); k <= n; ++k)
        out << QString::fromStdString(AffixField(text, k));
    return out;
}

// The lengths of a pattern's names (of a pattern without a dot) that make a first label of
// min..max characters with some prefix and suffix field.
PatternLengths lengthsPassing(const QStringList& prefixes, const QStringList& suffixes, int min,
                              int max) {
    // With prefix get and suffix -hq there are 6 such characters, so a range of 8 to 10 lets
    // through names of 2 to 4. A length is kept if at least one pair of fields passes, so other
    // pairs can still give labels out of range, and LengthSource has to check the finished
    // candidates.
    QSet<qsizetype> around; // the characters of the label that are not the name's
    for (const QString& p : prefixes.isEmpty() ? QStringList{QString()} : prefixes) {
        // A dot in the prefix ends the first label before the name begins, so the name's length no
        // longer matters: either all lengths pass at once or this prefix adds none.
        if (const qsizetype dot = p.indexOf(u'.'); dot >= 0) {
            // The label is the prefix's own.
            if (dot >= min && dot <= max) return PatternLengths().set();
            continue;
        }
        for (const QString& s : suffixes.isEmpty() ? QStringList{QString()} : suffixes) {
            // Only what stands before the suffix's first dot belongs to the first label: .io adds
            // 0 characters, -hq.io adds 3.
            const qsizetype dot = s.indexOf(u'.');
            around.insert(p.size() + (dot < 0 ? s.size() : dot));
        }
    }
    PatternLengths out;
    for (const qsizetype a : around)
        for (int n = 0; n <= kLongestPatternName; ++n)
            if (a + n >= min && a + n <= max) out.set(std::size_t(n));
    return out;
}

// The candidates of exploreCandidates with their count known before the first: a dry run
// says it first. Another source stacked on it (a shard, the store's answers) hides it, as
// that count is not theirs.
class KnownCountSource : public registries::StackedSource {
  public:
    // Takes ownership of the source. n is the number of candidates it will give; over says that
    // the number did not fit.
    KnownCountSource(std::unique_ptr<registries::CandidateSource> source, quint64 n, bool over)
        : StackedSource(std::move(source)), count(n), saturated(over) {}
    bool next(QString& candidate) override { return inner->next(candidate); }
    // A saturated count is only a lower bound, so it is not passed on as a total; tellCount reads
    // the two fields directly instead.
    std::optional<quint64> total() const override {
        return saturated ? std::nullopt : std::optional<quint64>(count);
    }

    const quint64 count;  // the largest quint64 when saturated
    const bool saturated; // more than count - 1
};

// Goes to standard error, apart from the candidates that dryRun writes to its device. A saturated
// count is the largest quint64, so one less is printed after "more than".
void tellCount(quint64 count, bool saturated) {
    std::fprintf(stderr, "%s%llu candidate%s (a dry run: nothing is looked up)\n",
                 saturated ? "more than " : "",
                 static_cast<unsigned long long>(saturated ? count - 1 : count),
                 count == 1 && !saturated ? "" : "s");
}

} // namespace

// The handlers write straight into setup through references, so setup must outlive the returned
// options. A handler answers with an error text, or with an empty string when it took the value.
CommandOptions exploreOptions(ExploreSetup& setup) {
    const auto pattern = [&setup](const QString&, const QString& value) {
        PatternError fault;
        setup.pattern = NamePattern::parse(value, &fault);
        if (setup.pattern) return QString();
        return QStringLiteral("--pattern '%1': column %2: %3")
            .arg(value)
            .arg(fault.column)
            .arg(fault.message);
    };
    // Keeps the text as typed. Its TLDs and sets are looked up only in exploreCandidates, once the
    // sets are loaded, so an unknown name passes here.
    const auto tlds = [&setup](const QString&, const QString& value) {
        setup.tlds = value;
        return value.trimmed().isEmpty() ? QStringLiteral("--tld needs at least one TLD or set")
                                         : QString();
    };
    // 63 is the longest label DNS allows. Text that is no number, or one too large for an int,
    // fails through ok.
    const auto length = [](int& into) {
        return reader::parsed<int>(into, QStringLiteral("a number of characters from 1 to 63"),
                                   [](const QString& value) -> std::optional<int> {
                                       bool ok = false;
                                       const int n = value.toInt(&ok);
                                       if (!ok || n < 1 || n > 63) return std::nullopt;
                                       return n;
                                   });
    };
    const auto only = [&setup](const QString&, const QString& value) {
        QString error;
        setup.only = verdictsNamed(value, &error);
        return error;
    };
    return {
        {"pattern",
         QStringLiteral("Check the names PATTERN makes: text, [a-z0-9-] sets, \\l a letter, \\d "
                        "a digit, ? either, {n} or {m,n} repeats (for example 'get\\l{3}')."),
         "PATTERN", pattern},
        {"tld",
         QStringLiteral("Put each of these TLDs or named sets behind every name (for example "
                        "com,io,ai or popular; see 'namewick registry --sets')."),
         "LIST", tlds},
        {"min-length",
         QStringLiteral("Check only names whose first label has N characters or more."), "N",
         length(setup.minLength)},
        {"max-length",
         QStringLiteral("Check only names whose first label has N characters or fewer."), "N",
         length(setup.maxLength)},
        {"vary",
         QStringLiteral("Check each name's common variants too: its plural, joined and "
                        "hyphenated forms of two words, add-ons such as get- and -hq, and "
                        "domain hacks (delicious: delicio.us)."),
         reader::flag(setup.vary)},
        {"dry-run", QStringLiteral("Print the candidates and their count; ask no one."),
         reader::flag(setup.dryRun)},
        {"only",
         QStringLiteral("Print only results with these verdicts (for example available,on hold); "
                        "the summary still counts all."),
         "VERDICTS", only},
        {"quiet", QStringLiteral("Print no summary at the end."), reader::flag(setup.quiet)},
        {"yes", QStringLiteral("Check more than 1,000,000 candidates without asking."),
         reader::flag(setup.yes)},
    };
}

// Can only be judged after all options are read, as either bound may come first. Equal bounds are
// accepted and keep just that one length.
QString exploreSetupError(const ExploreSetup& setup) {
    if (setup.minLength > setup.maxLength)
        return QStringLiteral("--min-length is above --max-length");
    return {};
}

// Wraps names in layers, the innermost first: the watch for names with a TLD, the variants or
// affixes, the TLDs, the length filter and the known count. On failure it returns nothing with
// error set, and usage tells a fault in the arguments (true) from data that could not be loaded
// (false). Without --tld and --vary, usage is left as the caller set it.
std::optional<Candidates>
exploreCandidates(std::unique_ptr<registries::CandidateSource> names, const QString& prefixes,
                  const QString& suffixes, const ExploreSetup& setup,
                  const registries::DataSources& sources, const registries::RegistryData& data,
                  const std::function<void(const QString&)>& warn, QString& error, bool& usage) {
    QStringList tldSuffixes;
    if (!setup.tlds.isEmpty()) {
        usage = false;
        const auto sets = TldSets::load(sources, data, &error);
        if (!sets) return std::nullopt;
        usage = true;
        const auto expanded = sets->suffixes(setup.tlds, &error);
        if (!expanded) return std::nullopt;
        tldSuffixes = *expanded;
    }
    // The same TLDs without their leading dot, for the caller.
    QStringList tlds;
    for (const QString& suffix : tldSuffixes)
        tlds << suffix.mid(1);
    const QStringList suffixFields = fields(suffixes);
    if (const QString w = suffixWarning(suffixFields, !tldSuffixes.isEmpty()); !w.isEmpty())
        warn(w);
    // A minimum of 0 and a maximum of the largest int mean that no bound was given.
    const bool byLength = setup.minLength > 0 || setup.maxLength < std::numeric_limits<int>::max();
    // A pattern makes only names the length filter can let through: one that drops nearly
    // all of a huge pattern's names would otherwise walk them all before its first.
    auto* pattern = dynamic_cast<PatternSource*>(names.get());
    // This must come before names is wrapped below, since the cast sees only the outermost source.
    // A pattern that can make a dot is left alone: its first label may be shorter than the name,
    // and lengthsPassing counts the whole name as part of the label.
    if (byLength && pattern && setup.pattern &&
        std::none_of(setup.pattern->items().begin(), setup.pattern->items().end(),
                     [](const NamePattern::Item& i) { return i.chars.contains(u'.'); }))
        pattern->keepLengths(
            lengthsPassing(fields(prefixes), suffixFields, setup.minLength, setup.maxLength));

    Candidates c;
    c.tlds = tlds;
    // A pattern's own count saturates where its source gives no total.
    bool saturated = false;
    const std::optional<quint64> n =
        setup.pattern ? setup.pattern->count(&saturated) : names->total();
    // For example 100 names, 2 prefixes, no suffixes and 3 TLDs make 100 * 2 * 1 * 3 = 600.
    // Without a total for the names, c.count stays empty and dryRun counts as it goes.
    if (n) {
        quint64 count = saturatingProduct(*n, fieldCount(prefixes), &saturated);
        count = saturatingProduct(count, fieldCount(suffixes), &saturated);
        c.count =
            saturatingProduct(count, quint64(qMax<qsizetype>(1, tldSuffixes.size())), &saturated);
    }
    // The first thing added behind the name, for the warning about a name with a TLD.
    QString behind;
    for (const QString& f : suffixFields)
        if (!f.isEmpty()) {
            behind = f;
            break;
        }
    if (behind.isEmpty() && !tldSuffixes.isEmpty()) behind = tldSuffixes.constFirst();
    // The watch sits beneath the affixes and TLDs, so it sees the names as they were given. It
    // holds copies of warn and behind because it runs while candidates are read, after this
    // function has returned.
    if (!behind.isEmpty())
        names =
            std::make_unique<TldWatchSource>(std::move(names), [warn, behind](const QString& name) {
                warn(nameWithTldWarning(name, behind));
            });
    if (setup.vary) {
        usage = false;
        auto lists = loadVariantLists(sources, &error);
        if (!lists) return std::nullopt;
        usage = true;
        QStringList hackTlds; // the longest first: its hack is the shortest name
        // Leaves out the internationalised TLDs in their xn-- form and those canDecide turns down.
        for (const QString& tld : data.tlds())
            if (!tld.startsWith(QLatin1StringView("xn--")) && canDecide(data, tld)) hackTlds << tld;
        // Stable, so TLDs of equal length keep the order the registry data gives them.
        std::stable_sort(hackTlds.begin(), hackTlds.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        const QString tldFields = tldSuffixes.join(u',');
        // The function builds, for a list of variants, the same two layers the plain branch below
        // builds once: affixes first, then TLDs. It captures by value because the source calls it
        // later.
        c.source = std::make_unique<VariedSource>(
            std::move(names), std::move(*lists), std::move(hackTlds),
            [prefixes, suffixes, tldFields](QStringList variants) {
                std::unique_ptr<registries::CandidateSource> s = std::make_unique<ExpandedSource>(
                    std::make_unique<registries::ListSource>(std::move(variants)), prefixes,
                    suffixes);
                if (!tldFields.isEmpty())
                    s = std::make_unique<ExpandedSource>(std::move(s), QString(), tldFields);
                return s;
            });
        c.count.reset(); // a name's hacks are known once it is read
    } else {
        // Affixes go on before TLDs, so prefix get, name box, suffix -hq and .com give
        // getbox-hq.com. tldSuffixes is moved away here, so the count and behind have to be worked
        // out earlier.
        c.source = std::make_unique<ExpandedSource>(std::move(names), prefixes, suffixes);
        if (!tldSuffixes.isEmpty())
            c.source = std::make_unique<ExpandedSource>(std::move(c.source), QStringList(),
                                                        std::move(tldSuffixes));
    }
    // Comes after the expansion because the first label is complete only once the affixes are on.
    if (byLength) {
        c.source =
            std::make_unique<LengthSource>(std::move(c.source), setup.minLength, setup.maxLength);
        c.count.reset(); // only an upper bound now
    }
    // Has to stay the outermost layer, as dryRun finds it by a cast on the source it is handed.
    if (c.count)
        c.source = std::make_unique<KnownCountSource>(std::move(c.source), *c.count, saturated);
    return c;
}

// True means go ahead. Exactly kCandidatesWithoutYes candidates still pass without a question, and
// a dry run is not asked about, since it looks nothing up.
bool confirmCount(quint64 count, const ExploreSetup& setup) {
    if (count <= kCandidatesWithoutYes || setup.yes || setup.dryRun) return true;
    // The largest quint64 stands for a saturated count, so the text names one less, as tellCount
    // does.
    const QString number = count == std::numeric_limits<quint64>::max()
                               ? QStringLiteral("more than 18,446,744,073,709,551,614")
                               : QLocale(QLocale::English).toString(count);
    // With no terminal on standard input there is nobody to answer, so the check is refused with a
    // hint instead of waiting.
    if (!::isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "namewick check: %s candidates are more than 1,000,000: add --yes to check "
                     "them all, or --dry-run to see them\n",
                     qPrintable(number));
        return false;
    }
    std::fprintf(stderr, "namewick check: check %s candidates? [y/N] ", qPrintable(number));
    std::fflush(stderr);
    char answer[16] = {};
    // End of input counts as no. Only the first character decides: "yes" passes, while an empty
    // line or a leading space declines.
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// Writes one candidate per line and calls seen, if set, after each one written. Returns 0 at the
// end of the source and 1 when a write fails.
int dryRun(registries::CandidateSource& source, QIODevice& out, const ExploreSetup& setup,
           const std::function<void(const QString&)>& seen) {
    // A count known beforehand comes before the names: a huge pattern's would never come
    // after them.
    const auto* known = dynamic_cast<const KnownCountSource*>(&source);
    if (known && !setup.quiet) tellCount(known->count, known->saturated);
    quint64 count = 0;
    QString candidate;
    // A pipe that has no whole line yet is not its end: its next line wakes the wait. No
    // other loop runs while a dry run does.
    QEventLoop wait;
    source.setWakeUp([&wait] { wait.quit(); });
    // The wake-up refers to the local loop, so it must be taken off on every return. Declared
    // after wait, the guard runs before the loop is destroyed.
    const auto unhook = qScopeGuard([&source] { source.setWakeUp(nullptr); });
    for (;;) {
        // False means either the end or nothing ready yet, and atEnd tells which. After a wake-up
        // next is tried again, as there may still be no candidate.
        if (!source.next(candidate)) {
            if (source.atEnd()) break;
            wait.exec();
            continue;
        }
        const QByteArray line = candidate.toUtf8() + '\n';
        if (out.write(line) != line.size()) {
            if (errno == EPIPE) return 1; // a reader that has seen enough (| head)
            std::fprintf(stderr, "namewick: error: cannot write the candidates: %s\n",
                         qPrintable(out.errorString()));
            return 1;
        }
        ++count;
        if (seen) seen(candidate);
    }
    // Here the count is a real tally, so it is never told as saturated. It is skipped if the count
    // was known at the start, even when --quiet kept it unsaid.
    if (!known && !setup.quiet) tellCount(count, false);
    return 0;
}
