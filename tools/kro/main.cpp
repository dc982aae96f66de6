// kro: the administrator's command line. One subcommand per question an
// administrator asks a tape drive; results on standard output, as text or
// as one JSON document (--json), diagnostics on standard error. Exit
// status 0 when the question was answered, 1 when it could not be, 2 for
// a command line that is not understood.
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "command.h"

namespace {

using kro::cli::Json;

constexpr const char *kDescription =
    "Asks tape drives what they are and how they are doing.\n"
    "DEV is a device name such as /dev/nst0. Results go to standard output,\n"
    "diagnostics to standard error; exit status 0 answered, 1 failed, 2 usage.";

constexpr const char *kFooter =
    "The options of kro (--json, --debug) go before or after the subcommand.\n"
    "Run 'kro help SUBCOMMAND' for a subcommand's arguments; manual page kro(1).";

Json envelope(const std::string &command, const Json &body) {
    Json doc = {{"schema_version", kro::cli::kSchemaVersion}, {"command", command}};
    for (const auto &[key, value] : body.items())
        doc[key] = value;
    return doc;
}

void print_json(const Json &doc) {
    std::fputs(doc.dump(2).c_str(), stdout);
    std::fputc('\n', stdout);
}

// kro help [SUBCOMMAND]: the help of the program or of one subcommand.
int help(CLI::App &app, const std::string &topic) {
    if (topic.empty()) {
        std::fputs(app.help().c_str(), stdout);
        return kro::cli::kExitOk;
    }
    for (CLI::App *sub : app.get_subcommands({})) {
        if (sub->get_name() == topic) {
            std::fputs(sub->help().c_str(), stdout);
            return kro::cli::kExitOk;
        }
    }
    std::fprintf(stderr, "kro: there is no subcommand %s\n%s\n", topic.c_str(), kFooter);
    return kro::cli::kExitUsage;
}

int run(const std::string &command, const kro::cli::Runner &runner, bool json) {
    try {
        kro::cli::Report report = runner();
        if (json)
            print_json(envelope(command, report.body));
        else
            report.text(report.body, stdout);
        return kro::cli::kExitOk;
    } catch (const kro::cli::Failure &f) {
        std::fprintf(stderr, "kro %s: %s\n", command.c_str(), f.what());
        if (json)
            print_json(envelope(command, {{"error", {{"code", f.code()}, {"message", f.what()}}}}));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "kro %s: out of memory\n", command.c_str());
    }
    return kro::cli::kExitFailed;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{kDescription, "kro"};
    app.footer(kFooter);
    app.require_subcommand(1);
    app.fallthrough();
    bool json = false;
    int debug = 0;
    app.add_flag("--json", json, "print one JSON document (schema kro.schema.json)");
    app.add_option("--debug", debug, "narrate the library's work on standard error, 1 to 4")
        ->check(CLI::Range(0, 4));
    app.set_version_flag("--version", "kro " KRO_VERSION);

    std::vector<std::pair<CLI::App *, kro::cli::Runner>> runners;
    for (const kro::cli::SubcommandRow &row : kro::cli::subcommands()) {
        CLI::App *sub = app.add_subcommand(row.name, row.summary);
        runners.emplace_back(sub, row.define(*sub));
    }
    std::string topic;
    CLI::App *help_sub = app.add_subcommand("help", "show the help of kro or of a subcommand");
    help_sub->add_option("SUBCOMMAND", topic, "the subcommand to explain");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // A word where the subcommand belongs is named, rather than
        // reported as a subcommand missing.
        if (const std::vector<std::string> rest = app.remaining();
            dynamic_cast<const CLI::RequiredError *>(&e) != nullptr && app.get_subcommands().empty() &&
            !rest.empty()) {
            std::fprintf(stderr, "kro: there is no subcommand %s\nRun with --help for more information.\n",
                         rest.front().c_str());
            return kro::cli::kExitUsage;
        }
        const int status = app.exit(e);
        return status == 0 ? kro::cli::kExitOk : kro::cli::kExitUsage;
    }
    kro_debug = debug;
    if (*help_sub)
        return help(app, topic);
    for (const auto &[sub, runner] : runners)
        if (*sub)
            return run(sub->get_name(), runner, json);
    return kro::cli::kExitUsage;
}
