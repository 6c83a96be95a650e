#include "StandInRouteSets.h"

#include <map>
#include <string>

namespace quorb::standin {

namespace {
std::map<std::string, RouteSetInstaller>& registry() {
    // Made at the first call, so registration works in whatever order static initialisers run.
    static std::map<std::string, RouteSetInstaller> sets;
    return sets;
}
} // namespace

bool registerRouteSet(const char* name, RouteSetInstaller install) {
    registry()[name] = install;
    return true;
}

void installRouteSets(ServiceStandIn& standIn) {
    for (const auto& [name, install] : registry())
        install(standIn);
}

} // namespace quorb::standin
