// The shared headers of a library with widgets (QuorbHelpers).
#pragma once

#include "Library.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
