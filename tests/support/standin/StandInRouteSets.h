#pragma once

namespace quorb::standin {

class ServiceStandIn;

using RouteSetInstaller = void (*)(ServiceStandIn&);

// Adds a route set that every stand-in installs when it is made. Use QUORB_STANDIN_ROUTES.
bool registerRouteSet(const char* name, RouteSetInstaller install);

// Runs every registered installer on `standIn`, in the order of their names.
void installRouteSets(ServiceStandIn& standIn);

} // namespace quorb::standin

// In a source file of the stand-in library (its objects are all linked, so this runs):
//   QUORB_STANDIN_ROUTES(desk, installDeskRoutes);
#define QUORB_STANDIN_ROUTES(name, install)                                                        \
    [[maybe_unused]] static const bool quorbStandInRouteSet_##name =                               \
        ::quorb::standin::registerRouteSet(#name, install)
