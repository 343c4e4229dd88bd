/*
 * Implements the `personnel` command family on top of a PersonnelSession. AddPersonnelCommands
 * registers list, pull, push and delete subcommands that all write into one shared
 * PersonnelRequest, and PersonnelCommand reads that request once parsing is done. PersonnelCommand
 * checks the device number against the configuration and opens the session over a link the context
 * builds. It then either prints the terminal and store rows, or ticks the requested users and runs
 * the matching PersonnelCommands operation. Session errors, leftover messages and terminal
 * failures all go to stderr tagged with the device, and any of them makes the exit status a
 * failure.
 */
#include "cli/PersonnelCli.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/DeviceConfig.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "core/TerminalLink.h"
#include "core/Text.h"
#include "personnel/PersonnelCommands.h"
#include "personnel/PersonnelSession.h"
#include "personnel/PersonnelStore.h"
#include "terminal/ConnectionRules.h"

namespace aktarim {
namespace {

// At most this many terminal failures are listed; a dropped link fails
// every call after it.
constexpr size_t kFailuresShown = 10;

// Every diagnostic goes to stderr with the program prefix, so stdout holds only the listing or
// summary a script reads.
void Complain(const std::string& text) { std::cerr << "aktarim-cli: " << text << "\n"; }

// Joins user numbers with single spaces, e.g. {3, 17} gives "3 17"; an empty vector gives an empty
// string.
std::string Users(const std::vector<int32_t>& users) {
    std::string text;
    for (const int32_t u : users) text += (text.empty() ? "" : " ") + std::to_string(u);
    return text;
}

// Prints the terminal rows and the store rows, either as one JSON object with a "terminal" and a
// "store" array or as two tab-separated sections, each headed by its row count. Only store rows
// carry kartno and the fingerprint mark.
void PrintList(const PersonnelSession& session, int device, const std::string& name, bool json) {
    const auto terminal = session.TerminalRows();
    const auto store = session.StoreRows();
    if (json) {
        nlohmann::json out;
        out["device"] = device;
        out["name"] = name;
        out["terminal"] = nlohmann::json::array();
        for (const PersonRow& r : terminal)
            out["terminal"].push_back(
                {{"perNo", r.perNo}, {"isim", r.isim}, {"yetki", r.yetki}, {"sifre", r.sifre}});
        out["store"] = nlohmann::json::array();
        for (const PersonRow& r : store)
            out["store"].push_back({{"perNo", r.perNo},
                                    {"isim", r.isim},
                                    {"yetki", r.yetki},
                                    {"kartno", r.kartno},
                                    {"sifre", r.sifre},
                                    {"parmakizi", r.fingerprintMark}});
        // Indents by 2 and keeps non-ASCII text as is; error_handler_t::replace substitutes
        // invalid UTF-8 in a name instead of letting dump throw.
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    std::cout << "Cihazdaki Kayıtlar (" << terminal.size() << ")\n";
    for (const PersonRow& r : terminal)
        std::cout << r.perNo << "\t" << r.isim << "\t" << r.yetki << "\t" << r.sifre << "\n";
    std::cout << "Bilgisayardaki Kayıtlar (" << store.size() << ")\n";
    for (const PersonRow& r : store)
        std::cout << r.perNo << "\t" << r.isim << "\t" << r.yetki << "\t" << r.kartno << "\t"
                  << r.sifre << "\t" << (r.fingerprintMark ? "parmak izi var" : "parmak izi yok")
                  << "\n";
}

// Ticks the users on the sides the action works on; false after a usage
// error (a user with no row there) has been reported.
bool TickRequested(PersonnelSession& session, const PersonnelRequest& request) {
    using Action = PersonnelRequest::Action;
    std::vector<int32_t> missing;
    switch (request.action) {
        case Action::Pull:
            // The session returns the requested numbers it could not tick; any of them makes the
            // whole request a usage error before anything is copied.
            missing = session.TickTerminal(request.users);
            if (!missing.empty()) Complain("cihazda olmayan kullanıcı: " + Users(missing));
            break;
        case Action::Push:
            missing = session.TickStore(request.users);
            if (!missing.empty()) Complain("bilgisayarda olmayan kullanıcı: " + Users(missing));
            break;
        case Action::Delete: {
            // Neither --terminal nor --store means both sides, the same reading Summary and
            // PersonnelCommand's needsStore test use.
            const bool both = !request.onTerminal && !request.inStore;
            std::vector<int32_t> notOnTerminal, notInStore;
            if (both || request.onTerminal) notOnTerminal = session.TickTerminal(request.users);
            if (both || request.inStore) notInStore = session.TickStore(request.users);
            // A user needs a row on one of the chosen sides.
            for (const int32_t u : request.users) {
                // A side that was not chosen counts as absent. Example: users {5, 9} with both
                // sides, the terminal lacking 9 and the store lacking 5 and 9: only 9 is reported,
                // since 5 still has a terminal row.
                const bool absentHere =
                    !(both || request.onTerminal) ||
                    std::find(notOnTerminal.begin(), notOnTerminal.end(), u) != notOnTerminal.end();
                const bool absentThere =
                    !(both || request.inStore) ||
                    std::find(notInStore.begin(), notInStore.end(), u) != notInStore.end();
                if (absentHere && absentThere) missing.push_back(u);
            }
            if (!missing.empty()) Complain("bulunamayan kullanıcı: " + Users(missing));
            break;
        }
        // Listing ticks nothing; PersonnelCommand prints lists without calling this.
        case Action::List:
            break;
    }
    return missing.empty();
}

// Carries out the action on whatever TickRequested ticked, so it must run after a successful
// TickRequested.
void Run(PersonnelSession& session, const PersonnelRequest& request) {
    using Action = PersonnelRequest::Action;
    PersonnelCommands& commands = session.commands();
    switch (request.action) {
        case Action::Pull:
            commands.CopyPersonnelToStore();
            if (request.templates) {
                session.TickTerminal(request.users);  // "Al" unticked them
                commands.CopyTemplatesToStore();
            }
            break;
        case Action::Push:
            commands.CopyPersonnelToTerminal();
            if (request.templates) {
                // Ticks the same users again before the template copy, mirroring the pull branch.
                session.TickStore(request.users);
                commands.CopyTemplatesToTerminal();
            }
            break;
        case Action::Delete:
            // Which sides lose rows follows from which sides TickRequested ticked.
            commands.DeleteTicked();
            break;
        case Action::List:
            break;
    }
}

// Builds the one-line confirmation printed after a run; an empty user list shows as "tümü". For
// delete with only --store the place reads "bilgisayar", with no side flag "cihaz, bilgisayar".
// List has no summary and gets an empty string.
std::string Summary(const PersonnelRequest& request) {
    using Action = PersonnelRequest::Action;
    const std::string who = request.users.empty() ? "tümü" : Users(request.users);
    switch (request.action) {
        case Action::Pull:
            return std::string("Al (cihaz -> bilgisayar") +
                   (request.templates ? ", parmak izleri" : "") + "): " + who;
        case Action::Push:
            return std::string("Gönder (bilgisayar -> cihaz") +
                   (request.templates ? ", parmak izleri" : "") + "): " + who;
        case Action::Delete: {
            const bool both = !request.onTerminal && !request.inStore;
            std::string where = both || request.onTerminal ? "cihaz" : "";
            if (both || request.inStore) where += where.empty() ? "bilgisayar" : ", bilgisayar";
            return "Sil (" + where + "): " + who;
        }
        case Action::List:
            break;
    }
    return {};
}

}  // namespace

// Each subcommand binds its N and USER arguments straight into the shared request, and each
// callback records the chosen action, so the request is complete only after parsing returns. The
// callbacks capture the request by reference, so it must outlive parsing.
CLI::App* AddPersonnelCommands(CLI::App& app, PersonnelRequest& request) {
    using Action = PersonnelRequest::Action;
    auto* personnel = app.add_subcommand("personnel", "Personel ve parmak izi işlemleri");
    // Exactly one of list, pull, push or delete must follow `personnel`.
    personnel->require_subcommand(1);

    auto* list =
        personnel->add_subcommand("list", "Cihazdaki ve bilgisayardaki personeli listeler");
    list->add_option("N", request.device, "Cihaz numarası")->required();
    list->add_flag("--json", request.json, "JSON olarak yazar");
    list->callback([&request] { request.action = Action::List; });

    auto* pull =
        personnel->add_subcommand("pull", "Personel bilgilerini cihazdan bilgisayara alır");
    pull->add_option("N", request.device, "Cihaz numarası")->required();
    pull->add_option("USER", request.users, "Kullanıcı numaraları (boşsa hepsi)");
    pull->add_flag("--templates", request.templates, "Parmak izlerini de alır");
    pull->callback([&request] { request.action = Action::Pull; });

    auto* push =
        personnel->add_subcommand("push", "Personel bilgilerini bilgisayardan cihaza gönderir");
    push->add_option("N", request.device, "Cihaz numarası")->required();
    push->add_option("USER", request.users, "Kullanıcı numaraları (boşsa hepsi)");
    push->add_flag("--templates", request.templates, "Parmak izlerini de gönderir");
    push->callback([&request] { request.action = Action::Push; });

    auto* del =
        personnel->add_subcommand("delete", "Personeli cihazdan ve/veya bilgisayardan siler");
    del->add_option("N", request.device, "Cihaz numarası")->required();
    // Unlike pull and push, delete requires at least one user, so an empty list never stands for
    // all.
    del->add_option("USER", request.users, "Kullanıcı numaraları")->required();
    del->add_flag("--terminal", request.onTerminal, "Cihazdan siler");
    del->add_flag("--store", request.inStore, "Bilgisayardan siler");
    del->callback([&request] { request.action = Action::Delete; });
    return personnel;
}

// Returns kExitUsage for a device number outside the configured range, a Conversion error while
// opening, or a requested user with no row. Returns kExitFailed for a failed connection, a needed
// store that failed, any other AppError, or leftover messages or terminal failures. Otherwise
// returns kExitOk.
int PersonnelCommand(const CliContext& context, const PersonnelRequest& request) {
    using Action = PersonnelRequest::Action;
    IniFile ini(JoinPath(context.home, kConfigFileName));
    const Configuration config = LoadConfiguration(ini);
    const int count = config.devices.deviceCount();
    // Devices are numbered from 1: with 3 configured, 1 to 3 pass and 0 or 4 are rejected before
    // any link is made.
    if (request.device < 1 || request.device > count) {
        Complain("no device " + std::to_string(request.device) + " (" + std::to_string(count) +
                 " configured)");
        return kExitUsage;
    }
    const DeviceRecord& device = config.devices.at(request.device);
    auto link = context.makeLink(ini);
    PersonnelSession session(context.home, *link);
    // Each report line is the device number, the name passed through ControlsAsBlanks and the
    // text, separated by tabs so a script can split it.
    const auto report = [&](const std::string& text) {
        Complain(std::to_string(request.device) + "\t" + ControlsAsBlanks(device.name()) + "\t" +
                 text);
    };
    try {
        bool opened = false;
        try {
            opened = session.Open(device);
        } catch (const AppError& e) {
            // Only conversion errors count as usage problems; any other AppError goes to the outer
            // handler and ends as kExitFailed.
            if (e.kind() != ErrorKind::Conversion) throw;
            report(e.what());  // a number field of the device
            return kExitUsage;
        }
        if (!opened) {
            // Falls back to kConnectFailedText when the session recorded no message for the failed
            // open.
            report(session.messages().empty() ? std::string(kConnectFailedText)
                                              : session.messages().back());
            return kExitFailed;
        }
        // Deleting on the terminal alone needs no store; everything else does.
        const bool needsStore =
            !(request.action == Action::Delete && request.onTerminal && !request.inStore);
        if (session.storeError() && needsStore) {
            // A listing still prints what the session holds before the store error is reported,
            // yet the command fails.
            if (request.action == Action::List)
                PrintList(session, request.device, device.name(), request.json);
            report(*session.storeError());
            return kExitFailed;
        }
        if (request.action == Action::List) {
            PrintList(session, request.device, device.name(), request.json);
        } else {
            // A missing user stops the command before any copy or delete, its complaint already
            // printed.
            if (!TickRequested(session, request)) return kExitUsage;
            Run(session, request);
            std::cout << Summary(request) << "\n";
        }
        session.Close();
    } catch (const AppError& e) {
        report(e.what());
        return kExitFailed;
    }
    // What the window would have said (a terminal gone mid-command, persons
    // it refused) is a failure too: the rows it names were not handled.
    for (const std::string& message : session.messages()) report(message);
    const auto& failures = session.terminalFailures();
    // Shows at most kFailuresShown failures: 14 failures print 10 lines and then one line counting
    // the other 4.
    for (size_t i = 0; i < failures.size() && i < kFailuresShown; ++i) report(failures[i]);
    if (failures.size() > kFailuresShown)
        report("… " + std::to_string(failures.size() - kFailuresShown) + " hata daha");
    // Session messages alone are enough to fail the command, even when no terminal failure was
    // recorded.
    return failures.empty() && session.messages().empty() ? kExitOk : kExitFailed;
}

}  // namespace aktarim
