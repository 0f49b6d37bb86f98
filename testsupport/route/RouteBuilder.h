#pragma once
// The route builder lives with the route description reader, which the
// command links too; this name stays for the tests that include it here.
#include "devkit/routemodel/RouteBuilder.h"
