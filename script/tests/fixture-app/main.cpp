// A small application the automation display tests drive through the real
// server, the real run and the GTK backend. It shows the view named by
// VESK_FIXTURE_VIEW (see fixture_views.h).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "fixture_views.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/script/server.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace fixture {
namespace {

vesk_toolkit_gtk::GtkToolkit* g_toolkit = nullptr;

std::map<std::string, ViewBuilder>& views() {
    static std::map<std::string, ViewBuilder> table;
    return table;
}

}  // namespace

FixtureViewRegistration::FixtureViewRegistration(std::string name, ViewBuilder builder) {
    if (!views().emplace(name, std::move(builder)).second) {
        std::fprintf(stderr, "fixture view \"%s\" registered twice\n", name.c_str());
        std::abort();
    }
}

vesk_toolkit_gtk::GtkToolkit* toolkit() { return g_toolkit; }

void print(const std::string& line) {
    // Every byte, a NUL included, so that the line still ends where it should.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace fixture

int main() {
    const char* wanted = std::getenv("VESK_FIXTURE_VIEW");
    const std::string name = wanted && *wanted ? wanted : "basic";
    const auto found = fixture::views().find(name);
    if (found == fixture::views().end()) {
        std::string known;
        for (const auto& [view, builder] : fixture::views()) known += (known.empty() ? "" : ", ") + view;
        std::fprintf(stderr, "no fixture view \"%s\" (known: %s)\n", name.c_str(), known.c_str());
        return 2;
    }
    vesk_script::start_script_server();
    auto toolkit = vesk_toolkit_gtk::GtkToolkit::create();
    fixture::g_toolkit = toolkit.get();
    vesk_core::AppConfig config;
    config.title = "Vesk script fixture";
    vesk_core::run(std::move(toolkit), std::move(config), found->second);
    return 0;
}
