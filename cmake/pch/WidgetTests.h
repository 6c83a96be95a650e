// The shared headers of a test executable with widgets (QuorbHelpers).
#pragma once

#include "WidgetLibrary.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
