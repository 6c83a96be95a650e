// The shared headers of a test executable without widgets (QuorbHelpers). No Qt Test header:
// what they pull in depends on each executable's Qt modules and build folder, and one
// precompiled header serves every test executable of its kind.
#pragma once

#include "Library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
